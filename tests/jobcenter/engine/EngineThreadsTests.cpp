// The engine's threads: helper threads that cannot start, cancellation during a slow copy and a
// slow verification, and the overlap of reading and writing that makes the pipeline worth having.

#include "jobcenter/support/EngineFixture.h"

#include "foundation/QvFileSystem.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/QvFanOut.h"
#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace mavrel::test {
namespace {

using namespace std::chrono_literals;

// A writer or reader thread that cannot start: the chunk or read it should have done is not done,
// the file fails with 3 and the threads that did start are joined.
TEST(EngineHelperThreads, AWriterOrReaderThatCannotStartFailsItsFileWith3)
{
    const struct
    {
        const char* role;
        uint64_t firstCall;
        QvError copyError;
        QvError verifyError;
    } cases[] = {
        {"writer", 1, 3, 3},
        {"writer", 2, 3, 3},
        {"reader", 1, 0, 3},
        {"reader", 2, 0, 3},
    };
    for (const auto& entry : cases) {
        EngineRig rig;
        const std::string file = rig.path("src/f.bin");
        FixtureGenerator(31).writeFile(file, kQvChunkSize + 99);
        // Three destinations: the first worker to write starts both of its helper writers at once,
        // so "call 2" is that worker's second helper whichever worker gets there first.
        ASSERT_EQ(rig.addSource(file, {rig.path("d1"), rig.path("d2"), rig.path("d3")}), 0);
        IOFault fault;
        fault.operation = IOOperation::kStartThread;
        fault.pattern = entry.role;
        fault.firstCall = entry.firstCall;
        fault.count = 0;
        fault.error = EAGAIN;
        rig.io().addFault(fault);
        const std::string label = std::string(entry.role) + " from call " + std::to_string(entry.firstCall);
        EXPECT_EQ(rig.copy(), 0) << label;
        EXPECT_EQ(rig.task(file)->fTaskError.get(), entry.copyError) << label;
        if (entry.copyError == 0) {
            EXPECT_EQ(rig.verify(), entry.verifyError) << label;
            EXPECT_EQ(rig.task(file)->fTaskError.get(), entry.verifyError) << label;
        } else {
            EXPECT_FALSE(dynamic_cast<JobTaskFile*>(rig.task(file))->copied()) << label;
        }
        EXPECT_TRUE(rig.io().openDescriptors().empty()) << label;
    }
}

// The writer threads live for the whole run and are handed every chunk: a failed sync of one copy
// is reported for that copy alone, and the same writers go on writing every other copy, the failed
// file's other copy included.
TEST(EngineHelperThreads, AWriterKeptForTheRunReportsAFailedSyncAndWritesOnForTheOthers)
{
    EngineRig rig;
    FixtureGenerator generator(47);
    std::vector<std::string> files;
    for (int index = 0; index < 12; ++index) {
        files.push_back(rig.path("src/CARD/f" + std::to_string(index) + ".bin"));
        // Every third file spans three chunks, so chunks far outnumber the workers.
        generator.writeFile(files.back(), index % 3 == 0 ? 2 * kQvChunkSize + 5 : 70000 + index);
    }
    ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
    const std::string faulted = files[6];
    IOFault fault;
    fault.operation = IOOperation::kSync;
    fault.pattern = TemporaryCopyPattern(rig.path("d2/CARD/f6.bin"));
    fault.firstCall = 2; // after its first chunk
    fault.count = 1;
    fault.error = EIO;
    rig.io().addFault(fault);

    EXPECT_EQ(rig.copy(), 0);
    // A writer per destination and worker at most, however many chunks and files there were.
    EXPECT_LE(rig.io().calls(IOOperation::kStartThread, "writer").size(),
              size_t(kQvCopyWorkerCount + kQvSmallFileCopyWorkerCount));
    EXPECT_GT(rig.io().calls(IOOperation::kSync, TemporaryCopyPattern(rig.path("d2/CARD/*"))).size(),
              size_t(2 * kQvCopyWorkerCount));
    EXPECT_EQ(rig.io().calls(IOOperation::kWrite, TemporaryCopyPattern(rig.path("d2/CARD/f6.bin"))).size(), 2u)
        << "a chunk was written after the failed sync";

    EXPECT_EQ(rig.verify(), kQvTaskDestinationWriteFailed);
    EXPECT_TRUE(rig.io().openDescriptors().empty());
    for (const std::string& file : files) {
        JobTask* task = rig.task(file);
        ASSERT_NE(task, nullptr);
        const std::string name = file.substr(file.rfind('/'));
        const std::vector<JobTaskPath*> copies = task->destinations();
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_TRUE(SameFiles(file, rig.path("d1/CARD") + name)) << name;
        EXPECT_TRUE(copies[0]->fVerified.load()) << name;
        if (file == faulted) {
            EXPECT_EQ(task->fTaskError.get(), kQvTaskDestinationWriteFailed);
            EXPECT_EQ(copies[1]->copyError(), kQvTaskDestinationWriteFailed);
            EXPECT_FALSE(copies[1]->fVerified.load());
            EXPECT_FALSE(PathExists(rig.path("d2/CARD") + name));
        } else {
            EXPECT_EQ(task->fTaskError.get(), 0) << name;
            EXPECT_EQ(task->fSubTaskState.get(), kQvSubTaskDone) << name;
            EXPECT_TRUE(SameFiles(file, rig.path("d2/CARD") + name)) << name;
            EXPECT_TRUE(copies[1]->fVerified.load()) << name;
        }
    }
}

// Small files are opened by more workers at once than there are workers for files of any size,
// both to copy them and to verify them: each open waits until one more than those workers are
// opening at once, or until a deadline.
TEST(EngineSmallFileWorkers, MoreWorkersOpenSmallFilesAtOnce)
{
    const struct
    {
        IOOperation open;
        const char* folder;
        int workers;
    } cases[] = {
        {IOOperation::kOpenSource, "src/CARD", kQvCopyWorkerCount},
        {IOOperation::kOpenForVerify, "d/CARD", kQvVerifyWorkerCount},
    };
    for (const auto& entry : cases) {
        EngineRig rig;
        FixtureGenerator generator(53);
        for (int index = 0; index < 12; ++index)
            generator.writeFile(rig.path("src/CARD/f" + std::to_string(index) + ".bin"), 1000 + index);
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d")}), 0);
        std::mutex mutex;
        std::condition_variable changed;
        int opening = 0;
        int most = 0;
        IOFault meet;
        meet.operation = entry.open;
        meet.pattern = rig.path(entry.folder) + "/*";
        meet.count = 0;
        meet.before = [&] {
            std::unique_lock<std::mutex> lock(mutex);
            most = std::max(most, ++opening);
            changed.notify_all();
            changed.wait_for(lock, 20s, [&] { return most > entry.workers; });
            --opening;
        };
        if (entry.open == IOOperation::kOpenSource)
            rig.io().addFault(meet);
        ASSERT_EQ(rig.copy(), 0);
        if (entry.open == IOOperation::kOpenForVerify)
            rig.io().addFault(meet);
        ASSERT_EQ(rig.verify(), 0);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_GT(most, entry.workers) << entry.folder;
    }
}

// Cancelling while every read is slow: the run returns 249 after at most one more chunk per worker.
TEST(EngineCancellation, CancellingASlowCopyOrVerificationEndsItWith249)
{
    for (const bool duringVerification : {false, true}) {
        EngineRig rig;
        FixtureGenerator generator(41);
        for (int index = 0; index < 4; ++index)
            generator.writeFile(rig.path("src/CARD/f" + std::to_string(index) + ".bin"), 2 * kQvChunkSize);
        ASSERT_EQ(rig.addSource(rig.path("src/CARD"), {rig.path("d1"), rig.path("d2")}), 0);
        if (duringVerification) {
            ASSERT_EQ(rig.copy(), 0);
        }
        // The cancel comes once the workers are reading, so the bound below holds the stop alone,
        // not the run's start-up, whatever the machine's load.
        std::promise<void> reading;
        std::once_flag firstRead;
        IOFault slow;
        slow.operation = IOOperation::kRead;
        slow.count = 0;
        slow.latency = 100ms;
        slow.before = [&] { std::call_once(firstRead, [&] { reading.set_value(); }); };
        rig.io().addFault(slow);
        rig.io().clearCalls();
        auto run = std::async(std::launch::async, [&] { return duringVerification ? rig.verify() : rig.copy(); });
        ASSERT_EQ(reading.get_future().wait_for(60s), std::future_status::ready) << "no read began";
        const auto cancelled = std::chrono::steady_clock::now();
        rig.context().cancelJob();
        ASSERT_EQ(run.wait_for(60s), std::future_status::ready) << "the run did not end";
        EXPECT_EQ(run.get(), kQvTaskCancelled);
        // Each worker ends the read it is in and starts at most one more (it may have looked at the
        // cancel just before it came): counted, not timed, so the machine's load cannot fail it.
        std::map<std::thread::id, int> readsAfterCancel;
        for (const IOCall& call : rig.io().calls()) {
            if (call.operation == IOOperation::kRead && call.start > cancelled)
                ++readsAfterCancel[call.thread];
        }
        for (const auto& [thread, reads] : readsAfterCancel)
            EXPECT_LE(reads, 1) << (duringVerification ? "verification" : "copy");
        EXPECT_TRUE(rig.io().openDescriptors().empty());
        for (JobTask* task : rig.tasks()) {
            EXPECT_NE(task->fSubTaskState.get(), kQvSubTaskDone) << "a task was verified after the cancel";
        }
    }
}

// An open that takes long (a slow medium, or a file that is not what it was) holds up no other
// worker: while the first file's open waits, another worker takes and opens the next file.
TEST(EngineTaskSwitch, ASlowOpenHoldsUpNoOtherWorker)
{
    EngineRig rig;
    const std::string slow = rig.path("src/slow.bin");
    FixtureGenerator generator(41);
    generator.writeFile(slow, 100);
    generator.writeFile(rig.path("src/more/b.bin"), 100);
    generator.writeFile(rig.path("src/more/c.bin"), 100);
    // The slow file's task comes first, so the first worker to take a task takes it.
    ASSERT_EQ(rig.addSource(slow, {rig.path("d")}), 0);
    ASSERT_EQ(rig.addSource(rig.path("src/more"), {rig.path("d")}), 0);

    std::mutex mutex;
    std::condition_variable opened;
    int otherOpens = 0;
    bool othersOpenedMeanwhile = false;
    IOFault wait;
    wait.operation = IOOperation::kOpenSource;
    wait.pattern = slow;
    wait.before = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        othersOpenedMeanwhile = opened.wait_for(lock, 10s, [&] { return otherOpens > 0; });
    };
    rig.io().addFault(wait);
    IOFault count;
    count.operation = IOOperation::kOpenSource;
    count.pattern = rig.path("src/more/*");
    count.count = 0;
    count.before = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        ++otherOpens;
        opened.notify_all();
    };
    rig.io().addFault(count);

    EXPECT_EQ(rig.copy(), 0);
    EXPECT_TRUE(othersOpenedMeanwhile) << "the other workers waited for the slow open";
    ASSERT_EQ(rig.verify(), 0);
    EXPECT_TRUE(SameFiles(slow, rig.path("d/slow.bin")));
}

