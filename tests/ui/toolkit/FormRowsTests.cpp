// The rows of a form: which control each DataType shows, set-up errors, enabling, and the value
// rules of the stepper, choice, switch and folder rows.

#include "FormTestPage.h"

#include "foundation/QvLocalisation.h"
#include "support/qt/WidgetNamed.h"

#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <set>

using namespace mavrel::test;

namespace {

// A frame type that is not one of the path frames, so rows are not treated as file system rows.
constexpr const char* kPlainFrame = "kTestFrameType";

// Names the row's direct children that are not hidden and whose object name starts with
// "kInfoItem". isHidden checks only the child's own flag, so this works even when the page was
// never shown.
std::set<std::string> VisibleControls(InfoItem* row)
{
    std::set<std::string> visible;
    for (QWidget* control : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!control->isHidden() && control->objectName().startsWith("kInfoItem")) {
            visible.insert(control->objectName().toStdString());
        }
    }
    return visible;
}

class FormRows : public ::testing::Test
{
protected:
    // Pins the mount table for the test; TearDown puts the previous provider back.
    void SetUp() override { fOldTable = PinMountTable(); }
    void TearDown() override { QvMountTableProviderInstall(fOldTable); }

    // One row's load code (the row is loaded again).
    static QvError LoadCode(InfoStack* stack, int index)
    {
        QvError error = 0;
        stack->infoSet()->rowView(index, &error);
        return error;
    }

    ScopedTempDir fFolder;
    std::shared_ptr<QvMountTableProvider> fOldTable;
    FormPage fPage;
};

// dataType and data build the row. code is the expected load error. visible is the exact set of
// controls that must show when code is 0.
struct KindCase
{
    int64_t dataType;
    QvPlistValue data;
    std::vector<std::pair<std::string, QvPlistValue>> extra;
    QvError code;
    std::set<std::string> visible;
};

TEST_F(FormRows, EachDataTypeShowsItsControlOnly)
{
    const std::string folder = fFolder.path();
    // Row index equals case index, and rows are named "Row<index>". DataTypes 2, 3, 4, 5, 6, 9,
    // 13, 14 and 15 load. 0, 1, 7, 8, 10, 11, 12 and 16 give kQvBadDataType.
    const std::vector<KindCase> cases = {
        {2, Text("A"), {}, 0, {kInfoItemNameID, kInfoItemInputTextID}},
        {3, QvPlistValue(), {{"TetheredID", Text("T1")}}, 0, {kInfoItemNameID, kInfoItemInputTextID}},
        {4, Integer(3), {}, 0, {kInfoItemNameID, kInfoItemStepperID, kInfoItemStepperInputID}},
        {5, Boolean(true), {}, 0, {kInfoItemNameID, kInfoItemSwitchID}},
        {6,
         Integer(0),
         {{"Description", Text("kHeading")}, {"List", Strings({"a", "b"})}},
         0,
         {kInfoItemNameID, kInfoItemChoicesID, kInfoItemChoicesArrowID}},
        {9, Text(folder), {}, 0, {kInfoItemImageID, kInfoItemFSDisplayPathID}},
        {13, Boolean(false), {}, 0, {kInfoItemNameID, kInfoItemSwitchID, kInfoItemFSDisplayPathID, kInfoItemButtonID}},
        {14, Text(folder), {}, 0, {kInfoItemImageID, kInfoItemFSDisplayPathID}},
        {15, Text("a<DAY>"), {{"List", Strings({"<DAY>"})}}, 0, {kInfoItemNameID, kInfoItemTokenFieldID}},
        {0, Text("x"), {}, kQvBadDataType, {}},
        {1, Text("x"), {}, kQvBadDataType, {}},
        {7, Text("x"), {}, kQvBadDataType, {}},
        {8, Text("x"), {}, kQvBadDataType, {}},
        {10, Text("x"), {}, kQvBadDataType, {}},
        {11, Text("x"), {}, kQvBadDataType, {}},
        {12, Text("x"), {}, kQvBadDataType, {}},
        {16, Text("x"), {}, kQvBadDataType, {}},
    };
    QvPlistValue payloads = QvPlistValue::MakeArray();
    for (size_t index = 0; index < cases.size(); ++index) {
        payloads.array()->append(
            Payload("Row" + std::to_string(index), cases[index].dataType, cases[index].data, cases[index].extra));
    }
    InfoStack* stack = fPage.addStack(kPlainFrame, payloads);
    ASSERT_NE(stack, nullptr);
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE("DataType " + std::to_string(cases[index].dataType));
        // A row is shown exactly when its load code is 0.
        EXPECT_EQ(stack->infoSet()->isRowShown(static_cast<int>(index)), cases[index].code == 0);
        EXPECT_EQ(LoadCode(stack, static_cast<int>(index)), cases[index].code);
        InfoItem* row = FormPage::row(stack, static_cast<int>(index));
        // A failed row still has an InfoItem, but its controls are checked only for rows that
        // loaded.
        ASSERT_NE(row, nullptr);
        if (cases[index].code == 0) {
            EXPECT_EQ(VisibleControls(row), cases[index].visible);
            EXPECT_EQ(row->objectName().toStdString(), "Row" + std::to_string(index));
        }
    }
    // A row that showed a switch and is given a text payload shows only its text field.
    InfoItem* reused = FormPage::row(stack, 3);
    reused->setPayload(
        Payload("Reused", 2, Text("now text"), {{"kUUIDKey", Text("6F9619FF-8B86-D011-B42D-00C04FC964FF")}}));
    ASSERT_EQ(reused->setup(), 0);
    ASSERT_EQ(reused->load(), 0);
    EXPECT_EQ(VisibleControls(reused), (std::set<std::string>{kInfoItemNameID, kInfoItemInputTextID}));
    EXPECT_EQ(reused->inputText()->text(), "now text");
}

