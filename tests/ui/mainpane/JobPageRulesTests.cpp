// The job page's option rules on a new job in the running program: which rows the report and
// verification choices enable, the values they force and the template writes that follow, and the
// checks of the report name and folder.

#include "ForwardingRequests.h"
#include "MainPaneRig.h"

#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// How long a test waits for a write the page makes later.
constexpr int kTypingWait = 60000;

// The checksums-and-reports rows that disabledRows inspects. A fresh page must show each of them,
// and none may start disabled.
const std::set<std::string> kOptionRows{"kVerificationTypeKey",
                                        "kChecksumTypeKey",
                                        "kReportFormatKey",
                                        "kReportTypeKey",
                                        "kReportCustomNameKey",
                                        "kReportNotesKey",
                                        "kSaveReportToReportFoldersKey_fix3",
                                        "kThumbnailOptionsKey",
                                        "kThumbnailForFirstFrameKey",
                                        "kOnlyWriteVideoFilesInReportKey",
                                        "kChecksumStorageOptionsKey",
                                        "kGenerateMHLReportKey"};

// The row's control a user changes (choices, switch or text) is enabled.
bool RowEnabled(InfoItem* item)
{
    // Choices, switch and text field are tried in that order, and the first present, visible
    // control decides. A row with no visible control counts as disabled.
    for (QWidget* control : std::initializer_list<QWidget*>{item->choices(), item->switchControl(), item->inputText()})
        if (control != nullptr && !control->isHidden())
            return control->isEnabled();
    return false;
}

// A value of one of the template writes the page made.
std::optional<int64_t> Written(const QvPlistValue& write, const std::string& key)
{
    // The error code is not checked. A missing frame or key yields nullopt, so a comparison
    // against a number fails instead of passing on a default.
    QvError error = 0;
    const std::optional<QvPlistValue> data = GetAnyData(write, "kChecksumsAndReportsFrameType", key, &error);
    if (!data)
        return std::nullopt;
    // Switches are mapped to 1 or 0, so boolean and choice options compare against the same
    // integers.
    if (data->isBoolean())
        return *data->boolean() ? 1 : 0;
    return data->int64();
}

// Fixture that starts every case from the same option values and records each template request a
// page makes.
class JobPageRules : public MainPaneRig
{
protected:
    void SetUp() override
    {
        MainPaneRig::SetUp();
        QvError error = 0;
        // Only the checksums-and-reports frame of the new-job template is kept. freshPage writes
        // it back before each page opens.
        fDefaultOptions = QvPlistValue::MakeDictionary();
        fDefaultOptions.dictionary()->set(
            "kChecksumsAndReportsFrameType",
            bridge().getNewJobTemplate(&error).dictionary()->get("kChecksumsAndReportsFrameType").deepCopy());
    }
    // A fresh new-job page over the default options, its template requests recorded.
    JobVC* freshPage()
    {
        // The defaults are written before the page opens, so the page loads them rather than
        // values left by an earlier case.
        EXPECT_EQ(bridge().writeTemplateData(fDefaultOptions), 0);
        open(MainPanePages::kNewJobPage);
        JobVC* page = shownJobPage();
        // A new recorder is made for each page and built over bridge(). Request counts therefore
        // start at zero per page, and the writes still reach the stored options read by
        // storedOption and storedText.
        fRequests = std::make_unique<ForwardingRequests>(bridge());
        page->setRequests(fRequests.get());
        return page;
    }
    // Returns the keys whose row control is disabled. A missing row is reported with its key
    // through the EXPECT and is left out of the set.
    std::set<std::string> disabledRows(JobVC* page)
    {
        std::set<std::string> disabled;
        for (const std::string& key : kOptionRows) {
            InfoItem* item = row(FormStackOf(page, "kChecksumsAndReportsFrameType"), key);
            EXPECT_NE(item, nullptr) << key;
            if (item != nullptr && !RowEnabled(item))
                disabled.insert(key);
        }
        return disabled;
    }

