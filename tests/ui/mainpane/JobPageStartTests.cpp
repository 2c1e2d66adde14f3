// Starting a job from the job page in the running program: each check's alert, the back end's
// refusals shown once, the options on screen travelling with the start, and what follows a start.

#include "ForwardingRequests.h"
#include "MainPaneRig.h"

#include "foundation/LogFile.h"
#include "foundation/QvError.h"
#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "support/OffloadChecks.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/MainPaneRegistrations.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// How long a test waits for a job to end.
constexpr int kJobWait = 60000;

constexpr int kWait = 60000;

struct StartCase
{
    const char* name;
    std::string jobID;
    bool withSource;
    bool withDestination;
    bool destinationGoneBeforeStart;
    std::vector<int> dialogs;
    QvError lastCode; // the code shown with the last dialog
    bool jobMade;
};

class JobPageStart : public MainPaneRig, public ::testing::WithParamInterface<StartCase>
{
protected:
    void SetUp() override
    {
        MainPaneRig::SetUp();
        WriteFile(fWork / "CARD/A001.mov", std::string(1024, 'a'));
        std::filesystem::create_directories(fWork / "SSD");
    }
    std::string logText() const
    {
        LogFile::Flush();
        return ReadFile(applicationDataFolder() + "/Logs/Mavrel.log");
    }
};