struct SetUpErrorCase
{
    const char* name;
    QvPlistValue payload;
    QvError code;
};

TEST_F(FormRows, ABadPayloadStaysOutWhileTheOthersShow)
{
    // Each bad payload maps to the code its load must report.
    const std::vector<SetUpErrorCase> cases = {
        {"Key not text", Payload("", 2, Text("x")), kQvNoKey},
        {"DataType unreadable", Payload("K", 2, Text("x")), kQvNoDataType},
        {"choices without Description or List", Payload("K", 6, Integer(0)), kQvFormNoHeading},
        {"choices without List", Payload("K", 6, Integer(0), {{"Description", Text("kHeading")}}), kQvFormBadList},
        {"choices with a number in List",
         Payload("K", 6, Integer(0), {{"Description", Text("kHeading")}, {"List", Array({Text("a"), Integer(1)})}}),
         kQvFormBadList},
        {"choices without Data",
         Payload("K", 6, QvPlistValue(), {{"Description", Text("h")}, {"List", Strings({"a"})}}), kQvFormBadNumber},
        {"stepper with text", Payload("K", 4, Text("abc")), kQvFormBadNumber},
        {"stepper beyond 32 bits", Payload("K", 4, Integer(int64_t(1) << 40)), kQvFormBadNumber},
        {"text without Data", Payload("K", 2, QvPlistValue()), kQvFormNoRowIdentifier},
        {"tethered without TetheredID", Payload("K", 3, QvPlistValue()), kQvFormNoTetheredID},
        {"switch without Data", Payload("K", 5, QvPlistValue()), kQvFormBadNumber},
        {"path that is no text", Payload("K", 9, Integer(1)), kQvNoPathText},
        {"empty path", Payload("K", 9, Text("")), kQvFormEmptyPath},
        {"folder switch without a Boolean", Payload("K", 13, Text("yes")), kQvFormBadNumber},
        {"tag text without Data", Payload("K", 15, QvPlistValue()), kQvValueMissing},
    };
    QvPlistValue payloads = QvPlistValue::MakeArray();
    payloads.array()->append(Payload("Good", 2, Text("fine")));
    for (const SetUpErrorCase& testCase : cases) {
        QvPlistValue payload = testCase.payload.deepCopy();
        // These two cases are patched after Payload builds them, because Payload takes a text Key
        // and an integer DataType; the patch puts an integer in Key and text in DataType.
        if (std::string(testCase.name) == "Key not text") {
            payload.dictionary()->set("Key", Integer(7));
        }
        if (std::string(testCase.name) == "DataType unreadable") {
            payload.dictionary()->set("DataType", Text("two"));
        }
        // The cases follow the good row, so case n sits at row n + 1.
        payloads.array()->append(payload);
    }
    InfoStack* stack = fPage.addStack(kPlainFrame, payloads);
    ASSERT_NE(stack, nullptr);
    // The good row shows even though every later row fails.
    EXPECT_TRUE(stack->infoSet()->isRowShown(0));
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        const int row = static_cast<int>(index) + 1;
        EXPECT_EQ(LoadCode(stack, row), cases[index].code);
        EXPECT_FALSE(stack->infoSet()->isRowShown(row));
    }
    // A payload without its UUID never binds to a row.
    InfoItem* row = FormPage::row(stack, 0);
    // A payload built without kUUIDKey fails setup with kQvFormUUIDMismatch, and a null payload
    // fails with kQvNoPayload.
    row->setPayload(Payload("Good", 2, Text("fine")));
    EXPECT_EQ(row->setup(), kQvFormUUIDMismatch);
    row->setPayload(QvPlistValue());
    EXPECT_EQ(row->setup(), kQvNoPayload);
}