    // The frame that freshPage restores, captured once in SetUp from the new-job template.
    QvPlistValue fDefaultOptions;
    // Replaced on every freshPage call. It must outlive the page's use of the raw pointer given to
    // setRequests.
    std::unique_ptr<ForwardingRequests> fRequests;
};

// Each case changes one choice on a fresh page and lists exactly the rows that change disables.
// Its check then confirms which forced values were shown, written and stored.
TEST_F(JobPageRules, ChoicesEnableRowsAndForceOnlyWhatTheyDisable)
{
    // Each case holds a label for failure traces, the user action, the expected disabled keys and
    // the follow-up checks.
    struct Case
    {
        const char* name;
        std::function<void(JobVC*)> change;
        std::set<std::string> disabled;
        std::function<void(JobVC*)> check;
    };
    const std::vector<Case> cases{
        {"no report",
         [](JobVC* page) { choose(page, "kReportFormatKey", 0); },
         {"kReportTypeKey", "kReportNotesKey", "kReportCustomNameKey", "kSaveReportToReportFoldersKey_fix3",
          "kOnlyWriteVideoFilesInReportKey", "kThumbnailOptionsKey", "kThumbnailForFirstFrameKey"},
         [this](JobVC* page) {
             // The thumbnail option goes back to its first choice, sent once after the pass.
             EXPECT_EQ(row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kThumbnailOptionsKey")
                           ->choices()
                           ->currentIndex(),
                       1);
             // Exactly two writes are expected. The first carries the format change with the
             // thumbnail option still at 1, the second moves only the thumbnail option to 0, and
             // storage ends at 0.
             const std::vector<QvPlistValue> writes = fRequests->templateWrites();
             ASSERT_EQ(writes.size(), 2u);
             EXPECT_EQ(Written(writes[0], "kReportFormatKey"), 0);
             EXPECT_EQ(Written(writes[0], "kThumbnailOptionsKey"), 1);
             EXPECT_EQ(Written(writes[1], "kThumbnailOptionsKey"), 0);
             EXPECT_EQ(storedOption("kThumbnailOptionsKey"), 0);
         }},
        {"PDF, detailed, no thumbnails",
         [](JobVC* page) {
             // The first-frame switch must be usable and turned on before thumbnails are switched
             // off, so the test can see that switching them off clears it.
             QAbstractButton* firstFrame =
                 row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kThumbnailForFirstFrameKey")->switchControl();
             ASSERT_TRUE(firstFrame->isEnabled());
             QTest::mouseClick(firstFrame, Qt::LeftButton);
             ASSERT_TRUE(firstFrame->isChecked());
             choose(page, "kThumbnailOptionsKey", 0);
         },
         {"kThumbnailForFirstFrameKey"},
         [this](JobVC* page) {
             // Choosing thumbnail option 0 disables the first-frame row and turns its switch off,
             // both on screen and in the stored options.
             EXPECT_FALSE(row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kThumbnailForFirstFrameKey")
                              ->switchControl()
                              ->isChecked());
             EXPECT_EQ(storedOption("kThumbnailForFirstFrameKey"), 0);
             EXPECT_EQ(storedOption("kThumbnailOptionsKey"), 0);
         }},
        {"file sizes only",
         [](JobVC* page) { choose(page, "kVerificationTypeKey", 1); },
         {"kChecksumStorageOptionsKey"},
         [](JobVC* page) {
             // Verification choice 1 relabels the checksum row. Going back to choice 0 restores
             // the label and enables the storage row again, so the rule is undone as well as
             // applied.
             EXPECT_EQ(row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kChecksumTypeKey")->nameLabel()->text(),
                       "Checksum Type (Source Only)");
             choose(page, "kVerificationTypeKey", 0);
             EXPECT_EQ(row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kChecksumTypeKey")->nameLabel()->text(),
                       "Checksum Type");
             EXPECT_TRUE(
                 RowEnabled(row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kChecksumStorageOptionsKey")));
         }},
    };
    // Every case opens its own fresh page over the defaults, so one case's changes cannot leak
    // into the next. SCOPED_TRACE tags each failure with the case name.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        JobVC* page = freshPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(disabledRows(page), std::set<std::string>{});
        test.change(page);
        EXPECT_EQ(disabledRows(page), test.disabled);
        test.check(page);
        // The presenter's record spans the whole test, so a dialog raised in any case also fails
        // every later case.
        EXPECT_TRUE(fPresenter.dialogs().empty());
    }
}

// The limit counts bytes, not characters. The 49-byte and 48-byte names pass, while 50 bytes
// fails, and so do 17 letters that take 51 bytes.
TEST_F(JobPageRules, TheReportNameIsCountedInBytesOfItsStoredForm)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Each letter takes three bytes, so 16 of them make 48 bytes and one more makes 51.
    std::string threeByteLetters16;
    for (int letter = 0; letter < 16; ++letter)
        threeByteLetters16 += "\xe3\x81\x82"; // "あ"
    const std::vector<Case> cases{{"49 ASCII", std::string(49, 'r'), true},
                                  {"50 ASCII", std::string(50, 'r'), false},
                                  {"16 three-byte letters (48 bytes)", threeByteLetters16, true},
                                  {"17 three-byte letters (51 bytes)", threeByteLetters16 + "\xe3\x81\x82", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        JobVC* page = freshPage();
        // The dialog count is taken before typing, so only dialogs raised by this case's text are
        // compared.
        const size_t dialogs = fPresenter.count();
        typeOption(page, "kReportCustomNameKey", QString::fromStdString(test.text));
        if (test.accepted) {
            EXPECT_EQ(fPresenter.count(), dialogs);
            EXPECT_EQ(storedText("kReportCustomNameKey"), test.text);
        } else {
            // A refused name raises one dialog of type 9 and leaves both the template writes and
            // the stored name untouched.
            ASSERT_EQ(fPresenter.count(), dialogs + 1);
            EXPECT_EQ(fPresenter.dialogs().back().request.fType, 9);
            EXPECT_EQ(fRequests->countOf("writeTemplateData"), 0u);
            EXPECT_EQ(storedText("kReportCustomNameKey"), "");
        }
    }
}

// Typing is written after a pause, as one write for the whole burst. Pressing Return or leaving
// the page writes at once.
TEST_F(JobPageRules, TypingWritesTheOptionsOnceItPausesOrItsFieldOrPageIsLeft)
{
    JobVC* page = freshPage();
    InfoItem* notes = row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kReportNotesKey");
    ASSERT_NE(notes, nullptr);
    QTest::keyClicks(notes->inputText(), QStringLiteral("Day 3, second unit"));
    // Right after the keystrokes no write has happened yet. The write comes only after the typing
    // pauses.
    EXPECT_EQ(fRequests->countOf("writeTemplateData"), 0u) << "nothing is written while typing";
    ASSERT_TRUE(QTest::qWaitFor([this] { return fRequests->countOf("writeTemplateData") > 0; }, kTypingWait));
    EXPECT_EQ(storedText("kReportNotesKey"), "Day 3, second unit");
    // Waiting two full pauses more proves that no second write follows for the same burst.
    QTest::qWait(2 * JobVC::kOptionsWritePause);
    EXPECT_EQ(fRequests->countOf("writeTemplateData"), 1u) << "one write for the burst";

    // Leaving the field writes at once, and so does leaving the page.
    QTest::keyClicks(notes->inputText(), QStringLiteral(" A"));
    // Return leaves the field, and the write count reaches 2 without any wait.
    QTest::keyClick(notes->inputText(), Qt::Key_Return);
    EXPECT_EQ(fRequests->countOf("writeTemplateData"), 2u);
    EXPECT_EQ(storedText("kReportNotesKey"), "Day 3, second unit A");
    QTest::keyClicks(notes->inputText(), QStringLiteral("B"));
    // Reopening the page leaves the current one, so the pending "B" is written immediately as the
    // third write.
    open(MainPanePages::kNewJobPage);
    EXPECT_EQ(fRequests->countOf("writeTemplateData"), 3u);
    EXPECT_EQ(storedText("kReportNotesKey"), "Day 3, second unit AB");
}

// The alert fires when the name crosses the limit, not once per extra key.
TEST_F(JobPageRules, TheReportNameAlertComesOnceEachTimeTypingTakesTheNamePastTheLimit)
{
    JobVC* page = freshPage();
    InfoItem* name = row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kReportCustomNameKey");
    ASSERT_NE(name, nullptr);
    const size_t dialogs = fPresenter.count();
    // 49 characters stay under the limit, so no dialog appears.
    QTest::keyClicks(name->inputText(), QString(49, QLatin1Char('r')));
    EXPECT_EQ(fPresenter.count(), dialogs);
    // Three more characters make 52, past the limit. Only one alert is raised even though each of
    // the three keys leaves the name too long.
    QTest::keyClicks(name->inputText(), QStringLiteral("rrr"));
    ASSERT_EQ(fPresenter.count(), dialogs + 1);
    EXPECT_EQ(fPresenter.dialogs().back().request.fType, 9);
    // Back under the limit, then past it again.
    for (int key = 0; key < 3; ++key)
        QTest::keyClick(name->inputText(), Qt::Key_Backspace);
    // Three backspaces bring the name back to 49 with no new alert, and one more character crosses
    // the limit again.
    EXPECT_EQ(fPresenter.count(), dialogs + 1);
    QTest::keyClick(name->inputText(), Qt::Key_R);
    EXPECT_EQ(fPresenter.count(), dialogs + 2);
    // A name too long is not written, and its field's leaving says nothing more.
    QTest::keyClick(name->inputText(), Qt::Key_Return);
    EXPECT_EQ(fPresenter.count(), dialogs + 2);
    EXPECT_EQ(fRequests->countOf("writeTemplateData"), 0u);
}

// Turning on report folders without a usable folder is refused with a dialog. No job starts and no
// option is written.
TEST_F(JobPageRules, AReportFolderThatIsEmptyOrGoneIsRefusedAndNothingIsWritten)
{
    // This fixture's setup creates no folders, so the source clip and the destination are made
    // here.
    WriteFile(fWork / "CARD/A001.mov", "clip");
    std::filesystem::create_directories(fWork / "SSD");
    {
        SCOPED_TRACE("empty folder");
        JobVC* page = freshPage();
        typeJobID(page, QStringLiteral("A001"));
        addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD"});
        addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
        QTest::mouseClick(row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kSaveReportToReportFoldersKey_fix3")
                              ->switchControl(),
                          Qt::LeftButton);
        // Both stacks hold a path and the job ID is set, so the refusal must come from the empty
        // report folder.
        pressActionTwo(page);
        // A single dialog of type 14 is shown, and the job list stays empty.
        EXPECT_EQ(dialogTypes(), std::vector<int>{14});
        EXPECT_EQ(jobCount(), 0u);
        EXPECT_EQ(fRequests->countOf("writeTemplateData"), 0u);
    }
    {
        SCOPED_TRACE("folder gone");
        JobVC* page = freshPage();
        InfoItem* folder =
            row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kSaveReportToReportFoldersKey_fix3");
        QTest::mouseClick(folder->switchControl(), Qt::LeftButton);
        // The panel's queued answer names a folder that was never created under fWork.
        fPanel.queueAnswer({fWork / "Reports/Gone"});
        QTest::mouseClick(folder->findChild<QPushButton*>(kInfoItemButtonID), Qt::LeftButton);
        // The dialog list covers the whole test, so it still holds the first block's 14, and 31 is
        // the one new dialog here.
        EXPECT_EQ(dialogTypes(), (std::vector<int>{14, 31}));
        EXPECT_EQ(fRequests->countOf("writeTemplateData"), 0u);
        // The switch's stored value stays 0, because the chosen folder was refused and nothing was
        // written.
        EXPECT_EQ(storedOption("kSaveReportToReportFoldersKey_fix3"), 0);
    }
}

} // namespace
