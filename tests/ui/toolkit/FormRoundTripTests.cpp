// The round trip of a form: a packet of every row kind is shown, edited through the widgets as a
// user would, gathered, turned back into a packet, and read back by an independent reader, under
// the light and the dark appearance (switching in the middle of the edits).

#include "FormTestPage.h"

#include "foundation/QvPacketBridge.h"
#include "jobcenter/config/PresetManagerV2.h"
#include "platform/QvPlistCodec.h"
#include "shell/AppearanceProvider.h"
#include "support/qt/WidgetNamed.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/QvSwitch.h"
#include "ui/toolkit/forms/FormLook.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/tagtext/QvTagTextView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace mavrel::test;
using Appearance = QvAppearanceProvider::Appearance;

namespace {

// The frame type under which the plain rows are stored; it is spelled out here because the Python
// reader below looks it up by this same name.
constexpr const char* kMainFrame = "kRoundTripFrameType";

// Paths under the test's temporary root. SetUp creates only reports, source, destination and
// presetDestination; sourceGone, destinationGone and presetGone are never made, so their rows
// point at folders that do not exist.
struct Folders
{
    std::string reports, source, sourceGone, destination, destinationGone, presetDestination, presetGone;
};

// The packet shown: a plain frame with rows 2, 4, 5, 6, 13 and 15, and the three path frames with
// rows 9 and 14.
QvPlistValue ShownDictionary(const Folders& folders)
{
    // Each frame type maps to the array of payloads shown in that frame's stack.
    QvPlistValue frames = QvPlistValue::MakeDictionary();
    frames.dictionary()->set(
        kMainFrame, Array({Payload("kJobIDKey", 2, Text("Day 1"), {{"Description", Text("kJobIDPlaceholder")}}),
                           Payload("kArchiveMaximumKey", 4, Integer(5)), Payload("kEjectKey", 5, Boolean(true)),
                           Payload("kChecksumKey", 6, Integer(0),
                                   {{"Description", Text("kChecksumHeading")},
                                    {"List", Strings({"xxHash", "MD5", "SHA-1"})},
                                    {"kListDataTypeKey", Integer(2)}}),
                           Payload("kReportsKey", 13, Boolean(false), {{"Description", Text("")}}),
                           Payload("kOffloadFolderNameKey", 15, Text("Card_<JOB ID>"),
                                   {{"Description", Text("kOffloadFolderNameDescription")},
                                    {"List", Strings({"<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"})},
                                    {"kListDataTypeKey", Integer(2)}})}));
    // The first source row holds an existing folder and the second holds a missing one. The edit
    // test removes the first through the context menu, so the reader then expects only CARD_B,
    // still with DataType 14.
    frames.dictionary()->set(kSourcesFrameType, Array({Payload(kDefaultFileSystemKey, 9, Text(folders.source)),
                                                       Payload(kDefaultFileSystemKey, 14, Text(folders.sourceGone))}));
    // The second destination row is keyed "PRESET-1" rather than kDefaultFileSystemKey, and the
    // reader expects it back under that key.
    frames.dictionary()->set(kDestinationFrameType, Array({Payload(kDefaultFileSystemKey, 9, Text(folders.destination)),
                                                           Payload("PRESET-1", 14, Text(folders.destinationGone))}));
    frames.dictionary()->set(kPresetDestinationFrameType,
                             Array({Payload(kDefaultFileSystemKey, 9, Text(folders.presetDestination)),
                                    Payload(kDefaultFileSystemKey, 14, Text(folders.presetGone))}));
    // Through a packet and back, as the bridge hands packets to the interface.
    QvError error = 0;
    // QvPacketCreate reports failure through error, so each step checks that error is still zero.
    QvPacketOwner packet(QvPacketCreate(frames, &error));
    EXPECT_EQ(error, 0);
    // The dictionary converted back, not frames, is returned as fShown, so whatever the packet
    // conversion fills in is part of the baseline. The reader below expects a Description and a
    // kListDataTypeKey of 0 even on rows built here without them.
    QvPlistValue shown = QvPacketCreateNSDictionary(packet.get(), &error);
    EXPECT_EQ(error, 0);
    return shown;
}

// Every test of this fixture runs once per appearance listed in INSTANTIATE_TEST_SUITE_P, named
// Light and Dark.
class FormRoundTrip : public ::testing::TestWithParam<Appearance>
{
protected:
    void SetUp() override
    {
        // The previous mount table provider is kept so that TearDown can reinstall it.
        fOldTable = PinMountTable();
        fFolders.reports = fRoot.path() + "/Reports";
        fFolders.source = fRoot.path() + "/CARD_A";
        fFolders.sourceGone = fRoot.path() + "/CARD_B";
        fFolders.destination = fRoot.path() + "/RAID";
        fFolders.destinationGone = fRoot.path() + "/Shuttle";
        fFolders.presetDestination = fRoot.path() + "/Backup";
        fFolders.presetGone = fRoot.path() + "/Old";
        // Only the folders that should exist are created; the rows for the others are meant to
        // show missing paths.
        for (const std::string& folder :
             {fFolders.reports, fFolders.source, fFolders.destination, fFolders.presetDestination}) {
            mkdir(folder.c_str(), 0755);
        }
        // The appearance is forced before any stack is built, so the form is created under the
        // appearance under test rather than the system's.
        QvAppearanceProvider::shared().forceAppearance(GetParam());
        fShown = ShownDictionary(fFolders);
        // This order fixes the indices into fStacks that the tests use: 0 is the main frame, 1 the
        // sources, 2 the destinations and 3 the preset destinations.
        for (const char* frame : {kMainFrame, kSourcesFrameType, kDestinationFrameType, kPresetDestinationFrameType}) {
            InfoStack* stack = fPage.addStack(frame, fShown.dictionary()->get(frame));
            ASSERT_NE(stack, nullptr) << frame;
            fStacks.push_back(stack);
        }
        fPage.show();
        // The window must be active for the keyboard input the tests send, including the tag row's
        // suggestion list.
        QApplication::setActiveWindow(&fPage);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&fPage));
    }
    void TearDown() override
    {
        // Clearing the forced appearance keeps it from leaking into later tests.
        QvAppearanceProvider::shared().forceAppearance(std::nullopt);
        QvMountTableProviderInstall(fOldTable);
    }

    // Collects every stack's gathered frame under its raw frame type. A stack that fails to gather
    // records a failure and contributes a null value, so the comparison fails instead of the test
    // stopping.
    QvPlistValue gather()
    {
        QvPlistValue frames = QvPlistValue::MakeDictionary();
        for (InfoStack* stack : fStacks) {
            std::optional<QvPlistValue> frame = stack->infoSet()->gatherData();
            EXPECT_TRUE(frame.has_value()) << *stack->infoSet()->rawFrameType();
            frames.dictionary()->set(*stack->infoSet()->rawFrameType(), frame.value_or(QvPlistValue()));
        }
        return frames;
    }

    // fStacks.at throws on an index past the four stacks.
    InfoItem* row(int stack, int index) { return FormPage::row(fStacks.at(stack), index); }

    void flipAppearance()
    {
        // Switches to the other appearance. For example, the Light run moves to kDarkAqua.
        // processEvents lets the change reach the widgets before their palettes are read.
        QvAppearanceProvider::shared().forceAppearance(GetParam() == Appearance::kAqua ? Appearance::kDarkAqua
                                                                                       : Appearance::kAqua);
        QApplication::processEvents();
    }

    // Members are destroyed in reverse order, so fPage and its rows go before fRoot removes the
    // folders.
    ScopedTempDir fRoot;
    Folders fFolders;
    std::shared_ptr<QvMountTableProvider> fOldTable;
    FormPage fPage;
    std::vector<InfoStack*> fStacks;
    QvPlistValue fShown;
};

