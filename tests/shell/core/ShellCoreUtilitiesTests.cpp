// The global queues, the job-end notifications and the shell's state record.

#include "shell/core/GlobalQueues.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

int NiceOfThisThread()
{
    // getpriority can return -1 as a valid nice value, so errno is cleared first to tell that
    // value from an error. The Linux thread ID passed as PRIO_PROCESS selects this thread alone.
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(GlobalQueues, BackgroundWorkRunsTenNiceLevelsLowerAndEveryThreadIsCounted)
{
    QvGlobalQueues& queues = QvGlobalQueues::shared();
    // Waits for threads left by earlier tests, so the count of running threads starts at 0.
    ASSERT_TRUE(queues.waitForAll(std::chrono::seconds(30)));
    const int mine = NiceOfThisThread();
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int started = 0;
    // -100 lies outside the nice range of -20 to 19, so a task that never ran cannot match an
    // expected value.
    int background = -100;
    int normal = -100;
    // Each task records its nice value under the lock, reports that it started, then blocks until
    // `release`, so both tasks are still running when the counts are checked.
    auto body = [&](int* nice) {
        std::unique_lock lock(mutex);
        *nice = NiceOfThisThread();
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    ASSERT_TRUE(QvDispatchGlobalAsync(QvQueuePriority::kBackground, [&] { body(&background); }));
    ASSERT_TRUE(QvDispatchGlobalAsync(QvQueuePriority::kDefault, [&] { body(&normal); }));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started == 2; });
    }
    // Both are counted while they run, so termination can wait for them.
    EXPECT_EQ(queues.running(), 2u);
    // A zero timeout checks without blocking; it must report false while the two tasks are held.
    EXPECT_FALSE(queues.waitForAll(std::chrono::milliseconds(0)));
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    EXPECT_TRUE(queues.waitForAll(std::chrono::seconds(30)));
    EXPECT_EQ(queues.running(), 0u);
    // The background value is capped at 19, the highest nice value. With `mine` 0 it is expected
    // to be 10; with `mine` 15 it is expected to be 19.
    EXPECT_EQ(background, std::min(mine + 10, 19));
    EXPECT_EQ(normal, mine);
    // The caller's own nice value is untouched.
    EXPECT_EQ(NiceOfThisThread(), mine);
}

TEST(GlobalQueues, AnEscapingExceptionStillCountsTheThreadAsReturned)
{
    ASSERT_TRUE(QvDispatchGlobalAsync(QvQueuePriority::kDefault, [] { throw std::runtime_error("lost"); }));
    // True only if the thread whose task threw was still counted as returned.
    EXPECT_TRUE(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(30)));
}

TEST(JobEndNotifications, TheErroredAndCancelledOnesShareTheirActionAndSound)
{
    using namespace QvNotifications::External;
    struct Case
    {
        const ZELNotification& notification;
        const char* identifier;
        const char* action;
        ZELNotificationSound sound;
    };
    // Cancelled shares errored's action and critical sound, and all three share one description.
    const Case cases[] = {
        {kJobFinishedSuccessfully(), "kJobFinished", "kJobFinishedSuccessfullyViewAction",
         ZELNotificationSound::kDefault},
        {kJobErrored(), "kJobErrored", "kJobErroredViewAction", ZELNotificationSound::kDefaultCritical},
        {kJobCancelled(), "kJobCancelled", "kJobErroredViewAction", ZELNotificationSound::kDefaultCritical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(c.notification.identifier, c.identifier);
        EXPECT_EQ(c.notification.description, "kJobFinishedDescription");
        EXPECT_EQ(c.notification.actionIdentifier, c.action);
        EXPECT_EQ(c.notification.sound, c.sound);
        EXPECT_TRUE(c.notification.userInfo.isNone());
    }
    // Only what is given is set.
    QvError error = -999;
    const ZELNotification bare =
        GetZELNotification("kPlain", std::nullopt, std::nullopt, std::nullopt, std::nullopt, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(bare.identifier, "kPlain");
    EXPECT_EQ(bare.description, "");
    EXPECT_EQ(bare.actionIdentifier, "");
    EXPECT_EQ(bare.sound, ZELNotificationSound::kDefault);
}

TEST(ShellState, ResetGivesAFreshStart)
{
    QvShellState& state = QvShellStateShared();
    state.fJobUUID = "U-1";
    state.fDisplayOnGoingJob.set(true);
    state.fNextLiveMainPanePage = MainPanePages::kResultsPage;
    state.fAppFinishedLoading = true;
    state.reset();
    EXPECT_EQ(state.fJobUUID, "");
    EXPECT_FALSE(state.fDisplayOnGoingJob.get());
    EXPECT_EQ(state.fNextLiveMainPanePage, MainPanePages::kNoPage);
    // fCurrentLiveMainPanePage was never set here, but reset still returns it to kNoPage. The last
    // check shows that reset keeps the same shared object rather than replacing it.
    EXPECT_EQ(state.fCurrentLiveMainPanePage, MainPanePages::kNoPage);
    EXPECT_FALSE(state.fAppFinishedLoading);
    EXPECT_EQ(&QvShellStateShared(), &state);
}

} // namespace