// A fan-out whose rounds have different numbers of items (the syncer's lanes, a verification whose
// copies failed on one drive): a helper that sat a round out and woke late must neither do an item of
// the next round twice nor count it twice, which left the caller waiting for good.
TEST(EngineFanOutConcurrency, EveryItemOfEveryRoundIsDoneOnceWhateverTheRoundsSizes)
{
    constexpr size_t kHelpers = 8;
    QvFanOut fanOut(QvFileIODefault(), "lane");
    std::array<std::atomic<int>, kHelpers> done{};
    const std::function<void(size_t)> work = [&](size_t index) { done[index].fetch_add(1); };
    auto rounds = std::async(std::launch::async, [&] {
        std::string wrong;
        for (int round = 0; round < 10000 && wrong.empty(); ++round) {
            // Mostly two items, now and then all: most helpers sit most rounds out.
            const size_t count = round % 3 == 0 ? kHelpers : 2;
            if (fanOut.run(count, work) != kQvNoError)
                return std::string("a helper could not start");
            for (size_t index = 0; index < kHelpers; ++index) {
                const int times = done[index].exchange(0);
                if (times != (index < count ? 1 : 0))
                    wrong = "round " + std::to_string(round) + ": item " + std::to_string(index) + " done " +
                            std::to_string(times) + " times of " + std::to_string(count) + " items";
            }
        }
        return wrong;
    });
    ASSERT_EQ(rounds.wait_for(60s), std::future_status::ready) << "a round never ended";
    EXPECT_EQ(rounds.get(), "");
}

} // namespace
} // namespace mavrel::test
