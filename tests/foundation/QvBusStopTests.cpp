// The reusable barrier: its limits, many cycles and parties that leave.

#include "foundation/QvBusStop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

TEST(QvBusStop, LimitZeroIsRefusedAndLimitOnePassesAtOnce)
{
    // The -99 start shows the constructor writes the error both when it refuses and when it
    // succeeds.
    QvError error = -99;
    QvBusStop none(0, &error);
    EXPECT_EQ(error, kQvBusStopCannotBeMade);

    QvBusStop single(1, &error);
    EXPECT_EQ(error, kQvNoError);
    int runs = 0;
    // With a limit of one, each wait completes its cycle alone and runs its block at once.
    for (int cycle = 0; cycle < 3; ++cycle)
        single.wait([&runs] { ++runs; });
    EXPECT_EQ(runs, 3);
    single.wait(nullptr); // an empty block runs nothing
}

TEST(BusStopConcurrency, FourPartiesOverManyCyclesRunEachBlockOnceAfterAllArrived)
{
    constexpr int kParties = 4;
    constexpr int kCycles = 10000;
    QvError error = -99;
    QvBusStop stop(kParties, &error);
    ASSERT_EQ(error, kQvNoError);

    // Each party counts itself before waiting, so when cycle c's block runs, all four arrivals of
    // that cycle must already be counted: 4 * (c + 1).
    std::atomic<int> arrivals{0};
    std::atomic<int> blockRuns{0}; // written by the block, read by every party after the stop
    std::atomic<int> earlyBlocks{0};
    std::atomic<int> wrongRunCounts{0};
    std::vector<std::thread> parties;
    for (int party = 0; party < kParties; ++party) {
        parties.emplace_back([&, party] {
            std::mt19937 random(static_cast<unsigned>(party) + 1);
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                // Short random delays shuffle who arrives last.
                const unsigned delay = random() % 64;
                if (delay < 4)
                    std::this_thread::sleep_for(std::chrono::microseconds(delay * 5));
                else if (delay < 16)
                    std::this_thread::yield();
                arrivals.fetch_add(1);
                // The cycle is captured by value, so each block compares against the cycle its own
                // wait belongs to.
                stop.wait([&, cycle] {
                    if (arrivals.load() != kParties * (cycle + 1))
                        ++earlyBlocks;
                    ++blockRuns;
                });
                // Once a party is released from cycle c, that cycle's block must already have run,
                // and only once, leaving blockRuns at c + 1.
                if (blockRuns.load() != cycle + 1)
                    ++wrongRunCounts;
            }
        });
    }
    for (std::thread& thread : parties)
        thread.join();
    EXPECT_EQ(blockRuns.load(), kCycles);
    EXPECT_EQ(earlyBlocks.load(), 0);
    EXPECT_EQ(wrongRunCounts.load(), 0);
}

TEST(BusStopConcurrency, APartyThatLeavesMidwayReleasesTheOthers)
{
    constexpr int kCycles = 2000;
    constexpr int kLeaveAt = 500;
    QvError error = -99;
    QvBusStop stop(4, &error);
    ASSERT_EQ(error, kQvNoError);

    std::atomic<int> blockRuns{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> parties;
    for (int party = 0; party < 4; ++party) {
        parties.emplace_back([&, party] {
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                // Party 3 leaves in cycle 500 instead of waiting, so the stop must close that
                // cycle with the three that remain.
                if (party == 3 && cycle == kLeaveAt) {
                    stop.leave([&] { ++blockRuns; });
                    break;
                }
                stop.wait([&] { ++blockRuns; });
            }
            ++finished;
        });
    }
    for (std::thread& thread : parties)
        thread.join();
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(blockRuns.load(), kCycles); // the cycle of the departure ran one block too
    // Cycles 0..499 with four parties run 500 blocks, cycle 500 runs one, and cycles 501..1999
    // with three run 1499, for 2000; the limit has dropped from 4 to 3.
    EXPECT_EQ(stop.limit(), 3);
}

TEST(BusStopConcurrency, ALeaveCompletesTheCycleThatTheOthersWaitIn)
{
    QvError error = -99;
    QvBusStop stop(2, &error);
    ASSERT_EQ(error, kQvNoError);
    std::atomic<int> waiterBlocks{0};
    std::atomic<int> leaverBlocks{0};
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        stop.wait([&] { ++waiterBlocks; });
        released = true;
    });
    // The 20 ms let the waiter arrive first, so the leave is the arrival that completes the cycle.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.leave([&] { ++leaverBlocks; });
    waiter.join();
    EXPECT_TRUE(released.load());
    // Whoever completed the cycle ran its block, once.
    EXPECT_EQ(waiterBlocks.load() + leaverBlocks.load(), 1);

    // Everyone gone: the stop holds nobody any more.
    stop.leave();
    // After both parties are gone, the limit stands at zero.
    EXPECT_EQ(stop.limit(), 0);
    // Leaving a stop that is already at zero keeps the limit at zero instead of wrapping.
    stop.leave();
    EXPECT_EQ(stop.limit(), 0);
    int runs = 0;
    // With a limit of zero, a wait still returns and runs its block once.
    stop.wait([&runs] { ++runs; });
    EXPECT_EQ(runs, 1);
}

} // namespace