// With no edits, gathering must reproduce the shown dictionary exactly. A second trip through a
// packet must also give the same dictionary, so the conversion is stable.
TEST_P(FormRoundTrip, WithoutEditsTheGatheredPacketIsTheOneShown)
{
    const QvPlistValue gathered = gather();
    EXPECT_EQ(gathered, fShown);
    QvError error = 0;
    QvPacketOwner packet(QvPacketCreate(gathered, &error));
    ASSERT_EQ(error, 0);
    EXPECT_EQ(QvPacketCreateNSDictionary(packet.get(), &error), fShown);
}

TEST_P(FormRoundTrip, EditsThroughTheWidgetsReachAnIndependentReader)
{
    // Text typed.
    QLineEdit* name = row(0, 0)->inputText();
    // Selecting first makes the typed text replace "Day 1" instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, "Day 2");
    // A stepper number typed, then its arrows: up twice, down once.
    QLineEdit* count = row(0, 1)->findChild<QLineEdit*>(kInfoItemStepperInputID);
    // Starting from 12, the arrows go up to 13, up to 14 and down to 13. Both the field and the
    // reader expect 13.
    count->selectAll();
    QTest::keyClicks(count, "12");
    QTest::mouseClick(row(0, 1)->findChild<QToolButton*>("kInfoItemStepperUp"), Qt::LeftButton);
    QTest::mouseClick(row(0, 1)->findChild<QToolButton*>("kInfoItemStepperUp"), Qt::LeftButton);
    QTest::mouseClick(row(0, 1)->findChild<QToolButton*>("kInfoItemStepperDown"), Qt::LeftButton);
    // The switch clicked.
    QTest::mouseClick(row(0, 2)->switchControl(), Qt::LeftButton);
    // The appearance changes in the middle of the edits: the open form is recoloured, and nothing
    // typed so far is lost.
    const QColor textBefore = name->palette().color(QPalette::Text);
    // The colours are captured before the flip so the test can prove they change.
    const QColor backgroundBefore = fStacks[0]->infoSet()->contentView()->palette().color(QPalette::Window);
    flipAppearance();
    EXPECT_NE(name->palette().color(QPalette::Text), textBefore);
    // FormLook::colour is read after the flip, so it gives the colour for the new appearance.
    EXPECT_EQ(name->palette().color(QPalette::Text), *FormLook::colour(FormLook::Colour::kInfoItemInputText));
    EXPECT_NE(fStacks[0]->infoSet()->contentView()->palette().color(QPalette::Window), backgroundBefore);
    EXPECT_EQ(fStacks[0]->infoSet()->contentView()->palette().color(QPalette::Window),
              *FormLook::colour(FormLook::Colour::kInfoStackColor));
    // The text and the number typed before the flip survive the recolouring.
    EXPECT_EQ(name->text(), "Day 2");
    EXPECT_EQ(count->text(), "13");
    // The third choice, by the keyboard.
    QComboBox* choices = row(0, 3)->choices();
    choices->setFocus();
    QTest::keyClick(choices, Qt::Key_Down);
    QTest::keyClick(choices, Qt::Key_Down);
    // The folder row switched on and Browse answered.
    QTest::mouseClick(row(0, 4)->switchControl(), Qt::LeftButton);
    // The answer is queued before Browse is clicked because the panel is answered when it opens.
    // The folder becomes the row's Description, and the earlier switch click turns Data to true.
    fPage.fPanel.queueAnswer({fFolders.reports});
    QTest::mouseClick(row(0, 4)->findChild<QPushButton*>(kInfoItemButtonID), Qt::LeftButton);
    // "%" typed in the tag row, "YEAR" chosen.
    QvTagTextView* tags = WidgetNamed<QvTagTextView>(row(0, 5), kInfoItemTokenFieldID);
    QvTagTextField* last = tags->sortedSubviews().back();
    last->setFocus();
    // "%y" opens the suggestion list filtered toward <YEAR>, and Return inserts it. The offload
    // name becomes "Card_<JOB ID><YEAR>".
    QTest::keyClicks(last, "%y");
    ASSERT_TRUE(tags->isSuggestionListShown());
    QTest::keyClick(last, Qt::Key_Return);
    // A source path removed through the context menu.
    InfoStack* sources = fStacks[1];
    InfoItem* first = FormPage::row(sources, 0);
    // The right click lands at the centre of the first source row, mapped into the info set's
    // coordinates. The menu's first action removes that row.
    QMenu* menu(RightClick(sources->infoSet(), first->mapTo(sources->infoSet(), first->rect().center())));
    ASSERT_NE(menu, nullptr);
    menu->actions().at(0)->trigger();

    const QvPlistValue gathered = gather();
    QvError error = 0;
    QvPacketOwner packet(QvPacketCreate(gathered, &error));
    ASSERT_EQ(error, 0);
    std::string xml;
    // The XML is written from the dictionary converted back from the packet, so the reader sees
    // what the packet holds, not the raw gathered value.
    ASSERT_TRUE(QvPlistWriteXml(QvPacketCreateNSDictionary(packet.get(), &error), xml));
    const std::string file = fRoot.path() + "/gathered.plist";
    WriteFile(file, xml);

    const std::string root = fRoot.path();
    // plistlib reads the file on its own. The script prints "equal", or both dictionaries when
    // they differ. argv[1] is the plist file and argv[2] is the root prefix for the expected
    // paths.
    const std::string script = R"PY(
import plistlib, sys
root = sys.argv[2]
def p(key, kind, data, description="", extra=None):
    d = {"Key": key, "DataType": kind, "Data": data, "Description": description, "kListDataTypeKey": 0}
    d.update(extra or {})
    return d
expected = {
  "kRoundTripFrameType": [
    p("kJobIDKey", 2, "Day 2", "kJobIDPlaceholder"),
    p("kArchiveMaximumKey", 4, 13),
    p("kEjectKey", 5, False),
    p("kChecksumKey", 6, 2, "kChecksumHeading", {"List": ["xxHash", "MD5", "SHA-1"], "kListDataTypeKey": 2}),
    p("kReportsKey", 13, True, root + "/Reports"),
    p("kOffloadFolderNameKey", 15, "Card_<JOB ID><YEAR>", "kOffloadFolderNameDescription",
      {"List": ["<JOB ID>", "<YEAR>", "<MONTH>", "<DAY>"], "kListDataTypeKey": 2}),
  ],
  "kSourcesFrameType": [p("kDefaultFileSystemKey", 14, root + "/CARD_B")],
  "kDestinationFrameType": [p("kDefaultFileSystemKey", 9, root + "/RAID"), p("PRESET-1", 14, root + "/Shuttle")],
  "kPresetDestinationFrameType": [p("kDefaultFileSystemKey", 9, root + "/Backup"),
                                  p("kDefaultFileSystemKey", 14, root + "/Old")],
}
with open(sys.argv[1], "rb") as f:
    read = plistlib.load(f)
if read != expected:
    print("read:", read)
    print("expected:", expected)
else:
    print("equal")
)PY";
    const std::string scriptFile = fRoot.path() + "/check.py";
    WriteFile(scriptFile, script);
    // The paths are single-quoted for the shell. 2>&1 folds any Python error into the answer, so a
    // failure shows in the EXPECT message.
    const std::optional<std::string> answer =
        RunShell("python3 '" + scriptFile + "' '" + file + "' '" + root + "' 2>&1");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "equal");
}

