// The main-thread dispatchers: the direct one, pumped queues, stops and time limits.

#include "platform/MainThreadDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Installs a dispatcher for the test and puts the previous one back.
class ScopedDispatcher
{
public:
    explicit ScopedDispatcher(std::shared_ptr<QvMainThreadDispatcher> dispatcher)
        : fPrevious(QvMainThreadDispatcherInstall(std::move(dispatcher)))
    {
    }
    ~ScopedDispatcher() { QvMainThreadDispatcherInstall(fPrevious); }

private:
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
};

TEST(MainThreadDispatcher, DirectDispatcherTreatsTheInitialThreadAsMain)
{
    ScopedDispatcher installed(nullptr);
    // GoogleTest runs test bodies on the process's initial thread.
    EXPECT_TRUE(IsMainThread());
    bool onWorkerIsMain = true;
    std::thread([&] { onWorkerIsMain = IsMainThread(); }).join();
    EXPECT_FALSE(onWorkerIsMain);

    // Headless: the block runs on the caller, whichever thread that is.
    std::thread::id ranOn;
    std::thread worker([&] { EXPECT_TRUE(SafeSyncDispatchOnMain([&] { ranOn = std::this_thread::get_id(); })); });
    const std::thread::id workerID = worker.get_id();
    worker.join();
    EXPECT_EQ(ranOn, workerID);

    EXPECT_TRUE(SafeSyncDispatchOnMain(nullptr));
}

TEST(MainThreadDispatcherConcurrency, WorkerBlocksRunOnThePumpingThread)
{
    auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    ScopedDispatcher installed(dispatcher);

    constexpr int kWorkers = 4;
    constexpr int kBlocksEach = 50;
    int counter = 0; // touched only on the main thread, so no lock
    std::atomic<int> offMain{0};
    std::atomic<int> refused{0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&] {
            EXPECT_FALSE(IsMainThread());
            for (int block = 0; block < kBlocksEach; ++block) {
                const bool ran = SafeSyncDispatchOnMain([&] {
                    if (!IsMainThread())
                        ++offMain;
                    ++counter;
                });
                if (!ran)
                    ++refused;
            }
        });
    }
    EXPECT_EQ(dispatcher->pump(kWorkers * kBlocksEach, 20s), size_t(kWorkers * kBlocksEach));
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(counter, kWorkers * kBlocksEach);
    EXPECT_EQ(offMain, 0);
    EXPECT_EQ(refused, 0);

    // On the main thread itself the block runs at once, without a pump.
    bool ran = false;
    EXPECT_TRUE(SafeSyncDispatchOnMain([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(MainThreadDispatcherConcurrency, StoppingReleasesWaitingWorkers)
{
    auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    ScopedDispatcher installed(dispatcher);

    std::atomic<bool> blockRan{false};
    auto waiting = std::async(std::launch::async, [&] { return SafeSyncDispatchOnMain([&] { blockRan = true; }); });
    // Nobody pumps: the worker waits until the dispatcher stops.
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    dispatcher->stop();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(blockRan);

    // Later requests return at once without running; a pump finds nothing.
    auto late = std::async(std::launch::async, [&] { return SafeSyncDispatchOnMain([&] { blockRan = true; }); });
    ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(late.get());
    EXPECT_EQ(dispatcher->pump(1, 10ms), 0u);
    EXPECT_FALSE(blockRan);
}

TEST(MainThreadDispatcherConcurrency, PumpStopsAtItsTimeLimitAndExceptionsReachTheCaller)
{
    auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    ScopedDispatcher installed(dispatcher);
    EXPECT_EQ(dispatcher->pump(1, 20ms), 0u);

    auto throwing = std::async(std::launch::async, [] {
        try {
            SafeSyncDispatchOnMain([] { throw std::runtime_error("from the block"); });
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no exception");
    });
    EXPECT_EQ(dispatcher->pump(1, 20s), 1u);
    EXPECT_EQ(throwing.get(), "from the block");
}

TEST(MainThreadDispatcherConcurrency, DispatcherMayNameAnotherMainThread)
{
    std::promise<std::thread::id> otherID;
    std::promise<void> installedSignal;
    bool otherIsMain = false;
    std::thread other([&] {
        otherID.set_value(std::this_thread::get_id());
        installedSignal.get_future().wait();
        otherIsMain = IsMainThread();
    });
    ScopedDispatcher installed(std::make_shared<QvPumpedMainThreadDispatcher>(otherID.get_future().get()));
    EXPECT_FALSE(IsMainThread()); // the initial thread is not main for this dispatcher
    installedSignal.set_value();
    other.join();
    EXPECT_TRUE(otherIsMain);
}

} // namespace

namespace {

TEST(MainThreadDispatcherConcurrency, QueuedBlocksWaitForAPumpAndAStopDropsThem)
{
    auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    ScopedDispatcher installed(dispatcher);
    std::atomic<int> ran{0};
    std::thread::id ranOn;

    // From a worker: queued, and the worker goes on at once.
    std::thread worker([&] {
        EXPECT_TRUE(dispatcher->runOnMainAsync([&] {
            ranOn = std::this_thread::get_id();
            ++ran;
        }));
        EXPECT_TRUE(dispatcher->runOnMainAsync([&] { ++ran; }));
    });
    worker.join();
    EXPECT_EQ(ran.load(), 0);
    // A pump runs what waits, up to its limit, and does not wait for more.
    EXPECT_EQ(dispatcher->pump(1), 1u);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(dispatcher->pump(10), 1u);
    EXPECT_EQ(dispatcher->pump(10), 0u);

    // On the main thread a block runs at once.
    EXPECT_TRUE(dispatcher->runOnMainAsync([&] { ++ran; }));
    EXPECT_EQ(ran.load(), 3);

    // A queued block is dropped by a stop, and nothing is queued afterwards.
    std::thread late([&] { EXPECT_TRUE(dispatcher->runOnMainAsync([&] { ++ran; })); });
    late.join();
    dispatcher->stop();
    std::thread refused([&] { EXPECT_FALSE(dispatcher->runOnMainAsync([&] { ++ran; })); });
    refused.join();
    EXPECT_EQ(dispatcher->pump(10), 0u);
    EXPECT_EQ(ran.load(), 3);
}

TEST(MainThreadDispatcher, TheDirectDispatcherRunsAtOnceUntilStopped)
{
    auto dispatcher = std::make_shared<QvDirectMainThreadDispatcher>();
    int ran = 0;
    EXPECT_TRUE(dispatcher->runOnMainAsync([&] { ++ran; }));
    EXPECT_TRUE(dispatcher->runOnMainAndWait([&] { ++ran; }));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(dispatcher->pump(10), 0u); // nothing ever waits in it
    dispatcher->stop();
    EXPECT_FALSE(dispatcher->runOnMainAsync([&] { ++ran; }));
    EXPECT_FALSE(dispatcher->runOnMainAndWait([&] { ++ran; }));
    EXPECT_EQ(ran, 2);
}

} // namespace