QvPlistValue EveryEditableRow(const std::string& folder)
{
    // Six rows at fixed indices: 0 Name (text), 1 Count (stepper), 2 On (switch), 3 Pick
    // (choices), 4 Reports (folder switch whose Description is the folder), 5 Folder (tags). The
    // tests below reach rows by these indices.
    return Array({Payload("Name", 2, Text("A")), Payload("Count", 4, Integer(3)), Payload("On", 5, Boolean(true)),
                  Payload("Pick", 6, Integer(0), {{"Description", Text("kHeading")}, {"List", Strings({"a", "b"})}}),
                  Payload("Reports", 13, Boolean(true), {{"Description", Text(folder)}}),
                  Payload("Folder", 15, Text("x"), {{"List", Strings({"<DAY>"})}})});
}

TEST_F(FormRows, AReadOnlySetDisablesEveryControlTheFolderRowIncluded)
{
    // The third argument builds the stack read-only.
    InfoStack* stack = fPage.addStack(kPlainFrame, EveryEditableRow(fFolder.path()), true);
    ASSERT_NE(stack, nullptr);
    for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index) {
        InfoItem* row = FormPage::row(stack, index);
        SCOPED_TRACE(row->objectName().toStdString());
        ASSERT_TRUE(stack->infoSet()->isRowShown(index));
        // Every row is searched for each control kind, and only the controls it shows must be
        // disabled. The text field is checked with isReadOnly instead, and the stepper field with
        // isEnabled.
        for (QWidget* control : std::initializer_list<QWidget*>{
                 row->switchControl(), row->choices(), row->findChild<QToolButton*>(kInfoItemChoicesArrowID),
                 row->findChild<QWidget*>(kInfoItemStepperID), row->findChild<QPushButton*>(kInfoItemButtonID),
                 row->findChild<QLabel*>(kInfoItemFSDisplayPathID)}) {
            if (!control->isHidden()) {
                EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
            }
        }
        if (!row->inputText()->isHidden()) {
            EXPECT_TRUE(row->inputText()->isReadOnly());
        }
        if (!row->findChild<QLineEdit*>(kInfoItemStepperInputID)->isHidden()) {
            EXPECT_FALSE(row->findChild<QLineEdit*>(kInfoItemStepperInputID)->isEnabled());
        }
        // In a read-only set the name keeps its normal colour; only refused rows turn kSystemGray.
        EXPECT_EQ(row->nameLabel()->palette().color(QPalette::WindowText),
                  *FormLook::colour(FormLook::Colour::kInfoItemName));
    }
    // Clicking the folder row's switch changes nothing.
    InfoItem* reports = FormPage::row(stack, 4);
    // The click on the read-only folder switch must leave Data at true.
    QTest::mouseClick(reports->switchControl(), Qt::LeftButton);
    EXPECT_EQ(reports->payload().dictionary()->get("Data"), Boolean(true));
}

