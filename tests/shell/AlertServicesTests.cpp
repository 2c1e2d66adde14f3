// The delegate's alerts, questions, error-and-quit status and page opening, over the program's Qt
// dispatcher and a recording presenter.

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "shell/AppDelegate.h"
#include "shell/ModalRun.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/core/ShellState.h"
#include "support/TestSupport.h"
#include "support/qt/RecordingPresenter.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using mavrel::test::PresentedDialog;
using mavrel::test::ReadFile;
using mavrel::test::RecordingPresenter;
using mavrel::test::ScopedEnv;
using mavrel::test::ScopedTempDir;

namespace {

// An upper bound for the QTRY waits, long enough for a slow machine; each wait ends as soon as its
// condition holds.
constexpr int kWaitMilliseconds = 60000;

// Each test gets its own Qt dispatcher, installed before the delegate is made, and shared shell
// state that is reset, so no page or job is left over from another test.
class AlertServices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Installing returns the dispatcher it replaced, and TearDown puts that one back.
        fPrevious = QvMainThreadDispatcherInstall(fDispatcher);
        QvShellStateShared().reset();
        fDelegate = std::make_unique<AppDelegate>();
    }
    // The delegate goes first, while its dispatcher is still installed. Removing the observer last
    // keeps notices posted in later tests from reaching lambdas that capture a finished test's
    // locals.
    void TearDown() override
    {
        fDelegate.reset();
        QvSetDialogsSuppressed(false);
        fDispatcher->stop();
        QvMainThreadDispatcherInstall(fPrevious);
        QvNotificationCenter::defaultCenter().removeObserver(&fObserver);
    }

    // The path is built from XDG_DATA_HOME; when that is unset it starts at "/Mavrel".
    static std::string logText()
    {
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        return ReadFile(std::string(dataHome != nullptr ? dataHome : "") + "/Mavrel/Logs/Mavrel.log");
    }

    // Created with the fixture, so it exists before SetUp installs it.
    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<AppDelegate> fDelegate;
    // The owner under which the page test registers its observers, and the key by which TearDown
    // removes them.
    QObject fObserver;
};

TEST_F(AlertServices, AlertOnTheMainThreadRunsInPlace)
{
    RecordingPresenter presenter;
    // On the main thread the dialog is shown inside the call itself, with no event loop running.
    fDelegate->alert(10, std::string("The copy failed"), 5);
    ASSERT_EQ(presenter.count(), 1u) << "shown before alert returned, without the event loop";
    const PresentedDialog& dialog = presenter.dialogs()[0];
    EXPECT_EQ(dialog.request.fType, 10);
    EXPECT_EQ(dialog.request.fPrompt, std::optional<std::string>("The copy failed"));
    EXPECT_EQ(dialog.request.fCode, 5);
    EXPECT_EQ(dialog.thread, std::this_thread::get_id());
}

TEST_F(AlertServices, WorkerAlertWaitsUntilItsDialogClosesAndASecondWaitsItsTurnBehindIt)
{
    RecordingPresenter presenter;
    std::atomic<bool> firstReturned{false};
    std::atomic<bool> secondReturned{false};
    // For each dialog, whether its worker's alert had already returned while that dialog was open.
    // Two false values show that each alert blocked until its own dialog closed.
    std::vector<bool> returnedWhenOpen;
    std::thread second;
    // The second worker is started from inside the first dialog, so its alert arrives while a
    // dialog is already showing.
    presenter.setWhileOpen([&](const PresentedDialog& dialog) {
        const bool isFirst = dialog.request.fPrompt == std::optional<std::string>("first");
        returnedWhenOpen.push_back(isFirst ? firstReturned.load() : secondReturned.load());
        // The second worker raises its alert while the first dialog is open.
        if (isFirst)
            second = std::thread([&] {
                fDelegate->alert(26, std::string("second"), 251);
                secondReturned = true;
            });
    });
    // The first dialog stays open until the second worker's alert waits its turn behind it.
    bool queuedBehind = false;
    // Keeps the first dialog open until some alert is waiting and the second worker has not
    // returned. The result is kept so the test can check that this state was actually reached.
    presenter.holdFirstUntil([&] {
        queuedBehind = TopMavrel::sharedInstance()->alertsWaiting() > 0 && !secondReturned.load();
        return queuedBehind;
    });

    std::thread first([&] {
        fDelegate->alert(25, std::string("first"), 251);
        firstReturned = true;
    });
    // QTRY runs the event loop on the main thread, and the dispatched dialogs need that loop to
    // run.
    QTRY_VERIFY_WITH_TIMEOUT(firstReturned && secondReturned, kWaitMilliseconds);
    first.join();
    second.join();

    ASSERT_EQ(presenter.count(), 2u);
    EXPECT_TRUE(queuedBehind);
    // A depth of 1 means that no dialog opened inside another.
    for (const PresentedDialog& dialog : presenter.dialogs())
        EXPECT_EQ(dialog.depth, 1) << "one dialog at a time";
    EXPECT_EQ(returnedWhenOpen, (std::vector<bool>{false, false})) << "each worker waited for its dialog";
    EXPECT_EQ(presenter.dialogs()[0].request.fPrompt, std::optional<std::string>("first"));
    for (const PresentedDialog& dialog : presenter.dialogs())
        EXPECT_EQ(dialog.thread, std::this_thread::get_id()) << "dialogs run on the main thread";
}