// A tethered row shows an empty field even though its Data is "kept". Text typed into it is not
// gathered, so the stored payload comes back unchanged. QvPacketCreate then refuses the frame,
// giving a null packet and error -5.
TEST_P(FormRoundTrip, ATetheredRowComesBackAsStoredAndNeverBecomesAPacket)
{
    // A page of its own, separate from the fixture's four stacks.
    FormPage page;
    const QvPlistValue stored = Payload("kTetheredKey", 3, Text("kept"), {{"TetheredID", Text("T-1")}});
    InfoStack* stack = page.addStack(kMainFrame, Array({stored}));
    ASSERT_NE(stack, nullptr);
    InfoItem* tethered = FormPage::row(stack, 0);
    EXPECT_TRUE(tethered->inputText()->text().isEmpty());
    EXPECT_EQ(tethered->tetheredID(), "T-1");
    QTest::keyClicks(tethered->inputText(), "typed");
    const std::optional<QvPlistValue> gathered = stack->infoSet()->gatherData();
    ASSERT_TRUE(gathered.has_value());
    EXPECT_EQ(gathered->array()->at(0), stored);
    QvPlistValue frames = QvPlistValue::MakeDictionary();
    frames.dictionary()->set(kMainFrame, *gathered);
    QvError error = 0;
    QvPacketOwner packet(QvPacketCreate(frames, &error));
    EXPECT_EQ(packet, nullptr);
    EXPECT_EQ(error, -5);
}