TEST_P(JobPageStart, StartShowsWhyNotOrHandsTheJobToTheBackEnd)
{
    const StartCase& test = GetParam();
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    typeJobID(page, QString::fromStdString(test.jobID));
    if (test.withSource)
        addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD"});
    if (test.withDestination)
        addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
    if (test.destinationGoneBeforeStart)
        std::filesystem::remove_all(fWork / "SSD");
    const size_t dialogsBefore = fPresenter.count();

    pressActionTwo(page);

    std::vector<int> shown = dialogTypes();
    shown.erase(shown.begin(), shown.begin() + static_cast<long>(dialogsBefore));
    ASSERT_EQ(shown, test.dialogs);
    if (!test.dialogs.empty()) {
        EXPECT_EQ(fPresenter.dialogs().back().request.fCode, test.lastCode);
    }
    EXPECT_EQ(jobCount(), test.jobMade ? 1u : 0u);
    if (test.lastCode != 0) {
        EXPECT_NE(logText().find("Offload launch attempt error: " + std::to_string(test.lastCode)), std::string::npos);
    }
    if (test.jobMade) {
        QvError error = 0;
        const QvPlistValue job = bridge().getAllJobData(newestJobUUID(), &error);
        // The ID is handed over as typed; the back end makes its own safe names from it.
        EXPECT_EQ(GetStringData(job, "kJobIDFrameType", "kJobIDKey", &error), test.jobID);
    } else {
        EXPECT_EQ(shownJobPage(), page) << "a refused start leaves the page as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JobPageStart,
    ::testing::Values(StartCase{"EmptyID", "", true, true, false, {0}, 0, false},
                      StartCase{"NoSources", "A001", false, true, false, {1}, 0, false},
                      StartCase{"NoDestinations", "A001", true, false, false, {2}, 0, false},
                      // The back end refuses an ID over 200 bytes: "Start" says so.
                      StartCase{"IDOver200Bytes", std::string(300, 'x'), true, true, false, {-1}, 2901, false},
                      // The back end has shown its own alert (34) and answers 250: nothing more.
                      StartCase{"DestinationGone", "A001", true, true, true, {34}, 250, false},
                      StartCase{"IDWithPathCharacters", "a/../%\"b'", true, true, false, {}, 0, true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

class JobPageStarted : public JobPageStart
{
};

using JobPageStartRefused = JobPageStart;

// Two destination rows that are one folder, the second through a symbolic link that the page's
// same-path rule cannot see: "Start" shows the back end's alert naming both rows (19, code 250),
// no job is made and nothing is written anywhere.
TEST_F(JobPageStartRefused, TwoDestinationRowsThatAreOneFolderAreRefusedAndNothingIsWritten)
{
    const std::string link = fWork / "SSD link";
    ASSERT_EQ(::symlink((fWork / "SSD").c_str(), link.c_str()), 0);
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    typeJobID(page, QStringLiteral("A001"));
    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {link});
    ASSERT_EQ(paths(FormStackOf(page, "kDestinationFrameType")), (std::vector<std::string>{fWork / "SSD", link}));
    const std::string before = *RunShell("find " + ShellQuoted(fWork.path()) + " | sort");
    const size_t dialogsBefore = fPresenter.count();

    pressActionTwo(page);

    ASSERT_EQ(fPresenter.count(), dialogsBefore + 1);
    const QvDialogRequest& shown = fPresenter.dialogs().back().request;
    EXPECT_EQ(dialogTypes().back(), 19);
    EXPECT_EQ(shown.fCode, 250);
    EXPECT_EQ(shown.fPrompt.value_or(""), "The destinations '" + fWork / "SSD" + "' and '" + link +
                                              "' are the same folder: it would receive one copy, not two. Remove one "
                                              "of them.");
    EXPECT_EQ(jobCount(), 0u);
    EXPECT_EQ(shownJobPage(), page) << "a refused start leaves the page as it was";
    EXPECT_EQ(*RunShell("find " + ShellQuoted(fWork.path()) + " | sort"), before) << "something was written";
}

// A job ID pasted with a TAB in it: "Start" says in words why the ID cannot be used (2909), the
// log names the ID with the TAB as its code, and no job is made.
TEST_F(JobPageStartRefused, AJobIDWithAControlCharacterIsRefusedInWords)
{
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    InfoItem* id = row(FormStackOf(page, "kJobFrameType"), "kJobIDKey");
    ASSERT_NE(id, nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("Day 1\tA"));
    id->inputText()->setFocus();
    QTest::keyClick(id->inputText(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(id->inputText()->text(), QStringLiteral("Day 1\tA"));
    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
    const size_t dialogsBefore = fPresenter.count();

    pressActionTwo(page);

    ASSERT_EQ(fPresenter.count(), dialogsBefore + 1);
    EXPECT_EQ(dialogTypes().back(), 39);
    const QvDialogRequest& shown = fPresenter.dialogs().back().request;
    EXPECT_EQ(shown.fCode, 2909);
    EXPECT_EQ(shown.fPrompt.value_or(""), "What failed: the job ID holds ⟨U+0009⟩, a TAB; type it without it.");
    EXPECT_EQ(jobCount(), 0u);
    EXPECT_EQ(shownJobPage(), page) << "a refused start leaves the page as it was";
    EXPECT_NE(logText().find("The job ID 'Day 1⟨U+0009⟩A' was refused: it holds ⟨U+0009⟩, a TAB (2909)"),
              std::string::npos);
}

// The options of the stored template as a frame dictionary, with one option changed.
QvPlistValue TemplateWith(Interface& bridge, const std::string& key, int64_t value)
{
    QvError error = 0;
    const QvPlistValue stored = bridge.getNewJobTemplate(&error);
    QvPlistValue frame = stored.dictionary()->get("kChecksumsAndReportsFrameType").deepCopy();
    for (size_t index = 0; index < frame.array()->size(); ++index) {
        QvPlistDictionary* payload = frame.array()->at(index).dictionary();
        if (payload->get("Key").string() != nullptr && *payload->get("Key").string() == key)
            payload->set("Data", QvPlistValue::MakeInteger(value));
    }
    QvPlistValue frames = QvPlistValue::MakeDictionary();
    frames.dictionary()->set("kChecksumsAndReportsFrameType", frame);
    return frames;
}

// A job page that keeps what it hands to the back end.
class RecordingJobPage : public JobVC
{
public:
    using JobVC::JobVC;
    QvError sendNewJob(const QvPlistValue& job) override
    {
        fSent.push_back(job.deepCopy());
        return JobVC::sendNewJob(job);
    }
    std::vector<QvPlistValue> fSent;
};

// Every "Key" of a frame dictionary's payloads and every other key they carry.
std::set<std::string> PayloadKeys(const QvPlistValue& frames)
{
    std::set<std::string> keys;
    for (const auto& [frame, payloads] : *frames.dictionary())
        for (size_t index = 0; index < payloads.array()->size(); ++index)
            for (const auto& [key, value] : *payloads.array()->at(index).dictionary())
                keys.insert(key);
    return keys;
}

TEST_F(JobPageStarted, TheJobRunsWithTheOptionsOnScreenAndAFreshPageFollows)
{
    QvShellRegistry::shared().registerFactory(QStringLiteral("JobPage"), [](QWidget* parent) -> QWidget* {
        auto* page = new RecordingJobPage(parent);
        page->viewDidLoad();
        return page;
    });
    open(MainPanePages::kNewJobPage);
    const QPointer<RecordingJobPage> page = dynamic_cast<RecordingJobPage*>(shownJobPage());
    ASSERT_FALSE(page.isNull());
    typeJobID(page, QStringLiteral("A001"));
    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
    choose(page, "kChecksumTypeKey", 1); // MD5
    EXPECT_EQ(storedOption("kChecksumTypeKey"), 1);
    // The stored template changes behind the page, as when the page's own write had failed.
    ASSERT_EQ(bridge().writeTemplateData(TemplateWith(bridge(), "kChecksumTypeKey", 2)), 0);
    ASSERT_EQ(storedOption("kChecksumTypeKey"), 2);

    pressActionTwo(page);

    EXPECT_TRUE(fPresenter.dialogs().empty());
    ASSERT_EQ(jobCount(), 1u);
    // Exactly the three frames, without the interface's row identities.
    ASSERT_EQ(page->fSent.size(), 1u);
    std::set<std::string> frames;
    for (const auto& [frame, payloads] : *page->fSent[0].dictionary())
        frames.insert(frame);
    EXPECT_EQ(frames, (std::set<std::string>{"kJobFrameType", "kSourcesFrameType", "kDestinationFrameType"}));
    EXPECT_EQ(PayloadKeys(page->fSent[0]).count("kUUIDKey"), 0u);
    QvError error = 0;
    const QvPlistValue job = bridge().getAllJobData(newestJobUUID(), &error);
    EXPECT_EQ(GetStringData(job, "kJobIDFrameType", "kJobIDKey", &error), "A001");
    EXPECT_EQ(GetStringData(job, "kSourcesFrameType", kDefaultFileSystemKey, &error), fWork / "CARD");
    EXPECT_EQ(GetStringData(job, "kDestinationFrameType", kDefaultFileSystemKey, &error), fWork / "SSD");
    EXPECT_EQ(GetIntData(job, "kChecksumsAndReportsFrameType", "kChecksumTypeKey", &error), 1)
        << "the job runs with the checksum type on screen";
    EXPECT_EQ(storedOption("kChecksumTypeKey"), 1);

    // The started page is kept; a fresh, empty new-job page is shown; the job list opens the new
    // job's page once its row has loaded.
    JobVC* fresh = shownJobPage();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, page.data());
    EXPECT_TRUE(fresh->isLoadedNewJobPage());
    EXPECT_TRUE(row(FormStackOf(fresh, "kJobFrameType"), "kJobIDKey")->inputText()->text().isEmpty());
    EXPECT_TRUE(paths(FormStackOf(fresh, "kSourcesFrameType")).empty());
    EXPECT_EQ(switcher().cachedNewJobView(), page.data());
    EXPECT_EQ(fJobList->fCalls, (std::vector<std::string>{"updateList", "waitToOpenFirstJobCell"}));
    QvRegisterMainPaneFactories(QvShellRegistry::shared());
}

TEST_F(JobPageStarted, AnOptionsWriteThatFailsAtTheStartStopsItWithTheStandardAlert)
{
    JobVC* page = shownJobPage();
    ForwardingRequests requests(bridge());
    page->setRequests(&requests);
    typeJobID(page, QStringLiteral("A001"));
    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
    requests.fWriteTemplateFailure = 15;

    pressActionTwo(page);

    ASSERT_EQ(dialogTypes(), std::vector<int>{-1});
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 15);
    EXPECT_EQ(requests.countOf("writeTemplateData"), 1u);
    EXPECT_EQ(jobCount(), 0u);
    EXPECT_EQ(shownJobPage(), page);
}

TEST_F(JobPageStarted, TypedOptionsAreNeverLostAtStartOrAtQuit)
{
    JobVC* page = shownJobPage();
    ForwardingRequests requests(bridge());
    page->setRequests(&requests);
    typeJobID(page, QStringLiteral("A001"));
    addWithButton(FormStackOf(page, "kSourcesFrameType"), {fWork / "CARD"});
    addWithButton(FormStackOf(page, "kDestinationFrameType"), {fWork / "SSD"});
    QTest::keyClicks(row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kReportNotesKey")->inputText(),
                     QStringLiteral("Typed just before Start"));

    pressActionTwo(page);

    ASSERT_EQ(jobCount(), 1u);
    QvError error = 0;
    const QvPlistValue job = bridge().getAllJobData(newestJobUUID(), &error);
    EXPECT_EQ(GetStringData(job, "kChecksumsAndReportsFrameType", "kReportNotesKey", &error),
              "Typed just before Start");
    QTest::qWait(2 * JobVC::kOptionsWritePause);
    EXPECT_EQ(requests.countOf("writeTemplateData"), 1u) << "the start's write took what was typed";

    // Typed on the fresh page, then the program quits before the pause.
    JobVC* fresh = shownJobPage();
    ASSERT_NE(fresh, nullptr);
    QLineEdit* notes = row(FormStackOf(fresh, "kChecksumsAndReportsFrameType"), "kReportNotesKey")->inputText();
    QTest::keyClick(notes, Qt::Key_End);
    QTest::keyClicks(notes, QStringLiteral(" and at the end"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return bridge().getNumberOfActiveJobs() == 0; }, kJobWait));
    fProgram->shutdown();
    EXPECT_EQ(storedText("kReportNotesKey"), "Typed just before Start and at the end");
}

TEST_F(JobPageStarted, AnExistingJobsPageNeverStartsItAgain)
{
    const std::string uuid = makeJob("Done", {fWork / "CARD"}, {fWork / "SSD"}, true);
    ASSERT_FALSE(uuid.empty());
    open(MainPanePages::kOnGoingJobs, uuid);
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->showsExistingJob());
    const std::string before = templateText();

    page->gatherData();

    ASSERT_EQ(dialogTypes(), std::vector<int>{-1});
    EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 2132);
    EXPECT_EQ(jobCount(), 1u);
    EXPECT_EQ(templateText(), before);
}

} // namespace