// A worker's question while a dialog of the main thread's own is open waits until that one has
// closed: it never opens over it.
TEST_F(AlertServices, AWorkersQuestionNeverOpensOverAnOpenDialog)
{
    RecordingPresenter presenter;
    std::atomic<bool> asked{false};
    std::atomic<bool> answered{false};
    std::thread worker;
    presenter.setWhileOpen([&](const PresentedDialog& dialog) {
        // The question's own dialog starts nothing; only the main thread's alert starts the
        // worker.
        if (dialog.request.fType == 206)
            return;
        worker = std::thread([&] {
            asked = true;
            QvError error = -7;
            fDelegate->askPermission(206, &error, std::nullopt);
            answered = true;
        });
    });
    // Open a while after the worker asked, its question arriving meanwhile.
    QElapsedTimer sinceAsked;
    // Holds the main thread's dialog open until 300 ms after the worker began asking, so the
    // question arrives while that dialog is showing.
    presenter.holdFirstUntil([&] {
        if (asked.load() && !sinceAsked.isValid())
            sinceAsked.start();
        return sinceAsked.isValid() && sinceAsked.elapsed() > 300;
    });
    // This call blocks until its own dialog closes, and only then does QTRY run the loop until the
    // worker's question is answered.
    fDelegate->alert(4, std::nullopt, 0);
    QTRY_VERIFY_WITH_TIMEOUT(answered.load(), kWaitMilliseconds);
    worker.join();
    ASSERT_EQ(presenter.count(), 2u);
    EXPECT_EQ(presenter.dialogs()[1].request.fType, 206);
    EXPECT_EQ(presenter.dialogs()[1].depth, 1) << "the question opened over the open dialog";
}

TEST_F(AlertServices, BackgroundAlertReturnsAtOnceAndTheDialogFollows)
{
    RecordingPresenter presenter;
    fDelegate->backgroundAlert(7, 3);
    // The call has returned and nothing is shown yet; the dialog appears only once the event loop
    // runs.
    EXPECT_EQ(presenter.count(), 0u);
    QTRY_COMPARE_WITH_TIMEOUT(presenter.count(), size_t(1), kWaitMilliseconds);
    const PresentedDialog& dialog = presenter.dialogs()[0];
    EXPECT_EQ(dialog.request.fType, 7);
    EXPECT_FALSE(dialog.request.fPrompt.has_value());
    EXPECT_EQ(dialog.request.fCode, 3);
    EXPECT_EQ(dialog.thread, std::this_thread::get_id());
}

