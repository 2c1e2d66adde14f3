// The waiting flag: stops that wake every waiter, time-outs, and a stop before the wait.

#include "foundation/QvThreadRec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Three threads block in waitForStop with a 20 s limit, and a fourth calls stopWait after 30 ms.
// All three must return true in well under 10 s, so one stop wakes every waiter and not just one.
// The flag must then read as not waiting.
TEST(ThreadRecConcurrency, StopWaitWakesEveryWaiter)
{
    // Seeded with -99 so the assertion shows that the constructor itself wrote kQvNoError into the
    // slot.
    QvError error = -99;
    QvThreadRec record(&error);
    ASSERT_EQ(error, kQvNoError);
    record.startWait();
    EXPECT_TRUE(record.isWaiting());

    std::vector<std::thread> waiters;
    // Uses char and not bool: std::vector<bool> packs bits, so threads writing neighbouring
    // elements would race.
    std::vector<char> woken(3, 0);
    for (size_t index = 0; index < woken.size(); ++index)
        waiters.emplace_back([&, index] { woken[index] = record.waitForStop(std::chrono::seconds(20)); });
    std::thread worker([&record] {
        std::this_thread::sleep_for(milliseconds(30));
        record.stopWait();
    });
    const auto start = Clock::now();
    for (std::thread& waiter : waiters)
        waiter.join();
    worker.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(woken, std::vector<char>(3, 1));
    EXPECT_FALSE(record.isWaiting());
}

// A started wait with no stop returns false only after the full 40 ms and leaves the flag set.
// Negative limits, down to the most negative nanoseconds value, must also give false.
TEST(ThreadRecConcurrency, AWaitWithoutStopTimesOut)
{
    QvThreadRec record(nullptr);
    record.startWait();
    const auto start = Clock::now();
    EXPECT_FALSE(record.waitForStop(milliseconds(40)));
    EXPECT_GE(Clock::now() - start, milliseconds(40));
    EXPECT_TRUE(record.isWaiting());
    EXPECT_FALSE(record.waitForStop(milliseconds(-5)));
    EXPECT_FALSE(record.waitForStop(std::chrono::nanoseconds::min()));
}

TEST(ThreadRecConcurrency, AStopBeforeTheWaitIsNotMissed)
{
    QvThreadRec record(nullptr);
    // A record whose wait was never started counts as stopped, so even a zero wait returns true.
    EXPECT_TRUE(record.waitForStop(milliseconds(0))); // never started
    record.startWait();
    // The stop is made and joined before the wait begins, so the later wait must see it; with the
    // largest limit, a missed stop would hang the test.
    std::thread worker([&record] { record.stopWait(); });
    worker.join();
    EXPECT_TRUE(record.waitForStop(std::chrono::nanoseconds::max()));
}

} // namespace