TEST_F(FormRows, ARefusedRowIsGreyAndDisabledInAnEditableSet)
{
    // The refused keys are set before addStack so they apply as the rows load. Count, which is not
    // refused, is checked as the control case.
    fPage.fRefusedKeys = {"Name", "Reports"};
    InfoStack* stack = fPage.addStack(kPlainFrame, EveryEditableRow(fFolder.path()));
    ASSERT_NE(stack, nullptr);
    InfoItem* name = FormPage::row(stack, 0);
    EXPECT_EQ(name->nameLabel()->palette().color(QPalette::WindowText),
              *FormLook::colour(FormLook::Colour::kSystemGray));
    EXPECT_FALSE(name->inputText()->isEnabled());
    InfoItem* reports = FormPage::row(stack, 4);
    EXPECT_FALSE(reports->switchControl()->isEnabled());
    EXPECT_FALSE(reports->findChild<QPushButton*>(kInfoItemButtonID)->isEnabled());
    InfoItem* count = FormPage::row(stack, 1);
    EXPECT_EQ(count->nameLabel()->palette().color(QPalette::WindowText),
              *FormLook::colour(FormLook::Colour::kInfoItemName));
    EXPECT_TRUE(count->findChild<QLineEdit*>(kInfoItemStepperInputID)->isEnabled());
}

// code is what readIntStepperText returns. data is the stored value afterwards. shown is the
// field's text. cutToolTip marks input clamped to the maximum of 25, which also sets the tool tip
// and the stepper's value.
struct StepperCase
{
    const char* typed;
    QvError code;
    QvPlistValue data; // after typing
    const char* shown;
    bool cutToolTip;
};

TEST_F(FormRows, TypedStepperNumbers)
{
    // Anything above 25 clamps to 25, a 20-digit number included. -3 is accepted. Text that is not
    // a number, empty text and -99999999999 give kQvFormNotANumber; Data stays 5 while the field
    // keeps what was typed.
    const std::vector<StepperCase> cases = {
        {"30", 0, Integer(25), "25", true},
        {"99999999999999999999", 0, Integer(25), "25", true},
        {"7", 0, Integer(7), "7", false},
        {"-3", 0, Integer(-3), "-3", false},
        {"abc", kQvFormNotANumber, Integer(5), "abc", false},
        {"", kQvFormNotANumber, Integer(5), "", false},
        {"-99999999999", kQvFormNotANumber, Integer(5), "-99999999999", false},
        {"2x", kQvFormNotANumber, Integer(5), "2x", false},
    };
    for (const StepperCase& testCase : cases) {
        SCOPED_TRACE(testCase.typed);
        // A fresh page for each case, so one case's stored value never carries into the next.
        FormPage page;
        InfoStack* stack = page.addStack(kPlainFrame, Array({Payload("Count", 4, Integer(5))}));
        ASSERT_NE(stack, nullptr);
        InfoItem* row = FormPage::row(stack, 0);
        QLineEdit* field = row->findChild<QLineEdit*>(kInfoItemStepperInputID);
        // The whole text arrives as one edit, as a paste does.
        field->selectAll();
        field->del();
        field->insert(QString::fromUtf8(testCase.typed));
        // readIntStepperText reads the field again and returns the code for that text.
        EXPECT_EQ(row->readIntStepperText(), testCase.code);
        EXPECT_EQ(row->payload().dictionary()->get("Data"), testCase.data);
        EXPECT_EQ(field->text().toStdString(), testCase.shown);
        if (testCase.cutToolTip) {
            EXPECT_EQ(field->toolTip(), "The largest value allowed is 25");
            EXPECT_EQ(WidgetNamed<InfoItemStepper>(row, kInfoItemStepperID)->value(), 25);
        }
    }
}

