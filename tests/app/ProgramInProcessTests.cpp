// The program in-process: launch, the main window, quitting with and without a running job.

#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AppDelegate.h"
#include "shell/core/GlobalQueues.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "support/FaultInjectingFileIO.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingPresenter.h"
#include "support/qt/Screenshots.h"

#include <QDialog>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using mavrel::test::DataHomeTest;
using mavrel::test::FaultInjectingFileIO;
using mavrel::test::IOFault;
using mavrel::test::IOOperation;
using mavrel::test::MakeJobPacket;
using mavrel::test::PresentedDialog;
using mavrel::test::ProgramHarness;
using mavrel::test::ReadFile;
using mavrel::test::RecordingPresenter;
using mavrel::test::ScopedTempDir;

namespace {

constexpr int kWaitMilliseconds = 60000;

std::vector<std::string> LogLines()
{
    std::vector<std::string> lines;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string path = std::string(dataHome != nullptr ? dataHome : "") + "/Mavrel/Logs/Mavrel.log";
    if (!std::filesystem::exists(path))
        return lines;
    std::string text = ReadFile(path);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Index of the first log line containing the text; -1 when none does.
long FirstLineWith(const std::vector<std::string>& lines, const std::string& text)
{
    for (size_t index = 0; index < lines.size(); ++index)
        if (lines[index].find(text) != std::string::npos)
            return static_cast<long>(index);
    return -1;
}

class ProgramInProcess : public DataHomeTest
{
protected:
    void TearDown() override { QvNotificationCenter::defaultCenter().removeObserver(&fObserver); }
    QObject fObserver;
};

TEST_F(ProgramInProcess, LaunchShowsTheMainWindowOpensTheNewJobPageOnceAndQuitsWithoutAsking)
{
    RecordingPresenter presenter;
    int openJobNotices = 0;
    QvNotificationCenter::defaultCenter().addObserver(&fObserver, QvNotifications::Internal::Name::kOpenJob,
                                                      [&openJobNotices](const QvNotification&) { ++openJobNotices; });
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());

    QWidget* window = MavrelMainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("MainWindow"));
    EXPECT_TRUE(window->isVisible());
    auto* split = qobject_cast<QSplitter*>(qobject_cast<QMainWindow*>(window)->centralWidget());
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->count(), 2);
    EXPECT_FALSE(QvShellStateShared().fAppFinishedLoading) << "launching finishes in the event loop";

    QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
    QCoreApplication::processEvents();
    EXPECT_EQ(openJobNotices, 1);
    EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kNewJobPage);
    const std::vector<std::string> started = LogLines();
    EXPECT_EQ(std::count_if(started.begin(), started.end(),
                            [](const std::string& line) { return line.find("Starting Mavrel") != std::string::npos; }),
              1);

    // Closing the main window is the user's quit: no job runs, so nothing is asked.
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(MavrelIsQuitting(), kWaitMilliseconds);
    EXPECT_EQ(presenter.count(), 0u);
    EXPECT_EQ(MavrelTerminationResult(), std::optional<bool>(true));
    EXPECT_EQ(MavrelMainWindow(), nullptr) << "termination deletes the main window";
    EXPECT_FALSE(MavrelRequestQuit(MavrelQuitRequest::kSignal)) << "a second request while quitting is ignored";
    program.shutdown();
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("Quitting Mavrel"), std::string::npos);
    EXPECT_NE(lines.back().find("========================="), std::string::npos);
}

// Holds every source read until a job has been cancelled, so the quit meets a job that is surely
// still copying.
struct ReadGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool readStarted = false;
    bool cancelled = false;
    // Every status seen, by job UUID. A job's own thread and the quit's cancel report at once, so an
    // earlier status may arrive after the cancel: the set, not the last arrival, tells the end.
    std::map<std::string, std::set<QvStatus>> statuses;

    void waitForCancel()
    {
        std::unique_lock lock(mutex);
        readStarted = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(60), [this] { return cancelled; });
    }
    void observe(const std::string& uuid, QvStatus status)
    {
        std::lock_guard lock(mutex);
        statuses[uuid].insert(status);
        if (status == kQvStatusCancelled)
            cancelled = true;
        changed.notify_all();
    }
    bool started()
    {
        std::lock_guard lock(mutex);
        return readStarted;
    }
    std::map<std::string, std::set<QvStatus>> seen()
    {
        std::lock_guard lock(mutex);
        return statuses;
    }
};

