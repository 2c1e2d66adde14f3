// The program in-process: launch, the main window, quitting with and without a running job.

#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/support/JobPackets.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AppDelegate.h"
#include "shell/QvUpdateWindowController.h"
#include "shell/ShellLinks.h"
#include "shell/core/GlobalQueues.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "shell/core/TopMavrel.h"
#include "shell/core/UpdateCenter.h"
#include "support/FaultInjectingFileIO.h"
#include "support/RecordingSoundPlayer.h"
#include "support/SilentBus.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingPresenter.h"
#include "support/qt/Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QtDBus/QDBusConnection>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
using mavrel::test::ScopedRecordingSoundPlayer;
using mavrel::test::ScopedTempDir;
using mavrel::test::SilentBus;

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

namespace {

// A session bus (and in the second row a system bus too) that takes connections and never answers:
// the program still opens its window, runs a job to its end and quits. Desktop notifications and
// the screen-saver inhibition are given up with one log line each, and the bus is not tried again.
TEST_F(ProgramInProcess, ABusThatNeverAnswersHoldsNeitherTheStartNorAJob)
{
    for (const bool systemToo : {false, true}) {
        SCOPED_TRACE(systemToo ? "session and system bus" : "session bus");
        const size_t linesBefore = LogLines().size();
        SilentBus session(SilentBus::Behaviour::kNeverAccepts);
        SilentBus system(SilentBus::Behaviour::kNeverAccepts);
        ASSERT_TRUE(session.listening() && system.listening());
        mavrel::test::ScopedEnv sessionAddress("DBUS_SESSION_BUS_ADDRESS", session.address().c_str());
        std::optional<mavrel::test::ScopedEnv> systemAddress;
        if (systemToo)
            systemAddress.emplace("DBUS_SYSTEM_BUS_ADDRESS", system.address().c_str());
        ScopedRecordingSoundPlayer player;
        RecordingPresenter presenter;
        ScopedTempDir work;
        mavrel::test::WriteFile(work / "CARD/A001.mov", std::string(64 * 1024, 'm'));
        std::filesystem::create_directories(work / "SSD");

        ProgramHarness program;
        ASSERT_FALSE(program.startStatus().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
        EXPECT_TRUE(MavrelMainWindow()->isVisible());
        // Nor does Qt's own use of the session bus (a desktop's accessibility bridge) wait for it.
        EXPECT_FALSE(QDBusConnection::sessionBus().isConnected());
        Interface* bridge = MavrelDelegate()->fInterface();
        ASSERT_EQ(bridge->createNewJob(MakeJobPacket("Stuck Bus", {work / "CARD"}, {work / "SSD"})), 0);
        // The job's end is told by its sound, which needs no bus.
        QTRY_COMPARE_WITH_TIMEOUT(player->played().size(), size_t{1}, kWaitMilliseconds);
        EXPECT_EQ(player->played(), std::vector<std::string>{"complete"});
        EXPECT_EQ(mavrel::test::ReadFile(work / "SSD/CARD/A001.mov"), std::string(64 * 1024, 'm'));
        EXPECT_TRUE(MavrelRequestQuit(MavrelQuitRequest::kUser));
        program.shutdown();
        EXPECT_EQ(presenter.count(), 0u);

        std::vector<std::string> lines = LogLines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(linesBefore));
        const auto count = [&lines](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&text](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        const std::string silent = "the session bus at " + session.address() + " did not answer (";
        EXPECT_EQ(count("Desktop notifications are not available: " + silent), 1);
        EXPECT_EQ(count("Display sleep cannot be prevented: "), 1);
        EXPECT_EQ(count("Display sleep cannot be prevented: " + silent), 1);
        EXPECT_EQ(count("Job finished"), 1);
        EXPECT_NE(lines.back().find("========================="), std::string::npos);
    }
}

} // namespace

namespace {

constexpr const char* kStallFolderVariable = "MAVREL_TEST_STALL_FOLDER";

// A destination that stalls the copy past the bound of the quit's wait: the program names the job
// it leaves running in the log and ends at once with a status that is not 0, freeing nothing under
// the job's thread. Run in a child process (the process ends there); the child finds the folders
// of the parent through the environment.
TEST_F(ProgramInProcess, AQuitThatLeavesAJobRunningNamesItAndDoesNotExitWithZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::optional<ScopedTempDir> made;
    const char* given = std::getenv(kStallFolderVariable);
    if (given == nullptr) {
        made.emplace();
        setenv(kStallFolderVariable, made->path().c_str(), 1);
    }
    const std::string folder = given != nullptr ? given : made->path();
    const auto runAndQuit = [&folder] {
        mavrel::test::ScopedEnv data("XDG_DATA_HOME", (folder + "/data").c_str());
        mavrel::test::WriteFile(folder + "/CARD/A001.mov", std::string(256 * 1024, 'm'));
        std::filesystem::create_directories(folder + "/SSD");
        auto stalled = std::make_shared<std::atomic<bool>>(false);
        auto fileIO = std::make_shared<FaultInjectingFileIO>();
        IOFault stall;
        stall.operation = IOOperation::kWrite;
        stall.pattern = folder + "/SSD/*";
        stall.before = [stalled] {
            stalled->store(true);
            std::this_thread::sleep_for(std::chrono::seconds(60));
        };
        fileIO->addFault(stall);
        MavrelProgramOptions options;
        options.backEnd.jobCenter.jobEnvironment.fileIO = fileIO.get();
        options.backEnd.jobCenter.closeWaitSeconds = 1;
        ProgramHarness program(std::move(options));
        QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
        MavrelDelegate()->fInterface()->createNewJob(MakeJobPacket("Stalled", {folder + "/CARD"}, {folder + "/SSD"}));
        QTRY_VERIFY_WITH_TIMEOUT(stalled->load(), kWaitMilliseconds);
        MavrelRequestQuit(MavrelQuitRequest::kSignal);
        program.shutdown(); // ends the process when a thread was left running
        std::_Exit(0);
    };
    EXPECT_EXIT(runAndQuit(), ::testing::ExitedWithCode(kQvExitJobLeftRunning), "");
    unsetenv(kStallFolderVariable);

    const std::string log = ReadFile(folder + "/data/Mavrel/Logs/Mavrel.log");
    EXPECT_NE(log.find("Job (Stalled) was still running when the job center closed; it is left running"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Quitting Mavrel"), std::string::npos) << log;
}

} // namespace

namespace {

// The program's update center, made to check nothing by itself during the test.
UpdateCenter* QuietUpdateCenter()
{
    UpdateCenter* center = MavrelDelegate()->fInterface()->topMavrel()->updateCenter();
    if (center != nullptr)
        center->stopMonitor();
    return center;
}

enum class ModalLoop
{
    kFileChooser,
    kUpdateWindow,
    kDownloads, // the nested loop the update window runs while it downloads
};

enum class QuitKind
{
    kUser,
    kSignal,
    kSessionEnd, // the session manager's commit-data request
};

// Quit requests that arrive while a modal loop runs never run termination inside it: each waits
// until the loop has returned (a signal ends a dialog's loop first), then the program quits.
TEST_F(ProgramInProcess, QuitRequestsWaitForEveryModalLoop)
{
    for (const ModalLoop loop : {ModalLoop::kFileChooser, ModalLoop::kUpdateWindow, ModalLoop::kDownloads}) {
        for (const QuitKind kind : {QuitKind::kUser, QuitKind::kSignal, QuitKind::kSessionEnd}) {
            SCOPED_TRACE("loop " + std::to_string(static_cast<int>(loop)) + ", request " +
                         std::to_string(static_cast<int>(kind)));
            ProgramHarness program;
            ASSERT_FALSE(program.startStatus().has_value());
            QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
            UpdateCenter* center = QuietUpdateCenter();
            ASSERT_NE(center, nullptr);

            std::optional<bool> quittingInside;
            bool sessionMayEnd = false;
            QTimer::singleShot(0, [&] {
                switch (kind) {
                case QuitKind::kUser:
                    MavrelRequestQuit(MavrelQuitRequest::kUser);
                    break;
                case QuitKind::kSignal:
                    MavrelRequestQuit(MavrelQuitRequest::kSignal);
                    break;
                case QuitKind::kSessionEnd:
                    sessionMayEnd = MavrelCommitData();
                    break;
                }
                quittingInside = MavrelIsQuitting();
                // The user ends the loop (a signal has ended a dialog's already).
                if (loop == ModalLoop::kDownloads)
                    center->stopLoop();
                else if (QWidget* open = QApplication::activeModalWidget())
                    open->close();
            });
            switch (loop) {
            case ModalLoop::kFileChooser:
                MavrelDelegate()->askUserForPath(true, false, false);
                break;
            case ModalLoop::kUpdateWindow:
                EXPECT_EQ(MavrelDelegate()->showUpdateWindowWith(center), 0);
                break;
            case ModalLoop::kDownloads:
                center->runLoop();
                break;
            }
            ASSERT_TRUE(quittingInside.has_value()) << "the loop never ran";
            EXPECT_FALSE(*quittingInside) << "termination ran inside the loop";
            if (kind == QuitKind::kSessionEnd) {
                EXPECT_TRUE(sessionMayEnd) << "no job runs: the session may end";
            }
            QTRY_VERIFY_WITH_TIMEOUT(MavrelIsQuitting(), kWaitMilliseconds);
            EXPECT_EQ(MavrelTerminationResult(), std::optional<bool>(true));
            program.shutdown();
        }
    }
}

// Stands in for the job list: a job thread's naming question stays inside it until the quit
// releases it, and a moment longer (as the real list's thread finishes its pass). Its state lives
// apart from it, so the test can tell whether it was destroyed with a thread still inside.
struct QuestionState
{
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool released = false;
    bool destroyedWithAThreadInside = false;
};

class HeldJobList : public QObject, public QvJobListLink
{
public:
    HeldJobList(QObject* parent, std::shared_ptr<QuestionState> state) : QObject(parent), fState(std::move(state))
    {
        QvShellLinks::jobList().set(this, this);
    }
    ~HeldJobList() override
    {
        std::lock_guard lock(fState->mutex);
        fState->destroyedWithAThreadInside = fState->inside;
    }
    void updateList() override {}
    void updateListings(uint32_t) override {}
    void removeJobCell(const QString&) override {}
    void waitToOpenFirstJobCell() override {}
    QvPlistValue warnDuplicateFiles(const QString&, const QvPlistValue&, QvError* error) override
    {
        const std::shared_ptr<QuestionState> state = fState;
        {
            std::unique_lock lock(state->mutex);
            state->inside = true;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(60), [&state] { return state->released; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard lock(state->mutex);
        state->inside = false;
        *error = kQvNoAnswer;
        return {};
    }
    void releaseAllWaitingConflicts() override
    {
        std::lock_guard lock(fState->mutex);
        fState->released = true;
        fState->changed.notify_all();
    }

private:
    std::shared_ptr<QuestionState> fState;
};

// Quitting while a job thread is inside the job list's naming question: the list, which goes with
// the main window, is deleted only after the thread has left it.
TEST_F(ProgramInProcess, QuittingDeletesTheJobListOnlyOnceNoJobThreadIsInsideIt)
{
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
    auto state = std::make_shared<QuestionState>();
    new HeldJobList(MavrelMainWindow(), state); // deleted with the main window
    QvError error = kQvNoError;
    std::thread job([&error] { MavrelDelegate()->warnDuplicatesForJobWith("U-1", QvPlistValue(), &error); });
    QTRY_VERIFY_WITH_TIMEOUT(
        [&state] {
            std::lock_guard lock(state->mutex);
            return state->inside;
        }(),
        kWaitMilliseconds);
    EXPECT_TRUE(MavrelRequestQuit(MavrelQuitRequest::kSignal));
    job.join();
    EXPECT_EQ(error, kQvNoAnswer);
    EXPECT_EQ(MavrelMainWindow(), nullptr);
    std::lock_guard lock(state->mutex);
    EXPECT_FALSE(state->destroyedWithAThreadInside) << "the job list went with a job thread inside it";
    EXPECT_EQ(MavrelTerminationResult(), std::optional<bool>(true));
}

// Termination lets the back end's update center go; an update window still open holds it, so the
// window closes on a live center.
TEST_F(ProgramInProcess, AnOpenUpdateWindowHoldsItsUpdateCenterThroughTermination)
{
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
    UpdateCenter* center = QuietUpdateCenter();
    ASSERT_NE(center, nullptr);
    const std::weak_ptr<UpdateCenter> watched = center->weak_from_this();
    bool aliveAfterTermination = false;
    QvUpdateWindowController::ModalRunner previous = QvUpdateWindowController::setModalRunner([&](QDialog* window) {
        MavrelDelegate()->applicationWillTerminate();
        EXPECT_EQ(MavrelDelegate()->fInterface()->topMavrel()->updateCenter(), nullptr)
            << "the back end let the center go";
        aliveAfterTermination = !watched.expired();
        window->close(); // stops the center's download loop, if one ran
    });
    EXPECT_EQ(MavrelDelegate()->showUpdateWindowWith(center), 0);
    QvUpdateWindowController::setModalRunner(std::move(previous));
    EXPECT_TRUE(aliveAfterTermination);
    program.shutdown();
    EXPECT_TRUE(watched.expired()) << "the delegate let it go with itself";
}

} // namespace
