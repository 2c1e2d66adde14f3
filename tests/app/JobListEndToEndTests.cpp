// A naming conflict end to end, as a new user meets it: the program started in-process with a
// fresh data folder whose settings ask about taken names, a card whose folder name the destination
// already holds (same file names, other bytes), a job composed and started on the job page's
// widgets. The question waits in the job's row; three runs answer it with "rename all items",
// with "cancel the offload", and not at all (the job is cancelled from its row's menu). Nothing that
// was there is ever overwritten, and a renamed copy equals the card by diff, md5sum and xxhsum.

#include "foundation/QvString.h"
#include "platform/ResourcePaths.h"
#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "support/CardGenerator.h"
#include "support/OffloadChecks.h"
#include "support/TestSupport.h"
#include "support/qt/JobPageReading.h"
#include "support/qt/PathDrops.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingFilePanel.h"
#include "support/qt/RecordingMenuPresenter.h"
#include "support/qt/RecordingPresenter.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvMainPaneController.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskBox.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/sidebar/WarningsVC.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Runs one naming conflict end to end in the real program. The test fills the destination with
// random bytes under the card's folder name, seeds settings so the program asks about taken names,
// composes and starts the job on the job page, and then answers the question in one of three ways
// chosen by the test parameter. Checksums of the taken folder are compared before and after each
// run. The rename run also checks the copy by diff and by checksum against the archived task
// record, then checks the task page's rows. kWait is the longest any single qWaitFor wait may
// take, 120000 ms or two minutes.
constexpr int kWait = 120000;

// Runs the command through popen and reads its standard output in 4096-byte chunks until fread
// returns 0. A failed popen gives an empty string, and the command's exit status is dropped, so a
// failed command and one with no output look the same.
std::string Command(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, got);
    pclose(pipe);
    return output;
}

// md5sum of every file below the folder, by relative path.
std::map<std::string, std::string> Md5Sums(const std::string& folder)
{
    std::map<std::string, std::string> sums;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        const std::string line = Command("md5sum " + ShellQuoted(entry.path().string()));
        // md5sum prints 32 hex digits before the file name, so the first 32 characters are the
        // sum; keys are relative to the folder so two maps from the same tree compare equal.
        sums[std::filesystem::relative(entry.path(), folder).string()] = line.substr(0, 32);
    }
    return sums;
}

// The settings file as the defaults have it, but asking about taken names.
bool SeedSettingsAskingAboutNames(const std::string& dataFolder)
{
    std::string settings = ReadFile(QvPlatformResourcesFolder() + "/DefaultSettings.plist");
    const size_t key = settings.find("kResolveNamingConflictsKey");
    // The first "<true/>" after the key is taken as its value; if the key or that value is
    // missing, npos passes through and the function returns false without writing anything.
    const size_t value = key == std::string::npos ? key : settings.find("<true/>", key);
    if (value == std::string::npos)
        return false;
    // The 7 characters replaced are exactly "<true/>"; the result is written to the user settings
    // path inside the fresh data folder before the program starts and reads it.
    settings.replace(value, 7, "<false/>");
    std::filesystem::create_directories(dataFolder + "/Settings");
    WriteFile(dataFolder + "/Settings/MavrelUserSettings.plist", settings);
    return true;
}

InfoItem* RowWithKey(InfoStack* stack, const std::string& key)
{
    // A null stack gives null, and rows whose view has not been built (existingRowView null) are
    // skipped rather than forced into being.
    for (int index = 0; stack != nullptr && index < stack->infoSet()->numberOfRows(); ++index)
        if (InfoItem* item = stack->infoSet()->existingRowView(index); item != nullptr && item->rawName() == key)
            return item;
    return nullptr;
}

