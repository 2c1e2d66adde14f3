// Threads meeting in the job center: the turn queue, deleting a job whose thread is still
// finishing, and the interface reading a job while it runs.

#include "foundation/QvPacket.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/jobs/JobTurnQueue.h"
#include "jobcenter/support/JobCenterRig.h"
#include "platform/MainThreadDispatcher.h"
#include "support/PacketOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace mavrel::test {
namespace {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(JobQueueConcurrency, TurnsGoInArrivalOrderAndALeaverTakesNone)
{
    JobTurnQueue queue;
    const int holder = 0;
    ASSERT_TRUE(queue.take(&holder, {}));

    constexpr int kWaiters = 4;
    const int tickets[kWaiters] = {1, 2, 3, 4};
    std::atomic<int> leaver{-1}; // the waiter that gives up
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int index = 0; index < kWaiters; ++index) {
        threads.emplace_back([&, index] {
            const bool turn = queue.take(&tickets[index], [&] { return leaver.load() == index; });
            std::lock_guard<std::mutex> guard(orderMutex);
            order.push_back(turn ? tickets[index] : -tickets[index]);
            if (turn)
                queue.release(&tickets[index]);
            // A waiter that left cannot give away the turn of another.
            queue.release(&tickets[index]);
        });
        // Arrival order is the order the threads reach the queue.
        ASSERT_TRUE(WaitUntil([&] { return queue.waiting() == static_cast<size_t>(index + 1); }));
    }
    leaver = 1;
    queue.wake();
    // The leaver is off the queue before it records itself: wait for both.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> guard(orderMutex);
        return queue.waiting() == 3u && !order.empty();
    }));
    {
        std::lock_guard<std::mutex> guard(orderMutex);
        EXPECT_EQ(order, std::vector<int>{-2});
    }
    EXPECT_TRUE(queue.held());
    queue.release(&tickets[0]); // not the holder: nothing happens
    EXPECT_TRUE(queue.held());
    queue.release(&holder);
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(order, (std::vector<int>{-2, 1, 3, 4}));
    EXPECT_FALSE(queue.held());
}

class JobCenterConcurrency : public ::testing::Test
{
protected:
    JobCenterRig rig;
};

TEST_F(JobCenterConcurrency, DeletedJobOutlivesItsFinishingThread)
{
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}});
    Gate cancelled;
    Gate release;
    rig.onStatus([&](const JobRef& job, QvStatus status) {
        if (status == kQvStatusPreparing)
            job->cancelJob();
        if (status == kQvStatusCancelled) {
            // Inactive now, while its thread still has the clean-up ahead.
            cancelled.open();
            release.wait();
        }
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Card A", {card}, {rig.makeFolder("SSD")}, &uuid), 0);
    ASSERT_TRUE(cancelled.wait());
    std::weak_ptr<Job> weak;
    {
        const JobRef job = rig.center().getJobWith(uuid.c_str(), nullptr);
        ASSERT_TRUE(job);
        EXPECT_TRUE(job->threadRunning());
        weak = job;
    }

    // The main thread does not wait for the job's thread.
    EXPECT_EQ(rig.center().deleteJobWith(uuid.c_str()), 0);
    EXPECT_EQ(rig.center().getNumberOfJobs(), 0u);
    EXPECT_FALSE(weak.expired());
    release.open();
    ASSERT_TRUE(WaitUntil([&] {
        const JobRef job = weak.lock();
        return !job || !job->threadRunning();
    }));
    EXPECT_EQ(rig.shell().callsTo("NotifyJobFinishedWith").size(), 1u);
}

TEST_F(JobCenterConcurrency, InterfaceReadsAJobWhileItRuns)
{
    ASSERT_EQ(rig.setSettings([](QvSettingsRec& settings) { settings.jobExecutionType = true; }), 0);
    std::map<std::string, size_t> files;
    for (int index = 0; index < 24; ++index)
        files["f" + std::to_string(index) + ".bin"] = 40000 + static_cast<size_t>(index);
    const std::string card = rig.makeCard("CARD", files);
    std::vector<std::string> uuids(2);
    ASSERT_EQ(rig.createJob("Card A", {card}, {rig.makeFolder("SSD 1")}, &uuids[0]), 0);
    ASSERT_EQ(rig.createJob("Card B", {card}, {rig.makeFolder("SSD 2")}, &uuids[1]), 0);
    size_t reads = 0;
    bool running = true;
    while (running) {
        running = false;
        for (const std::string& uuid : uuids) {
            QvError code = 0;
            running = rig.center().isJobActive(uuid.c_str(), &code) || running;
            PacketOwner record(rig.center().getAllJobData(uuid.c_str(), &code));
            const uint32_t tasks = rig.center().taskCountForJob(uuid.c_str(), &code);
            for (uint32_t index = 0; index < tasks; index += 5)
                PacketOwner task(rig.center().getTaskAt(index, uuid.c_str(), &code));
            for (uint32_t index = 0; index < rig.center().getNumberOfJobs(); ++index)
                PacketOwner row(rig.center().getMinimalJobDataForJobAt(index, &code));
            ++reads;
        }
    }
    for (const std::string& uuid : uuids) {
        ASSERT_TRUE(rig.waitForEnd(uuid));
        EXPECT_EQ(rig.center().getJobWith(uuid.c_str(), nullptr)->statusCode(), kQvStatusFinished);
    }
    EXPECT_GT(reads, 0u);
}

TEST_F(JobCenterConcurrency, CloseRunsWhatAJobThreadDispatchesToTheMainThread)
{
    // The test thread is the main thread; a job thread asks it for work while it closes the center.
    const auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    const auto previous = QvMainThreadDispatcherInstall(dispatcher);
    const std::string card = rig.makeCard("CARD", {{"a.bin", 1000}});
    Gate preparing;
    std::atomic<bool> dispatched{false};
    std::atomic<bool> ranOnMain{false};
    rig.onStatus([&](const JobRef& job, QvStatus status) {
        if (status != kQvStatusPreparing)
            return;
        preparing.open();
        // Only once the close has cancelled the job, like an alert raised during the close.
        if (!WaitUntil([&] { return job->jobCancelled(); }))
            return;
        dispatched = SafeSyncDispatchOnMain([&] { ranOnMain = IsMainThread(); });
    });
    std::string uuid;
    ASSERT_EQ(rig.createJob("Card A", {card}, {rig.makeFolder("SSD")}, &uuid), 0);
    ASSERT_TRUE(preparing.wait());
    std::weak_ptr<Job> weak = rig.center().getJobWith(uuid.c_str(), nullptr);

    JobCenter::closeJobCenter();
    EXPECT_EQ(JobCenter::shared(), nullptr);
    EXPECT_TRUE(dispatched);
    EXPECT_TRUE(ranOnMain);
    // Every job thread returned, so the center freed its jobs.
    EXPECT_TRUE(weak.expired());
    QvMainThreadDispatcherInstall(previous);
}

} // namespace
} // namespace mavrel::test