TEST_F(FormRows, StepperArrows)
{
    InfoStack* stack = fPage.addStack(kPlainFrame, Array({Payload("Count", 4, Integer(24))}));
    ASSERT_NE(stack, nullptr);
    InfoItem* row = FormPage::row(stack, 0);
    // From 24 the first Up gives 25, and the second is held at the maximum of 25.
    QTest::mouseClick(row->findChild<QToolButton*>("kInfoItemStepperUp"), Qt::LeftButton);
    QTest::mouseClick(row->findChild<QToolButton*>("kInfoItemStepperUp"), Qt::LeftButton);
    EXPECT_EQ(row->payload().dictionary()->get("Data"), Integer(25));
    EXPECT_EQ(row->findChild<QLineEdit*>(kInfoItemStepperInputID)->text(), "25");
    QTest::mouseClick(row->findChild<QToolButton*>("kInfoItemStepperDown"), Qt::LeftButton);
    EXPECT_EQ(row->payload().dictionary()->get("Data"), Integer(24));
    // Each arrow press may tell the page of a change, hence at least three.
    EXPECT_GE(fPage.fChanges, 3);
    // Below the minimum an arrow press reports a negative value and changes nothing.
    row->findChild<QLineEdit*>(kInfoItemStepperInputID)->selectAll();
    // Typed text may store a negative number, as the typed-number cases show; the arrows then
    // refuse to move from it.
    QTest::keyClicks(row->findChild<QLineEdit*>(kInfoItemStepperInputID), "-3");
    EXPECT_EQ(row->payload().dictionary()->get("Data"), Integer(-3));
    EXPECT_EQ(row->handleStepperPress(+1), kQvFormNegativeStepper);
    QTest::mouseClick(row->findChild<QToolButton*>("kInfoItemStepperDown"), Qt::LeftButton);
    EXPECT_EQ(row->payload().dictionary()->get("Data"), Integer(-3));
    EXPECT_EQ(row->findChild<QLineEdit*>(kInfoItemStepperInputID)->text(), "-3");
}

TEST_F(FormRows, Choices)
{
    const QvPlistValue list = Strings({"kChoiceA", "kChoiceB", "kChoiceC"});
    InfoStack* stack = fPage.addStack(
        kPlainFrame, Array({Payload("Pick", 6, Integer(0), {{"Description", Text("kHeading")}, {"List", list}}),
                            Payload("Named", 6, Text("two"), {{"Description", Text("kHeading")}, {"List", list}}),
                            Payload("Far", 6, Integer(7), {{"Description", Text("kHeading")}, {"List", list}}),
                            Payload("Negative", 6, Integer(-1), {{"Description", Text("kHeading")}, {"List", list}})}));
    ASSERT_NE(stack, nullptr);
    InfoItem* pick = FormPage::row(stack, 0);
    // Three choices plus the heading item make four entries, and the heading at index 0 is
    // disabled.
    ASSERT_EQ(pick->choices()->count(), 4);
    auto* model = qobject_cast<QStandardItemModel*>(pick->choices()->model());
    EXPECT_FALSE(model->item(0)->isEnabled());
    EXPECT_EQ(pick->choices()->itemText(3), "kChoiceC"); // an untranslated choice shows its key
    // Every row lands on index 1, the first choice: Data 0, the text "two", the out-of-range 7 and
    // -1 alike.
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(FormPage::row(stack, index)->choices()->currentIndex(), 1) << index;
    }
    pick->choices()->setCurrentIndex(3);
    // setCurrentIndex alone does not emit activated, so the signal is emitted here as a user's
    // choice would. Index 3 is stored as Data 2, the index minus the heading.
    emit pick->choices()->activated(3);
    EXPECT_EQ(pick->payload().dictionary()->get("Data"), Integer(2));
    EXPECT_EQ(fPage.fChanges, 1);
}