// One job copying; then one copying and one waiting for its turn (or copying beside it).
TEST_F(ProgramInProcess, QuitWithRunningJobsAsksCancelKeepsThemAndQuitCancelsAndJoinsThem)
{
    for (const uint32_t jobCount : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(jobCount) + " job(s)");
        const size_t logLinesBefore = LogLines().size();
        ScopedTempDir work;
        mavrel::test::WriteFile(work / "CARD/A001.mov", std::string(256 * 1024, 'm'));
        std::filesystem::create_directories(work / "SSD");

        auto gate = std::make_shared<ReadGate>();
        auto fileIO = std::make_shared<FaultInjectingFileIO>();
        IOFault hold;
        hold.operation = IOOperation::kRead;
        hold.pattern = "*/CARD/A001.mov";
        hold.count = 0; // every read of the clip
        hold.before = [gate] { gate->waitForCancel(); };
        fileIO->addFault(hold);

        MavrelProgramOptions options;
        options.backEnd.jobCenter.jobEnvironment.fileIO = fileIO.get();
        RecordingPresenter presenter;
        presenter.queueAnswers({2, 1}); // "Cancel", then "kQuit"
        ProgramHarness program(std::move(options));
        ASSERT_FALSE(program.startStatus().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
        JobCenter::shared()->setStatusObserver(
            [gate](const JobRef& job, QvStatus status) { gate->observe(job->jobUUID(), status); });

        Interface* bridge = MavrelDelegate()->fInterface();
        ASSERT_EQ(bridge->createNewJob(MakeJobPacket("Card Q", {work / "CARD"}, {work / "SSD"})), 0);
        QTRY_VERIFY_WITH_TIMEOUT(gate->started(), kWaitMilliseconds);
        if (jobCount == 2) {
            ASSERT_EQ(bridge->createNewJob(MakeJobPacket("Card R", {work / "CARD"}, {work / "SSD"})), 0);
        }
        ASSERT_EQ(bridge->getNumberOfActiveJobs(), jobCount);

        // The user's quit: the question names the count; "Cancel" keeps everything running.
        EXPECT_FALSE(MavrelRequestQuit(MavrelQuitRequest::kUser));
        ASSERT_EQ(presenter.count(), 1u);
        const PresentedDialog& question = presenter.dialogs()[0];
        EXPECT_EQ(question.request.fType, 205);
        ASSERT_TRUE(question.request.fPrompt.has_value());
        EXPECT_NE(question.request.fPrompt->find(std::to_string(jobCount)), std::string::npos)
            << *question.request.fPrompt;
        EXPECT_FALSE(MavrelIsQuitting());
        EXPECT_EQ(bridge->getNumberOfActiveJobs(), jobCount);
        EXPECT_TRUE(MavrelMainWindow()->isVisible());

        // "kQuit": the jobs are cancelled and their threads joined before the closing lines.
        EXPECT_TRUE(MavrelRequestQuit(MavrelQuitRequest::kUser));
        ASSERT_EQ(presenter.count(), 2u);
        EXPECT_EQ(MavrelTerminationResult(), std::optional<bool>(true)) << "every job thread returned";
        // A cancel is final (nothing overwrites it), so a job that was cancelled and never
        // finished or errored ended cancelled.
        const std::map<std::string, std::set<QvStatus>> statuses = gate->seen();
        ASSERT_EQ(statuses.size(), jobCount);
        for (const auto& [uuid, seen] : statuses) {
            EXPECT_TRUE(seen.contains(kQvStatusCancelled)) << uuid;
            EXPECT_FALSE(seen.contains(kQvStatusFinished) || seen.contains(kQvStatusErrored)) << uuid;
        }
        program.shutdown();

        std::vector<std::string> lines = LogLines();
        ASSERT_GT(lines.size(), logLinesBefore);
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(logLinesBefore));
        const long cancelled = FirstLineWith(lines, "Job Cancelled");
        const long quitting = FirstLineWith(lines, "Quitting Mavrel");
        ASSERT_GE(cancelled, 0);
        ASSERT_GE(quitting, 0);
        EXPECT_LT(cancelled, quitting);
        EXPECT_NE(lines.back().find("========================="), std::string::npos);
    }
}

