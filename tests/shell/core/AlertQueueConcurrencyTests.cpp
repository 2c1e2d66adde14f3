// The alert queue: alerts shown one at a time in the order raised, and a caller that waits for its
// alert returns once it was shown, even when queued work (which shows its own dialogs) raises it.

#include "shell/core/AlertQueue.h"
#include "shell/core/GlobalQueues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

namespace {

TEST(AlertQueueConcurrency, AlertsShowInTurnAndQueuedWorkMayWaitForItsOwnAlert)
{
    std::mutex mutex;
    std::vector<QvAlertType> shown;
    std::atomic<int> open{0};
    bool overAnother = false;
    QvAlertQueue queue([&](QvAlertType type, const std::string&, QvError) {
        const bool alone = ++open == 1;
        std::lock_guard lock(mutex);
        overAnother = overAnother || !alone;
        shown.push_back(type);
        --open;
    });
    queue.post(1, "first", 0);
    // Work of the queue's (a question and what its answer does) raising an alert of its own.
    queue.post([&queue] { queue.postAndWait(2, "raised by queued work", 0); });
    auto last = std::async(std::launch::async, [&queue] { queue.postAndWait(3, "waited for", 0); });
    ASSERT_EQ(last.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the wait never ended";
    ASSERT_TRUE(QvGlobalQueues::shared().waitForAll(std::chrono::seconds(30)));
    std::lock_guard lock(mutex);
    EXPECT_EQ(shown, (std::vector<QvAlertType>{1, 2, 3}));
    EXPECT_FALSE(overAnother);
    EXPECT_EQ(queue.waiting(), 0u);
}

} // namespace
