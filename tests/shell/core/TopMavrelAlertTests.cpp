// The program's alerts from job threads: queued and shown later, so no job, turn or queue waits for
// someone to close one; an alert still queued when the program quits is logged, not shown. What a
// stopped job left is asked about after the launch, in the same queue.

#include "ShellCoreRig.h"

#include "foundation/ShellServices.h"
#include "jobcenter/archive/JobRunRecord.h"
#include "jobcenter/archive/StoppedJobs.h"
#include "jobcenter/jobs/Job.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/core/GlobalQueues.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mavrel::test {
namespace {

constexpr QvAlertType kCleanUpAlert = 10;

class TopMavrelAlerts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fPrevious = QvMainThreadDispatcherInstall(fDispatcher);
        QvError code = -999;
        fRig = std::make_unique<ShellCoreRig>(&code);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        // Termination waits for the thread that shows the alerts.
        fRig->delegate().holdAlerts(false);
        fRig.reset();
        QvMainThreadDispatcherInstall(fPrevious);
    }

    // Pumps the main thread until `done` or a minute has passed; the last answer of `done`.
    bool pumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            fDispatcher->pump(16, std::chrono::milliseconds(20));
        return done();
    }

    std::shared_ptr<QvPumpedMainThreadDispatcher> fDispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<ShellCoreRig> fRig;
    ScopedTempDir fWork;
};

// One job at a time; the first passes with a warning (its drive gets no report folder) and its
// alert stays open. The second, queued behind it, runs to its end; the first has logged its end,
// announced it (before the alert came), is archived, and its thread has returned.
TEST_F(TopMavrelAlerts, AnOpenAlertHoldsNeitherItsJobNorTheQueue)
{
    Interface& bridge = fRig->bridge();
    ASSERT_EQ(fRig->useTextReports(), 0);
    const std::string first = fWork / "First drive";
    const std::string second = fWork / "Second drive";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    // A link to itself where the report folder goes: that folder cannot be made.
    ASSERT_EQ(::symlink("Warned_Reports", (first + "/Warned_Reports").c_str()), 0);
    WriteFile(fWork / "card 1/A001.bin", "first card");
    WriteFile(fWork / "card 2/A001.bin", "second card");

    RecordingDelegate& delegate = fRig->delegate();
    delegate.holdAlerts(true);
    ASSERT_EQ(bridge.createNewJob(MakeJobPacket("Warned", {fWork / "card 1"}, {first})), 0);
    ASSERT_EQ(bridge.createNewJob(MakeJobPacket("Queued", {fWork / "card 2"}, {second})), 0);
    ASSERT_TRUE(fRig->waitForUpCalls("alertFor", 1));
    ASSERT_TRUE(fRig->waitForUpCalls("notifyJobFinishedWith", 2)) << "the queued job did not end";

    const std::vector<RecordedUpCall> calls = delegate.calls();
    const auto alert =
        std::find_if(calls.begin(), calls.end(), [](const RecordedUpCall& call) { return call.name == "alertFor"; });
    ASSERT_EQ(alert->alertType, kCleanUpAlert);
    EXPECT_TRUE(alert->text.starts_with("Job 'Warned': Passed, but ")) << alert->text;
    const auto warnedEnd = std::find_if(calls.begin(), calls.end(), [](const RecordedUpCall& call) {
        return call.name == "notifyJobFinishedWith" && call.jobID == "Warned";
    });
    ASSERT_NE(warnedEnd, calls.end());
    EXPECT_LT(warnedEnd, alert) << "the job's end was announced after its alert";
    EXPECT_EQ(delegate.countOf("alertFor"), 1u) << "the queued job passed cleanly";

    const JobRef warned = JobCenter::shared()->getJobWith(warnedEnd->uuid.c_str(), nullptr);
    ASSERT_NE(warned, nullptr);
    EXPECT_EQ(warned->statusCode(), kQvStatusFinished);
    EXPECT_TRUE(pumpUntil([&] { return !warned->threadRunning(); })) << "the job's thread waits for its alert";
    EXPECT_EQ(bridge.getArchiveCount(), 2u);
    const std::string log = ReadFile(fRig->logPath());
    EXPECT_NE(log.find("(Job ID: Warned) Job finished"), std::string::npos) << log;
    EXPECT_NE(log.find("(Job ID: Queued) Waiting for turn"), std::string::npos) << log;
    EXPECT_NE(log.find("(Job ID: Queued) Job finished"), std::string::npos) << log;
    EXPECT_EQ(delegate.countOf("alertFor"), 1u);
}

