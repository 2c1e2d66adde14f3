// The mutex-guarded value under many threads.

#include "foundation/QvAtomic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr unsigned long long kRounds = 20000;

TEST(AtomicConcurrency, IncrementsAndGuardedSectionsFromManyThreadsAddUpExactly)
{
    QvAtomic<unsigned long long> bytes(0);
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
        threads.emplace_back([&bytes, index] {
            for (unsigned long long round = 0; round < kRounds; ++round) {
                if (index % 2 == 0) {
                    bytes += 3;
                } else {
                    // Read, then write: only exact while the section keeps everyone else out.
                    bytes.lock();
                    const unsigned long long value = bytes.get();
                    // The yield widens the gap between get and set, so if another thread could
                    // write inside the section, an update would be lost and the total would come
                    // up short.
                    std::this_thread::yield();
                    bytes.set(value + 5);
                    bytes.unlock();
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Even-indexed threads add 3 per round and odd-indexed threads add 5, four of each: 20000 * 4
    // * 8 = 640000 from a start of zero.
    EXPECT_EQ(bytes.get(), kRounds * (kThreads / 2) * (3 + 5));
}

TEST(AtomicConcurrency, OtherThreadsWaitWhileOneHoldsTheLock)
{
    QvAtomic<double> stamp(1.5);
    stamp.lock();
    std::atomic<bool> written{false};
    std::atomic<double> readByOther{0};
    std::thread other([&] {
        stamp.unlock(); // not the holder: changes nothing
        stamp.set(2.5);
        readByOther = stamp.get();
        written = true;
    });
    // The 50 ms give the other thread time to reach set, where it must stay blocked while the main
    // thread holds the lock, so written is still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(written);
    EXPECT_EQ(stamp.get(), 1.5);
    // After the unlock, the other thread's 2.5 overwrites this 4.0, so a final 2.5 shows its set
    // ran only after the release.
    stamp.set(4.0);
    stamp.unlock();
    other.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(readByOther.load(), 2.5);
    EXPECT_EQ(stamp.get(), 2.5);
}

// get, set and += called by the thread that holds the lock must return rather than wait on that
// lock.
TEST(QvAtomic, HolderReadsAndWritesWithoutDeadlock)
{
    QvAtomic<bool> opened(false);
    opened.lock();
    if (!opened.get())
        opened.set(true);
    opened.unlock();
    EXPECT_TRUE(opened.get());

    QvAtomic<unsigned long long> counter(7);
    counter.lock();
    // += yields the new value: 7 + 3 = 10 under the lock, then 10 + 1 = 11 after it.
    EXPECT_EQ(counter += 3, 10u);
    counter.unlock();
    EXPECT_EQ(counter += 1, 11u);
}

} // namespace