TEST_F(FormRows, AnUntranslatedStepperDescriptionKeepsTheRowOut)
{
    InfoStack* stack = fPage.addStack(
        kPlainFrame, Array({Payload("Count", 4, Integer(1), {{"Description", Text("kNoSuchDescriptionInTheTable")}}),
                            Payload("Max", 4, Integer(1), {{"Description", Text("kMaxValueDescription")}})}));
    ASSERT_NE(stack, nullptr);
    // An unknown Description key makes a stepper row fail with kQvUntranslated. The known key
    // shows, and its translation becomes the row's tool tip.
    EXPECT_EQ(LoadCode(stack, 0), kQvUntranslated);
    EXPECT_FALSE(stack->infoSet()->isRowShown(0));
    EXPECT_TRUE(stack->infoSet()->isRowShown(1));
    EXPECT_EQ(FormPage::row(stack, 1)->toolTip(), "The largest value allowed is");
}

TEST_F(FormRows, ARowNameWithoutATranslationStaysEmpty)
{
    InfoStack* stack = fPage.addStack(kPlainFrame, Array({Payload("kNoSuchRowNameInTheTable", 5, Boolean(true)),
                                                          Payload("kMakeAlertSoundsKey", 5, Boolean(true))}));
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(stack->infoSet()->isRowShown(0));
    // Unlike a stepper's Description, a row name without a translation leaves the label empty and
    // the row still shows.
    EXPECT_TRUE(FormPage::row(stack, 0)->nameLabel()->text().isEmpty());
    EXPECT_EQ(FormPage::row(stack, 1)->nameLabel()->text(), QStringLiteral("Alert Sounds"));
}

TEST_F(FormRows, RedPathsAndTheirColours)
{
    const std::string path = fFolder.path() + "/gone";
    // A missing path shows differently per frame. The preset frame shows the whole path in the
    // fixed colour 215, 70, 84. The destination frame shows only the last component ("gone") in
    // kSystemRed. Both give the full path as the tool tip.
    for (const char* frame : {kDestinationFrameType, kPresetDestinationFrameType}) {
        SCOPED_TRACE(frame);
        FormPage page;
        InfoStack* stack = page.addStack(frame, Array({Payload("P", 14, Text(path))}));
        ASSERT_NE(stack, nullptr);
        InfoItem* row = FormPage::row(stack, 0);
        const bool preset = std::string(frame) == kPresetDestinationFrameType;
        EXPECT_EQ(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->palette().color(QPalette::WindowText),
                  preset ? QColor(215, 70, 84) : *FormLook::colour(FormLook::Colour::kSystemRed));
        EXPECT_EQ(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text().toStdString(), preset ? path : "gone");
        EXPECT_EQ(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip().toStdString(), path);
    }
}

// A card or folder whose name looks like markup is shown by its path row's tool tip as it is.
TEST_F(FormRows, APathThatLooksLikeMarkupShowsInItsToolTipAsItIs)
{
    const std::string path = fFolder.path() + "/<b>Card</b> &amp; 100%s";
    InfoStack* stack = fPage.addStack(kDestinationFrameType, Array({Payload("P", 14, Text(path))}));
    ASSERT_NE(stack, nullptr);
    // The tool tip counts as rich text, yet rendering it as HTML gives back the exact path, so the
    // markup characters are kept as text.
    const QString tip = FormPage::row(stack, 0)->findChild<QLabel*>(kInfoItemFSDisplayPathID)->toolTip();
    QTextDocument shown;
    shown.setHtml(tip);
    EXPECT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_EQ(shown.toPlainText().toStdString(), path);
}

