// The program's main-thread dispatcher over Qt's event loop, with a real application object.

#include "shell/core/FrontEndUtilities.h"
#include "shell/core/QtMainThreadDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Wakes a main thread blocked in processEvents(WaitForMoreEvents) once a worker's flag is set.
void wakeMainThread()
{
    // The queued empty lambda gives processEvents(WaitForMoreEvents) an event to return for, so
    // the loop rechecks its flag.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
}

class QtDispatcherConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh application and dispatcher, installed as the program's
        // main-thread dispatcher with the previous one kept.
        fApplication = std::make_unique<QCoreApplication>(fArgc, fArgv);
        fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
        fPrevious = QvMainThreadDispatcherInstall(fDispatcher);
    }
    void TearDown() override
    {
        // The previous dispatcher is reinstalled before this one stops, and the dispatcher is
        // destroyed before the application.
        QvMainThreadDispatcherInstall(fPrevious);
        fDispatcher->stop();
        fDispatcher.reset();
        fApplication.reset();
    }

    // Spins (never sleeps) until the dispatcher holds `count` requests that have not started.
    void waitForPending(size_t count)
    {
        while (fDispatcher->pending() < count)
            std::this_thread::yield();
    }

    int fArgc = 1;
    // The argument storage lives in the fixture because QCoreApplication needs argc and argv to
    // stay valid while it exists.
    char fName[8] = "tests";
    char* fArgv[2] = {fName, nullptr};
    std::unique_ptr<QCoreApplication> fApplication;
    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher;
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
};

TEST_F(QtDispatcherConcurrency, BothFormsRunInlineOnTheMainThread)
{
    bool sync = false;
    bool async = false;
    // On the main thread both forms run the block before returning and queue nothing.
    EXPECT_TRUE(SafeSyncDispatchOnMain([&] { sync = true; }));
    EXPECT_TRUE(sync);
    EXPECT_TRUE(PerformOnMain(false, true, [&] { async = true; }));
    EXPECT_TRUE(async);
    EXPECT_EQ(fDispatcher->pending(), 0u);
}

TEST_F(QtDispatcherConcurrency, AWorkerWaitsForTheSynchronousFormAndNotForTheAsynchronousOne)
{
    const std::thread::id mainThread = std::this_thread::get_id();
    std::thread::id syncThread;
    std::thread::id asyncThread;
    std::atomic<bool> asyncReturned{false};
    std::atomic<bool> syncReturned{false};
    std::atomic<bool> syncRan{false};

    std::thread worker([&] {
        // Returns although the main thread runs nothing meanwhile.
        EXPECT_TRUE(PerformOnMain(false, true, [&] { asyncThread = std::this_thread::get_id(); }));
        asyncReturned = true;
        EXPECT_TRUE(PerformOnMain(false, false, [&] {
            syncThread = std::this_thread::get_id();
            syncRan = true;
        }));
        // The block ran before the call returned.
        EXPECT_TRUE(syncRan.load());
        syncReturned = true;
        wakeMainThread();
    });
    // Once the asynchronous call has returned without the main thread running anything, both
    // requests must be queued: the asynchronous block and the synchronous one.
    while (!asyncReturned.load())
        std::this_thread::yield();
    waitForPending(2);
    EXPECT_FALSE(syncReturned.load()); // waiting for the main thread

    // The event loop wakes for the queued requests and runs them.
    while (!syncReturned.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    EXPECT_EQ(asyncThread, mainThread);
    EXPECT_EQ(syncThread, mainThread);
}

TEST_F(QtDispatcherConcurrency, StopReleasesAWaitingWorkerWithNotRun)
{
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1};
    // The result starts at -1, so 0 shows the dispatch returned false rather than that the worker
    // never finished.
    std::thread worker([&] { result = SafeSyncDispatchOnMain([&] { ran = true; }) ? 1 : 0; });
    waitForPending(1);
    fDispatcher->stop();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran.load());
    // Refused from now on, from any thread; the wake-up left in Qt's queue runs nothing.
    std::thread late([&] { EXPECT_FALSE(fDispatcher->runOnMainAsync([&] { ran = true; })); });
    late.join();
    // Processing events runs the wake-up left in Qt's queue, which must not run the refused block.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
}

TEST_F(QtDispatcherConcurrency, PumpRunsHopsAndNoTimer)
{
    bool timerFired = false;
    // A zero-time timer queued before the hop; pump runs only dispatcher requests, so the timer
    // stays unfired until the event loop runs.
    QTimer::singleShot(0, [&] { timerFired = true; });
    std::atomic<bool> hopRan{false};
    std::thread worker([&] { fDispatcher->runOnMainAsync([&] { hopRan = true; }); });
    worker.join();
    waitForPending(1);
    // pump returns how many requests it ran: here 1, with room for 10.
    EXPECT_EQ(fDispatcher->pump(10), 1u);
    EXPECT_TRUE(hopRan.load());
    EXPECT_FALSE(timerFired);
    // The event loop still delivers the timer, and the spent wake-up does nothing.
    while (!timerFired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(fDispatcher->pending(), 0u);
}

TEST_F(QtDispatcherConcurrency, AnExceptionInASynchronousBlockReachesTheWorker)
{
    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            // The exception thrown on the main thread must come back and be rethrown on the
            // worker.
            SafeSyncDispatchOnMain([] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        done = true;
        wakeMainThread();
    });
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
    EXPECT_TRUE(caught.load());
}

TEST_F(QtDispatcherConcurrency, ManyWorkersHopWhileTheMainThreadPumps)
{
    constexpr int kWorkers = 8;
    constexpr int kHops = 200;
    int counter = 0; // touched on the main thread only
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int index = 0; index < kWorkers; ++index)
        workers.emplace_back([&, index] {
            for (int hop = 0; hop < kHops; ++hop) {
                // Alternates forms by hop and worker index, so synchronous and asynchronous hops
                // are queued together.
                if ((hop + index) % 2 == 0)
                    SafeSyncDispatchOnMain([&] { ++counter; });
                else
                    PerformOnMain(false, true, [&] { ++counter; });
            }
            ++finished;
        });
    // Loops until every worker has finished and every hop has run, since asynchronous hops can
    // still be queued after their workers finish; when pump finds nothing, processEvents lets Qt
    // deliver the wake-ups.
    while (finished.load() < kWorkers || counter < kWorkers * kHops) {
        if (fDispatcher->pump(16) == 0)
            QCoreApplication::processEvents();
    }
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(counter, kWorkers * kHops);
}

} // namespace
