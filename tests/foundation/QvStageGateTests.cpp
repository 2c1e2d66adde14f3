// The saturating stage gate of the copy workers: any thread may open it, opening an open gate does
// nothing, and four workers handing four gates round in a ring never deadlock while each chunk
// passes read, checksum and write alone and in order.

#include "foundation/QvBusStop.h"
#include "foundation/QvStageGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(StageGateConcurrency, AThreadThatDidNotTakeTheGateMayOpenIt)
{
    QvStageGate gate;
    gate.take();
    std::thread other([&gate] { gate.release(); });
    other.join();
    EXPECT_TRUE(gate.tryTake());
}

TEST(StageGateConcurrency, ReleasingAnOpenGateDoesNotLetTwoTakersThrough)
{
    QvStageGate gate;
    gate.take();
    gate.release();
    gate.release();
    gate.take();
    EXPECT_FALSE(gate.tryTake());
    std::atomic<bool> taken{false};
    auto second = std::async(std::launch::async, [&] {
        gate.take();
        taken.store(true);
    });
    // The second taker is still held; it passes once the gate is opened.
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(taken.load());
    gate.release();
    EXPECT_EQ(second.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(taken.load());
}

// Four workers run the copy passes' exact protocol on four gates: the last through the start takes
// done; each pass takes read and opens done, takes checksum and opens read, takes write and opens
// checksum, takes done and opens write; a worker that ends opens done.
TEST(StageGateConcurrency, FourWorkersInTheRingKeepChunksInOrderWithoutDeadlock)
{
    constexpr uint64_t kPasses = 20000;
    QvStageGate read, checksum, write, done;
    QvError error = 0;
    QvBusStop stop(4, &error);
    ASSERT_EQ(error, 0);

    uint64_t nextChunk = 0; // under the read gate
    std::atomic<int> inChecksum{0};
    std::atomic<int> inWrite{0};
    std::atomic<int64_t> lastChecksummed{-1};
    std::atomic<int64_t> lastWritten{-1};
    std::atomic<uint64_t> faults{0};

    auto worker = [&](unsigned seed) {
        std::minstd_rand random(seed);
        auto nap = [&] {
            if (random() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 20));
        };
        stop.wait([&] { done.take(); });
        for (;;) {
            read.take();
            done.release();
            const int64_t chunk = nextChunk < kPasses ? static_cast<int64_t>(nextChunk++) : -1;
            nap();
            checksum.take();
            read.release();
            if (inChecksum.fetch_add(1) != 0)
                ++faults;
            if (chunk >= 0 && lastChecksummed.exchange(chunk) != chunk - 1)
                ++faults;
            nap();
            inChecksum.fetch_sub(1);
            write.take();
            checksum.release();
            if (inWrite.fetch_add(1) != 0)
                ++faults;
            if (chunk >= 0 && lastWritten.exchange(chunk) != chunk - 1)
                ++faults;
            nap();
            inWrite.fetch_sub(1);
            done.take();
            write.release();
            if (chunk < 0)
                break;
        }
        done.release();
    };

    std::vector<std::thread> threads;
    for (unsigned index = 0; index < 4; ++index)
        threads.emplace_back(worker, 17 + index);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(faults.load(), 0u);
    EXPECT_EQ(lastWritten.load(), static_cast<int64_t>(kPasses) - 1);
}

} // namespace