TEST_F(AlertServices, PermissionAskedFromAWorkerHopsAndOnlyTheFirstButtonAgrees)
{
    RecordingPresenter presenter;
    // One answer per dialog, in order. Only button 1 agrees, so the rounds give true, false and
    // false. Each round also overwrites the preset -7 in error with 0.
    presenter.queueAnswers({1, 2, 0});
    std::vector<std::pair<bool, QvError>> answers;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < 3; ++round) {
            QvError error = -7;
            const bool agreed = fDelegate->askPermission(208, &error, std::string("Copy onto itself?"));
            answers.emplace_back(agreed, error);
        }
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), kWaitMilliseconds);
    worker.join();
    EXPECT_EQ(answers, (std::vector<std::pair<bool, QvError>>{{true, 0}, {false, 0}, {false, 0}}));
    ASSERT_EQ(presenter.count(), 3u);
    EXPECT_EQ(presenter.dialogs()[0].thread, std::this_thread::get_id());
    // A permission request carries code 0.
    EXPECT_EQ(presenter.dialogs()[0].request.fCode, 0);
}

TEST_F(AlertServices, StoppedDispatcherLogsTheAlertInsteadOfShowingIt)
{
    RecordingPresenter presenter;
    fDispatcher->stop();
    // Joining right away works because, with the dispatcher stopped, the alert returns without
    // waiting for the main thread.
    std::thread worker([&] { fDelegate->alert(34, std::string("No destination"), 250); });
    worker.join(); // returns without the main thread's help
    EXPECT_EQ(presenter.count(), 0u);
    EXPECT_NE(logText().find("Dialog 34 (code 250) was not shown"), std::string::npos) << logText();
}

// After a termination that succeeds, the free entry points and the delegate's own alert show
// nothing. asked starts as true, so false proves that the question was answered and refused.
TEST_F(AlertServices, AfterTerminationEntryPointsAreLoggedAndAnsweredWithoutAWindow)
{
    RecordingPresenter presenter;
    ASSERT_TRUE(fDelegate->applicationWillTerminate());
    std::atomic<bool> asked{true};
    std::thread worker([&] {
        Alert(10, "late alert", 9);
        QvError error = -1;
        asked = AskPermissionForType(208, "late question", &error);
    });
    worker.join();
    fDelegate->alert(10, std::string("main-thread alert"), 1);
    EXPECT_EQ(presenter.count(), 0u);
    EXPECT_FALSE(asked.load());
}