TEST_F(FormRows, BrowseForTheFolderOfASwitchRow)
{
    InfoStack* stack = fPage.addStack(kPlainFrame, Array({Payload("Reports", 13, Boolean(false))}));
    ASSERT_NE(stack, nullptr);
    InfoItem* row = FormPage::row(stack, 0);
    // Browse stays disabled while the switch is off.
    EXPECT_FALSE(row->findChild<QPushButton*>(kInfoItemButtonID)->isEnabled());
    // On with no folder yet: the payload follows, the page is not told.
    QTest::mouseClick(row->switchControl(), Qt::LeftButton);
    EXPECT_EQ(row->payload().dictionary()->get("Data"), Boolean(true));
    EXPECT_TRUE(row->findChild<QPushButton*>(kInfoItemButtonID)->isEnabled());
    EXPECT_TRUE(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->isEnabled());
    EXPECT_EQ(fPage.fChanges, 0);
    // Cancelled: nothing changes.
    const QvPlistValue before = row->payload().deepCopy();
    testing::internal::CaptureStdout();
    // No answer is queued, so the panel is cancelled. Standard output is captured around the click
    // and must contain "2037".
    QTest::mouseClick(row->findChild<QPushButton*>(kInfoItemButtonID), Qt::LeftButton);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("2037"), std::string::npos);
    EXPECT_EQ(row->payload(), before);
    EXPECT_TRUE(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text().isEmpty());
    // Answered: the folder becomes the description and the page hears of it.
    fPage.fPanel.queueAnswer({fFolder.path() + "/"});
    QTest::mouseClick(row->findChild<QPushButton*>(kInfoItemButtonID), Qt::LeftButton);
    EXPECT_EQ(row->payload().dictionary()->get("Description"), Text(fFolder.path()));
    EXPECT_EQ(row->findChild<QLabel*>(kInfoItemFSDisplayPathID)->text().toStdString(), fFolder.path());
    EXPECT_EQ(fPage.fChanges, 1);
    // Two panel requests were made, the cancelled one and the answered one. Each asks for folders
    // only, one at a time.
    ASSERT_EQ(fPage.fPanel.requests().size(), 2u);
    EXPECT_FALSE(fPage.fPanel.requests()[0].fCanChooseFiles);
    EXPECT_FALSE(fPage.fPanel.requests()[0].fAllowMultiplePaths);
}

TEST_F(FormRows, AnUntranslatedBrowseKeepsTheFolderRowOut)
{
    QvScopedLocalisationOverride table;
    // Hiding the kBrowse translation alone makes the folder row fail with kQvUntranslated.
    table.hide("kBrowse");
    InfoStack* stack = fPage.addStack(kPlainFrame, Array({Payload("Reports", 13, Boolean(false))}));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(LoadCode(stack, 0), kQvUntranslated);
    EXPECT_FALSE(stack->infoSet()->isRowShown(0));
}

TEST_F(FormRows, BrowseIsAHundredWideInGerman)
{
    // LANGUAGE selects German for this test only; the Browse button must then be 100 wide.
    ScopedEnv language("LANGUAGE", "de");
    InfoStack* stack = fPage.addStack(kPlainFrame, Array({Payload("Reports", 13, Boolean(false))}));
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(FormPage::row(stack, 0)->findChild<QPushButton*>(kInfoItemButtonID)->width(), 100);
}

} // namespace