// The name generator turns the two appearances into the suffixes Light and Dark.
INSTANTIATE_TEST_SUITE_P(Appearances, FormRoundTrip, ::testing::Values(Appearance::kAqua, Appearance::kDarkAqua),
                         [](const auto& info) { return info.param == Appearance::kAqua ? "Light" : "Dark"; });

} // namespace

namespace {

// The back end's own new-preset form: every frame shows, and gathers back unchanged, the offload
// folder name with its tags included; its path frame holds only the empty placeholder.
TEST(PresetTemplateForm, LoadsAndGathersUnchanged)
{
    ScopedDataHome home;
    std::shared_ptr<QvMountTableProvider> old = PinMountTable();
    QvError error = 0;
    const QvPlistValue form = PresetItemV2::createTemplate(&error);
    ASSERT_EQ(error, 0);
    ASSERT_TRUE(form.isDictionary());
    FormPage page;
    bool sawTags = false;
    // Frames for which QvIsFileSystemFrame holds must load with no rows at all. Every other frame
    // must show all of its rows and gather back exactly the payloads it was given.
    for (const auto& [frame, payloads] : *form.dictionary()) {
        SCOPED_TRACE(frame);
        InfoStack* stack = page.addStack(frame, payloads);
        ASSERT_NE(stack, nullptr);
        if (QvIsFileSystemFrame(frame)) {
            EXPECT_EQ(stack->infoSet()->numberOfRows(), 0);
            continue;
        }
        for (int index = 0; index < stack->infoSet()->numberOfRows(); ++index) {
            EXPECT_TRUE(stack->infoSet()->isRowShown(index)) << index;
            // DataType 15 is the tag-text row, so sawTags records that the template holds at least
            // one.
            sawTags = sawTags || FormPage::row(stack, index)->dataType() == 15u;
        }
        const std::optional<QvPlistValue> gathered = stack->infoSet()->gatherData();
        ASSERT_TRUE(gathered.has_value());
        EXPECT_EQ(*gathered, payloads);
    }
    EXPECT_TRUE(sawTags);
    QvMountTableProviderInstall(old);
}

} // namespace