// Alerts raised on a job's thread return at once, each shown in turn. When the program quits with
// one open and another queued, the queued one is logged instead of shown, and termination returns.
TEST_F(TopMavrelAlerts, AnAlertQueuedWhenTheProgramQuitsIsLoggedAndTerminationReturns)
{
    RecordingDelegate& delegate = fRig->delegate();
    delegate.holdAlerts(true);
    std::thread worker([] {
        const QvJobThreadScope jobThread;
        Alert(25, "first", 251);
        Alert(26, "second", 251);
    });
    worker.join(); // neither waited for its window
    ASSERT_TRUE(delegate.waitForCalls("alertFor", 1));
    EXPECT_EQ(delegate.callsNamed("alertFor")[0].text, "first");

    fRig->top().setQuitting();
    delegate.holdAlerts(false);
    ASSERT_TRUE(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(60)));
    EXPECT_EQ(delegate.countOf("alertFor"), 1u);
    const std::string log = ReadFile(fRig->logPath());
    EXPECT_NE(log.find("Alert of type 26, error 251"), std::string::npos) << log;
    fRig->terminate();
}

// A job stopped by a kill left its record and a whole copy under a hidden name. The next launch does
// not wait for the user: the question comes afterwards, off the main thread, in turn with the alerts,
// names the folder, and the user's "yes" removes the copy and the record.
TEST_F(TopMavrelAlerts, AJobThatStoppedIsAskedAboutOnceLaunchedWithoutHoldingTheLaunch)
{
    const std::string uuid = "0F0E0D0C-1111-4222-8333-444455556666";
    const std::string card = fWork / "D/CARD";
    const std::string copy = card + "/.A001.bin." + uuid + ".partial";
    WriteFile(copy, "whole copy");
    const std::string archive = fRig->top().archiveFolder(nullptr) + "/Jobs/" + uuid;
    std::filesystem::create_directories(archive);
    ASSERT_EQ(QvWriteJobRunRecord(archive,
                                  {uuid, "Stopped", {fWork / "card/CARD"}, {fWork / "D"}, {fWork / "D"}, {card}, true}),
              0);
    // The program starts again on that data folder.
    fRig.reset();
    QvError code = -999;
    fRig = std::make_unique<ShellCoreRig>(&code);
    ASSERT_EQ(code, 0);
    RecordingDelegate& delegate = fRig->delegate();
    delegate.holdAlerts(true);
    delegate.setPermissionAnswer(true);
    ASSERT_EQ(fRig->bridge().applicationDidFinishLaunching(), 0);
    ASSERT_TRUE(delegate.waitForCalls("askPermissionFor", 1)) << "the launch returned before the question";
    const RecordedUpCall asked = delegate.callsNamed("askPermissionFor")[0];
    EXPECT_EQ(asked.alertType, kQvQuestionRemoveStoppedJobCopies);
    EXPECT_FALSE(asked.onMainThread);
    EXPECT_NE(asked.text.find("1 (10.00 B) in '" + card + "'"), std::string::npos) << asked.text;
    EXPECT_TRUE(std::filesystem::exists(copy)) << "removed before the answer";

    delegate.holdAlerts(false);
    ASSERT_TRUE(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(60)));
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(archive));
}

} // namespace
} // namespace mavrel::test