namespace {

TEST_F(FormRows, LongTextsAndLongListsShowWholeAndGatherWhole)
{
    // 10000 characters and 300 choices check that nothing is cut. With the heading item that is
    // 301 entries, and Data 299 selects the last, index 300.
    const std::string longText(10000, 'x');
    std::vector<std::string> entries;
    for (int index = 0; index < 300; ++index) {
        entries.push_back("kChoice" + std::to_string(index));
    }
    const QvPlistValue payloads =
        Array({Payload("Long", 2, Text(longText)),
               Payload("Many", 6, Integer(299), {{"Description", Text("h")}, {"List", Strings(entries)}})});
    InfoStack* stack = fPage.addStack(kPlainFrame, payloads);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(FormPage::row(stack, 0)->inputText()->text().size(), 10000);
    EXPECT_EQ(FormPage::row(stack, 1)->choices()->count(), 301);
    EXPECT_EQ(FormPage::row(stack, 1)->choices()->currentIndex(), 300);
    const std::optional<QvPlistValue> gathered = stack->infoSet()->gatherData();
    ASSERT_TRUE(gathered.has_value());
    EXPECT_EQ(*gathered, payloads);
}

} // namespace

namespace {

// The offload-folder name as the row keeps it: an unclosed tag loads and gathers as typed, a chosen
// tag and a removed one reach "Data" at once.
TEST_F(FormRows, TagRowKeepsAnUnclosedTagAndWritesChoicesAndRemovalsAtOnce)
{
    // "<JOB" is never closed, yet it is kept as plain text through load and gather.
    const QvPlistValue stored = Payload("kOffloadFolderNameKey", 15, Text("Card_<JOB"),
                                        {{"List", Strings({"<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"})}});
    InfoStack* stack = fPage.addStack(kPlainFrame, Array({stored}));
    ASSERT_NE(stack, nullptr);
    fPage.show();
    QApplication::setActiveWindow(&fPage);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fPage));
    InfoItem* row = FormPage::row(stack, 0);
    auto data = [row] { return row->payload().dictionary()->get("Data"); };
    EXPECT_EQ(data(), Text("Card_<JOB"));
    // Loading twice more changes nothing.
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(LoadCode(stack, 0), 0);
        EXPECT_EQ(data(), Text("Card_<JOB"));
    }
    const std::optional<QvPlistValue> unchanged = stack->infoSet()->gatherData();
    ASSERT_TRUE(unchanged.has_value());
    EXPECT_EQ(*unchanged, Array({stored}));

    QvTagTextView* tags = WidgetNamed<QvTagTextView>(row, kInfoItemTokenFieldID);
    QvTagTextField* last = tags->sortedSubviews().back();
    last->setFocus();
    // The cursor is moved to the end so the chosen tag lands after the existing text.
    last->end(false);
    QTest::keyClicks(last, "%jo");
    ASSERT_TRUE(tags->isSuggestionListShown());
    // Return goes to whichever widget holds focus once the list is open, not to the field. The
    // chosen <JOB ID> then reaches Data at once, giving "Card_<JOB<JOB ID>".
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(data(), Text("Card_<JOB<JOB ID>"));

    QvTagTextField* tag = nullptr;
    // Keeps the last tag segment. Its context menu's first action removes it, and Data at once
    // returns to "Card_<JOB".
    for (QvTagTextField* segment : tags->sortedSubviews()) {
        tag = segment->isTag() ? segment : tag;
    }
    ASSERT_NE(tag, nullptr);
    std::unique_ptr<QMenu> menu(tag->createContextMenu(nullptr));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(data(), Text("Card_<JOB"));

    // Without a "List" of texts the row offers no suggestions.
    InfoStack* bare = fPage.addStack(kPlainFrame, Array({Payload("kOffloadFolderNameKey", 15, Text("x"))}));
    ASSERT_NE(bare, nullptr);
    QApplication::processEvents();
    QvTagTextField* field =
        WidgetNamed<QvTagTextView>(FormPage::row(bare, 0), kInfoItemTokenFieldID)->sortedSubviews().back();
    field->setFocus();
    field->end(false);
    QTest::keyClicks(field, "%");
    EXPECT_EQ(WidgetNamed<QvTagTextView>(FormPage::row(bare, 0), kInfoItemTokenFieldID)->suggestionsList()->count(), 0);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(FormPage::row(bare, 0)->payload().dictionary()->get("Data"), Text("x%"));
}

} // namespace