TEST_F(ProgramInProcess, QuittingLetsABackgroundRequestFinishInTheJobCenterBeforeClosingIt)
{
    // A source size count (or a report export) works in the job center on a background thread;
    // quitting while it runs must not take the center away under it.
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    JobCenter* center = JobCenter::shared();
    ASSERT_NE(center, nullptr);
    std::atomic<bool> started{false};
    std::atomic<bool> quitting{false};
    std::atomic<JobCenter*> seenAfterQuitStarted{nullptr};
    std::atomic<int> hopsRun{0};
    ASSERT_TRUE(QvGlobalQueues::shared().dispatchAsync(QvQueuePriority::kBackground, [&] {
        started = true;
        while (!quitting.load())
            std::this_thread::yield();
        // Leaves the quitting thread every chance to close the center now, if it were to.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        seenAfterQuitStarted = JobCenter::shared();
        center->getArchiveListCount();
        // A request may wait for the main thread, as a report export's result dialog does.
        SafeSyncDispatchOnMain([&] { ++hopsRun; });
    }));
    QTRY_VERIFY_WITH_TIMEOUT(started.load(), kWaitMilliseconds);
    quitting = true;
    program.shutdown();
    EXPECT_EQ(seenAfterQuitStarted.load(), center);
    EXPECT_EQ(hopsRun.load(), 1);
    EXPECT_EQ(QvGlobalQueues::shared().running(), 0u);
    EXPECT_EQ(JobCenter::shared(), nullptr);
}

TEST_F(ProgramInProcess, MainWindowScreenshotsLightAndDark)
{
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
    const std::vector<std::string> files = mavrel::test::SaveScreenshots(MavrelMainWindow(), "app", "MainWindow");
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files)
        EXPECT_GT(std::filesystem::file_size(file), 0u) << file;
}

} // namespace

namespace {

// A quit request that arrives while a dialog is open: a signal ends the dialog (answered 0) and then
// quits; the user's request waits until the dialog has closed.
TEST_F(ProgramInProcess, QuitRequestsDuringADialog)
{
    for (const MavrelQuitRequest request : {MavrelQuitRequest::kSignal, MavrelQuitRequest::kUser}) {
        const bool signal = request == MavrelQuitRequest::kSignal;
        SCOPED_TRACE(signal ? "signal" : "user");
        RecordingPresenter presenter;
        presenter.setRealDialogs(true);
        bool quittingWhileOpen = true;
        presenter.setWhileOpen([&](const PresentedDialog&) {
            QTimer::singleShot(0, [&] {
                MavrelRequestQuit(request);
                quittingWhileOpen = MavrelIsQuitting();
                // The user's request leaves the dialog open: the user answers it.
                if (!signal && presenter.currentDialog() != nullptr)
                    presenter.currentDialog()->done(1);
            });
        });
        ProgramHarness program;
        ASSERT_FALSE(program.startStatus().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);

        MavrelDelegate()->alert(10, std::string("A dialog is open"), 3);
        ASSERT_EQ(presenter.count(), 1u);
        EXPECT_EQ(presenter.dialogs()[0].answer, signal ? 0 : 1);
        EXPECT_FALSE(quittingWhileOpen) << "no termination while a dialog is open";
        QTRY_VERIFY_WITH_TIMEOUT(MavrelIsQuitting(), kWaitMilliseconds);
        EXPECT_EQ(MavrelTerminationResult(), std::optional<bool>(true));
        program.shutdown();
    }
}

} // namespace