// Reads the "Data" string of row 0 in the stack's information array; no rows or a non-string value
// give an empty string. The stack must not be null.
std::string FirstPath(InfoStack* stack)
{
    const QvPlistArray* rows = stack->infoSet()->information().array();
    if (rows == nullptr || rows->empty())
        return {};
    const QvPlistValue data = rows->at(0).dictionary()->get("Data");
    return data.isString() ? *data.string() : std::string();
}

JobVC* ShownJobPage()
{
    QvSplitViewController* switcher = QvSplitViewController::shared();
    // Null when there is no split view yet or its main pane holds some other page, so wait loops
    // can poll this safely.
    return switcher != nullptr ? dynamic_cast<JobVC*>(switcher->mainPanePage()) : nullptr;
}

QString Text(const char* key)
{
    return QString::fromStdString(QvStringGetLocalizeNSString(key));
}

bool Shown(const QWidget* widget)
{
    // Visibility relative to the parent reflects whether the widget itself is hidden, whether or
    // not the window is on screen.
    return widget->isVisibleTo(widget->parentWidget());
}

// Selects how a test instance answers the naming question: by a choice on the question's form, or
// by cancelling the job from the row's context menu.
enum class Answer
{
    kRenameAll,
    kCancelOffload,
    kCancelledFromTheRow,
};

// DataHomeTest supplies the fresh application data folder; the parameter picks the Answer for each
// instance.
class JobListEndToEnd : public DataHomeTest, public ::testing::WithParamInterface<Answer>
{
};