// Standard error into a file for the scope.
class CapturedStandardError
{
public:
    // Flushing first sends earlier buffered output to the real standard error. The original
    // descriptor is duplicated and kept, the file is put onto descriptor 2, and the extra
    // descriptor is closed.
    CapturedStandardError()
    {
        std::fflush(stderr);
        fSaved = ::dup(STDERR_FILENO);
        const int file = ::open(fFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CapturedStandardError() { restore(); }
    // Restoring first flushes every captured line into the file before it is read; from then on
    // output goes to the real standard error again.
    std::string text()
    {
        restore();
        return ReadFile(fFile);
    }

private:
    void restore()
    {
        // fSaved set to -1 makes a second restore do nothing, so text() followed by the destructor
        // is harmless.
        if (fSaved < 0)
            return;
        std::fflush(stderr);
        ::dup2(fSaved, STDERR_FILENO);
        ::close(fSaved);
        fSaved = -1;
    }
    // fFolder is declared before fFile, so the folder exists when fFile takes its path from it.
    ScopedTempDir fFolder;
    std::string fFile = fFolder / "stderr.txt";
    int fSaved = -1;
};

TEST_F(AlertServices, AutomaticAnswerWritesOneLineAndAnswersWithItsButton)
{
    // "1" agrees and "2" does not. Each dialog writes one line with its type, code and answer,
    // followed by its prompt or, when it has none, its code in parentheses.
    for (const auto& [answer, agreed] : std::vector<std::pair<const char*, bool>>{{"1", true}, {"2", false}}) {
        SCOPED_TRACE(answer);
        ScopedEnv env("MAVREL_AUTO_ANSWER", answer);
        CapturedStandardError captured;
        QvError error = -1;
        EXPECT_EQ(fDelegate->askPermission(208, &error, std::string("Overwrite?")), agreed);
        fDelegate->alert(29, std::nullopt, 12);
        const std::string text = captured.text();
        EXPECT_NE(text.find("MAVREL_AUTO_ANSWER: dialog 208, code 0, answer " + std::string(answer) + ": Overwrite?\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("MAVREL_AUTO_ANSWER: dialog 29, code 12, answer " + std::string(answer) + ": (12)\n"),
                  std::string::npos)
            << text;
    }
}

TEST(AppDelegateExitStatus, LowEightBitsOfTheCodeAndNeverZero)
{
    struct Case
    {
        QvError code;
        int status;
    };
    // Only the low eight bits of the code are kept, and 0 becomes 1: 301 gives 45, 1001 gives 233,
    // -1 gives 255, and 256 and 512 both give 1.
    for (const Case& c : std::vector<Case>{{301, 45}, {-1, 255}, {-2, 254}, {21, 21}, {256, 1}, {512, 1}, {1001, 233}})
        EXPECT_EQ(AppDelegate::exitStatusForCode(c.code), c.status) << "code " << c.code;
}

// When showsJob is set, the job's UUID is expected to be recorded and the running-job display to
// be switched on.
struct PageCase
{
    const char* name;
    MainPanePages page;
    std::optional<std::string> uuid;
    const char* notice; // null: nothing is posted
    bool showsJob;
};

TEST_F(AlertServices, OpenPagePostsOneNoticeAndRecordsThePageOnlyWhenItPosts)
{
    namespace Name = QvNotifications::Internal::Name;
    std::vector<std::string> posted;
    for (const char* name : {Name::kOpenJob, Name::kOpenJobResults, Name::kOpenErrorMainPanePage})
        QvNotificationCenter::defaultCenter().addObserver(
            &fObserver, name, [&posted](const QvNotification& notice) { posted.push_back(notice.name); });

    // Job and result pages need a UUID; without one nothing is posted and both page fields stay as
    // they were. Even so, the expectations say every request without a shown job clears the UUID
    // and the display flag, including those that post nothing.
    const std::vector<PageCase> cases = {
        {"new job", MainPanePages::kNewJobPage, std::nullopt, Name::kOpenJob, false},
        {"running job", MainPanePages::kOnGoingJobs, "UUID-1", Name::kOpenJob, true},
        {"running job without a UUID", MainPanePages::kOnGoingJobs, std::nullopt, nullptr, false},
        {"import", MainPanePages::kImportPage, "UUID-2", Name::kOpenJob, true},
        {"results", MainPanePages::kResultsPage, "UUID-3", Name::kOpenJobResults, true},
        {"results without a UUID", MainPanePages::kResultsPage, std::nullopt, nullptr, false},
        {"error page", MainPanePages::kErrorPage, std::nullopt, Name::kOpenErrorMainPanePage, false},
    };
    QvShellState& state = QvShellStateShared();
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from a shown job page, so a request that posts nothing visibly leaves the pages alone.
        state.fNextLiveMainPanePage = MainPanePages::kOnGoingJobs;
        state.fCurrentLiveMainPanePage = MainPanePages::kOnGoingJobs;
        state.fJobUUID = "SHOWN";
        state.fDisplayOnGoingJob.set(true);
        posted.clear();
        fDelegate->openPage(c.page, c.uuid);
        EXPECT_EQ(posted, c.notice != nullptr ? std::vector<std::string>{c.notice} : std::vector<std::string>{});
        // *c.uuid is read only when showsJob is set, and every such row has a UUID.
        EXPECT_EQ(state.fJobUUID, c.showsJob ? *c.uuid : std::string());
        EXPECT_EQ(state.fDisplayOnGoingJob.get(), c.showsJob);
        const MainPanePages expected = c.notice != nullptr ? c.page : MainPanePages::kOnGoingJobs;
        EXPECT_EQ(state.fNextLiveMainPanePage, expected);
        EXPECT_EQ(state.fCurrentLiveMainPanePage, expected);
    }
}

// While the override lives, a hidden key looks up as the key itself, and once the scope ends the
// translation comes back.
TEST(LocalisationOverride, HidesAKeyAndGivesItBack)
{
    ASSERT_EQ(QvStringGetLocalizeNSString("kQuit"), "Quit");
    {
        QvScopedLocalisationOverride override;
        override.hide("kQuit");
        EXPECT_EQ(QvStringGetLocalizeNSString("kQuit"), "kQuit");
    }
    EXPECT_EQ(QvStringGetLocalizeNSString("kQuit"), "Quit");
}

} // namespace