TEST_P(JobListEndToEnd, ATakenNameIsAskedInTheRowAndNeverOverwritten)
{
    const Answer run = GetParam();
    ScopedTempDir work;
    GeneratedCard card;
    CardOptions cardOptions;
    cardOptions.specialItems = false;
    std::string message;
    ASSERT_TRUE(GenerateCard(work / "CARD", cardOptions, card, &message)) << message;
    // The destination already holds the card's folder name with the same file names, other bytes.
    const std::string destination = work / "SSD";
    const std::string taken = destination + "/CARD";
    for (const std::string& file : card.copiedFiles(false)) {
        std::filesystem::create_directories(std::filesystem::path(taken + "/" + file).parent_path());
        // A size per file name keeps the fakes of different lengths; for "DCIM/100/A001.MOV" (17
        // characters) this writes 100 + 17 * 37 = 729 random bytes.
        const size_t bytes = 100 + file.size() * 37;
        ASSERT_EQ(
            std::system(
                ("head -c " + std::to_string(bytes) + " /dev/urandom > " + ShellQuoted(taken + "/" + file)).c_str()),
            0);
    }
    // This snapshot is the reference for every later "never overwritten" check; an empty map would
    // make those checks meaningless, hence the assertion.
    const std::map<std::string, std::string> before = Md5Sums(taken);
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(SeedSettingsAskingAboutNames(applicationDataFolder()));

    RecordingPresenter dialogs;
    RecordingMenuPresenter menus;
    RecordingFilePanel panel;
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    ASSERT_TRUE(
        QTest::qWaitFor([] { return ShownJobPage() != nullptr && ShownJobPage()->isLoadedNewJobPage(); }, kWait));
    JobVC* page = ShownJobPage();
    JobList* list = JobList::shared();
    ASSERT_NE(list, nullptr);

    // Composed on the job page as a user does: the ID typed, the card added with the sources' add
    // button, the destination dropped onto its stack, Start pressed.
    InfoItem* jobID = RowWithKey(FormStackOf(page, "kJobFrameType"), "kJobIDKey");
    ASSERT_NE(jobID, nullptr);
    jobID->inputText()->selectAll();
    QTest::keyClick(jobID->inputText(), Qt::Key_Backspace);
    QTest::keyClicks(jobID->inputText(), QStringLiteral("Day 3 Unit B"));
    // The recording panel's answer is queued before the add button is clicked, because the click
    // opens the panel and takes the queued folders at once.
    panel.queueAnswer({card.root});
    QTest::mouseClick(FormStackOf(page, "kSourcesFrameType")->addButton(), Qt::LeftButton);
    DropPaths(FormStackOf(page, "kDestinationFrameType"), {destination});
    ASSERT_EQ(FirstPath(FormStackOf(page, "kSourcesFrameType")), card.root);
    ASSERT_EQ(FirstPath(FormStackOf(page, "kDestinationFrameType")), destination);
    QTest::mouseClick(static_cast<QWidget*>(QvMainPaneController::headerButton(page->actionButtonTwo())),
                      Qt::LeftButton);
    // The streamed dialog type is evaluated only on failure, so front() is reached only when at
    // least one dialog was recorded.
    ASSERT_EQ(dialogs.count(), 0u) << dialogs.dialogs().front().request.fType;

    // Within a tick the row shows the job ID.
    Interface* bridge = MavrelDelegate()->fInterface();
    ASSERT_EQ(bridge->getNumberOfJobs(), 1u);
    QvError error = 0;
    const std::string uuid =
        GetStringData(bridge->getMinimalJobDataForJobAt(0, &error), "kUUIDFrameType", "kUUIDKey", &error).value_or("");
    ASSERT_FALSE(uuid.empty());
    const QString job = QString::fromStdString(uuid);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->cellForJob(job) != nullptr; }, 2 * JobList::kUpdateIntervalMilliseconds));
    JobCell* row = list->cellForJob(job);
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("fID"))->text(), QStringLiteral("Day 3 Unit B"));

    // The question waits beside the row, which shows only the busy bar.
    const uint64_t askedBefore = OpenConflictQuestions::askedCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return OpenConflictQuestions::find(job) != nullptr; }, kWait));
    OpenConflictQuestion* question = OpenConflictQuestions::find(job);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->fPopover && question->fPopover->isShown(); }, kWait));
    EXPECT_EQ(question->fJobCell.data(), row);
    // Its button lies in the room the row keeps for it, inside the list.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The pop-over's rectangle and the row's are both mapped to global coordinates so the
            // two can be compared even though they have different parents.
            const QRect button(question->fPopover->mapToGlobal(QPoint(0, 0)), question->fPopover->size());
            return question->fPopover->isVisible() &&
                   QRect(row->mapToGlobal(QPoint(0, 0)), row->size()).contains(button);
        },
        kWait));
    EXPECT_TRUE(Shown(row->findChild<QProgressBar*>(QStringLiteral("fIndeterminateProgress"))));
    EXPECT_FALSE(Shown(row->findChild<QProgressBar*>(QStringLiteral("fProgress"))));
    EXPECT_FALSE(Shown(row->findChild<QProgressBar*>(QStringLiteral("fVerificationProgress"))));

    // Two seconds: the window keeps refreshing, the job keeps waiting.
    int beats = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&beats] { ++beats; });
    beat.start(50);
    const auto watchStart = std::chrono::steady_clock::now();
    // The wait loop keeps the event loop running for two seconds; with the 50 ms timer about 40
    // beats are expected, and at least 20 shows the window was not blocked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::chrono::steady_clock::now() - watchStart >= std::chrono::seconds(2); }, kWait));
    EXPECT_GE(beats, 20);
    EXPECT_TRUE(question->fPopover->isShown());
    EXPECT_EQ(Md5Sums(taken), before);
    // While the job waits, the destination may hold only the taken folder, so any other entry
    // fails the check.
    for (const auto& entry : std::filesystem::directory_iterator(destination))
        EXPECT_EQ(entry.path().string(), taken) << "nothing written beside the taken name while the job waits";

    // Stays empty in the row-cancel run, which never opens the form, so the later check for the
    // proposed name is skipped there.
    std::string proposed;
    if (run == Answer::kCancelledFromTheRow) {
        // One answer is queued for the single dialog the cancel menu item raises, whose type is
        // checked against 206.
        dialogs.queueAnswers({1});
        // A right click inside the row opens its context menu through the recording menu
        // presenter; trigger picks the item by its localized text.
        QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 20));
        ASSERT_TRUE(menus.trigger(Text("kCancelJob")));
        ASSERT_EQ(dialogs.count(), 1u);
        EXPECT_EQ(dialogs.dialogs()[0].request.fType, 206);
        const auto cancelled = std::chrono::steady_clock::now();
        ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->getNumberOfActiveJobs() == 0; }, kWait));
        // The cancel must reach the waiting job within five seconds of the answer.
        EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    } else {
        // The form shows the taken path and the proposed one.
        QTest::mouseClick(question->fWarningsVC->findChild<QPushButton*>(QStringLiteral("fButton")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return question->fPopover->contentViewController() == question->fPage.data(); }, kWait));
        NamingConflictVC* form = question->fPage;
        EXPECT_EQ(FirstPath(FormStackOf(form, "kNamingConflictFrameType")), taken);
        proposed = FirstPath(FormStackOf(form, "kNamingResolutionFrameType"));
        EXPECT_FALSE(proposed.empty());
        EXPECT_NE(proposed, taken);
        auto* choices = FormStackOf(form, "kConflictActionFrameType")->infoSet()->findChild<QvPopUpButton*>();
        ASSERT_NE(choices, nullptr);
        // Action 1 renames all and 2 cancels the offload; the pop-up's index is the action plus
        // one. The index is set and activated is emitted, as a user's pick would do, so listeners
        // of either signal see the choice.
        const int action = run == Answer::kRenameAll ? 1 : 2;
        choices->setCurrentIndex(action + 1);
        emit choices->activated(action + 1);
        QTest::mouseClick(static_cast<QWidget*>(QvMainPaneController::headerButton(form->actionButtonTwo())),
                          Qt::LeftButton);
    }

    // The job first has to stop being active; its row then has to reach a state where it can be
    // removed from the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge->getNumberOfActiveJobs() == 0; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            JobCell* ended = list->cellForJob(job);
            return ended != nullptr && ended->canBeRemovedFromJobList();
        },
        kWait));
    // The row is fetched again so the label checks below read the cell the list holds now.
    row = list->cellForJob(job);
    // The job's thread closes the question on its way out.
    EXPECT_TRUE(QTest::qWaitFor([] { return OpenConflictQuestions::count() == 0; }, kWait));
    EXPECT_EQ(Md5Sums(taken), before) << "what was there is never overwritten";
    char today[16];
    const std::time_t now = std::time(nullptr);
    // Today's local date as mm/dd/yyyy, 10 characters plus the terminator, well within the 16-byte
    // buffer.
    std::strftime(today, sizeof today, "%m/%d/%Y", std::localtime(&now));

    // Both cancel runs end here.
    if (run != Answer::kRenameAll) {
        // A cancel the user asked for reads as one, never as errors.
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text(), Text("kCancelled"));
        EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("fFullDescription"))->text(), Text("kCancelled"));
        if (!proposed.empty()) {
            EXPECT_FALSE(std::filesystem::exists(proposed)) << "nothing at the proposed name";
        }
        for (const auto& entry : std::filesystem::directory_iterator(destination))
            EXPECT_EQ(entry.path().string(), taken) << "nothing else written beside the taken name";
        return;
    }

    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("fBriefDescription"))->text(), Text("kJobPassed"));
    EXPECT_EQ(OpenConflictQuestions::askedCount() - askedBefore, 1u) << "one question for the whole job";
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("fTimeStatus"))->text().toStdString(), today);
    // diff -r exits 0 only when the trees match, ignoring .DS_Store and "._" metadata files.
    EXPECT_EQ(
        std::system(("diff -r -x .DS_Store -x '._*' " + ShellQuoted(card.root) + " " + ShellQuoted(proposed)).c_str()),
        0);
    // Every checksum of the archive's task record equals xxhsum of its copy.
    const std::string tasks = applicationDataFolder() + "/Archives/Jobs/" + uuid + "/Task.plist";
    // plistutil turns the task record into XML; the Python loop pairs, in each payload set, the
    // destination paths with their checksums and prints "checksum<TAB>path". zip stops at the
    // shorter list, and a missing list counts as empty.
    const std::string pairs = Command("plistutil -i " + ShellQuoted(tasks) +
                                      " -f xml -o - | python3 -c '"
                                      "import plistlib,sys\n"
                                      "for payloads in plistlib.loads(sys.stdin.buffer.read()).values():\n"
                                      "    found={p.get(\"Key\"):p.get(\"List\") for p in payloads}\n"
                                      "    for path,sum in zip(found.get(\"kJobTaskDestinationListKey\") or [],"
                                      " found.get(\"kJobTaskDestinationChecksumKey\") or []):\n"
                                      "        print(sum+\"\\t\"+path)'");
    size_t checked = 0;
    size_t start = 0;
    while (start < pairs.size()) {
        const size_t end = pairs.find('\n', start);
        const std::string line = pairs.substr(start, end - start);
        // The last line may have no newline; then end is npos, the substr takes the rest, and
        // start jumps to the end so the loop stops.
        start = end == std::string::npos ? pairs.size() : end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string stored = line.substr(0, tab);
        const std::string copy = line.substr(tab + 1);
        // Pairs with an empty stored checksum are skipped and not counted.
        if (stored.empty())
            continue;
        // Each copy must lie inside the renamed folder, not inside the taken one.
        EXPECT_EQ(copy.rfind(proposed + "/", 0), 0u) << copy;
        // xxhsum -H1 prints a 64-bit hash as 16 hex digits first; the stored value is lowered so a
        // difference in letter case does not fail the comparison.
        const std::string measured = Command("xxhsum -H1 " + ShellQuoted(copy)).substr(0, 16);
        EXPECT_EQ(QString::fromStdString(stored).toLower().toStdString(), measured) << copy;
        ++checked;
    }
    // Counting checked pairs against the card's copied files shows that every file had a stored
    // checksum and was measured.
    EXPECT_EQ(checked, card.copiedFiles(false).size());

    // The job list opened the task page by itself once the job had left preparing; every task
    // there reads verified.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return TaskVC::shared() != nullptr && TaskVC::shared()->jobUUID() == std::optional<std::string>(uuid); },
        kWait));
    TaskVC* tasksPage = TaskVC::shared();
    // The page reads the job's task count at its first tick.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return static_cast<size_t>(tasksPage->model()->rowCount()) >= card.copiedFiles(false).size(); }, kWait));
    const int count = tasksPage->model()->rowCount();
    for (int index = 0; index < count; ++index) {
        // Each row is scrolled into view before its box is read, and the wait asks for the box to
        // be filled with its label shown before the text is compared.
        tasksPage->findChild<QListView*>("fTableView")->scrollTo(tasksPage->model()->index(index));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const TaskBox* box = tasksPage->model()->box(index);
                return box != nullptr && box->filled() && box->labelShown();
            },
            kWait))
            << index;
        EXPECT_EQ(tasksPage->model()->box(index)->labelText(), Text("kVerified")) << index;
    }
}

// One instance runs per Answer; the lambda gives each a readable name, and the default branch
// covers kCancelledFromTheRow.
INSTANTIATE_TEST_SUITE_P(Answers, JobListEndToEnd,
                         ::testing::Values(Answer::kRenameAll, Answer::kCancelOffload, Answer::kCancelledFromTheRow),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                             switch (info.param) {
                             case Answer::kRenameAll:
                                 return std::string("RenameAll");
                             case Answer::kCancelOffload:
                                 return std::string("CancelTheOffload");
                             default:
                                 return std::string("CancelledFromTheRow");
                             }
                         });

} // namespace
