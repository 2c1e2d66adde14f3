// What the bridge adds to every refresh of the interface: on a finished job of many small tasks,
// every task read through the bridge and 100 job-list rows, against the same job-center calls
// followed by the same dictionary conversion. Also one synchronous hop to the main thread from a
// worker through the program's Qt dispatcher (printed, no reference).
//
//   bench_BridgeBench [--tasks N] [benchmark options]   (N small files, 10,000 by default)

#include "BenchSupport.h"

#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/jobs/PathInfo.h"
#include "platform/PowerInhibitor.h"
#include "shell/core/Interface.h"
#include "shell/core/QtMainThreadDispatcher.h"

#include <QCoreApplication>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Job-list row reads per iteration in both benchmarks; it is added to the task count for the items
// processed.
constexpr int kJobRows = 100;

// Given to the job center in place of a real inhibitor: hold reports success without holding
// anything, and release does nothing.
class InertPowerInhibitor : public PowerInhibitor
{
public:
    bool hold(std::string*) override { return true; }
    void release() override {}
};

// Answers as a program without windows would, and tells when a job has ended.
class WaitingDelegate : public InterfaceDelegate
{
public:
    void alertFor(QvAlertType type, const std::string& prompt, QvError error) override
    {
        std::fprintf(stderr, "alert %d (error %d) %s\n", static_cast<int>(type), static_cast<int>(error),
                     prompt.c_str());
    }
    // Refuses every request, with the error cleared so the refusal is not a failure.
    bool askPermissionFor(QvAlertType, QvError* error, const std::string&) override
    {
        QvErrorSet(error, 0);
        return false;
    }
    // Hands the conflicts back unchanged, with no error.
    QvPlistValue warnDuplicatesForJobWith(const std::string&, const QvPlistValue& conflicts, QvError* error) override
    {
        QvErrorSet(error, 0);
        return conflicts;
    }
    // Sets the status and UUID under the mutex before waking, so a waiter that checks its
    // predicate later still sees them.
    QvError notifyJobFinishedWith(QvStatus status, const std::string&, const std::string& uuid) override
    {
        std::lock_guard lock(fMutex);
        fStatus = status;
        fUUID = uuid;
        fEnded.notify_all();
        return 0;
    }
    void updateLogWindowWith(const std::string&) override {}
    void updateVolumeDetailsWith(const QvPlistValue&) override {}
    bool displayingOnGoingJob() override { return false; }
    void removeFromFileSystemStackWithPath(const std::string&) override {}
    bool isPathInDestinationStackWithPath(const std::string&) override { return false; }
    QvError showUpdateWindowWith(ZEL_UpdateMonitor*) override { return 0; }
    QvError startCheckingForUpdatesWith(UpdateCenter*) override { return 0; }
    QvError showSplashWindow() override { return 0; }
    void updateSourceStackDetailsWith(const QvPlistValue&, QvError*) override {}

    // The ended job's status and UUID.
    std::pair<QvStatus, std::string> waitForEnd()
    {
        std::unique_lock lock(fMutex);
        // The predicate covers both a spurious wakeup and a notification that came before the wait
        // began. An end reported with an empty UUID does not release the wait.
        fEnded.wait(lock, [this] { return !fUUID.empty(); });
        return {fStatus, fUUID};
    }

private:
    std::mutex fMutex;
    std::condition_variable fEnded;
    QvStatus fStatus = 0;
    std::string fUUID;
};

// One path entry: a dictionary of "Key", "DataType" and "Data", the form used by each frame type
// in JobDictionary.
QvPlistValue PathPayload(const std::string& key, int64_t type, const std::string& data)
{
    QvPlistValue payload = QvPlistValue::MakeDictionary();
    payload.dictionary()->set("Key", QvPlistValue::MakeString(key));
    payload.dictionary()->set("DataType", QvPlistValue::MakeInteger(type));
    payload.dictionary()->set("Data", QvPlistValue::MakeString(data));
    return payload;
}

// A job request of three frame types, each an array of path entries: the job ID, one source folder
// and one destination folder.
QvPlistValue JobDictionary(const std::string& jobID, const std::string& source, const std::string& destination)
{
    QvPlistValue job = QvPlistValue::MakeArray();
    job.array()->append(PathPayload("kJobIDKey", kQvDataTypeString, jobID));
    QvPlistValue sources = QvPlistValue::MakeArray();
    sources.array()->append(PathPayload(kDefaultFileSystemKey, kQvDataTypePath, source));
    QvPlistValue destinations = QvPlistValue::MakeArray();
    destinations.array()->append(PathPayload(kDefaultFileSystemKey, kQvDataTypePath, destination));
    QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    dictionary.dictionary()->set("kJobFrameType", job);
    dictionary.dictionary()->set("kSourcesFrameType", sources);
    dictionary.dictionary()->set("kDestinationFrameType", destinations);
    return dictionary;
}

// Benchmark functions receive only their State, so main fills this after the job ends and before
// RunBenchmarks. `bridge` points at an Interface on main's stack and is valid only inside main's
// inner block.
struct Fixture
{
    Interface* bridge = nullptr;
    std::string uuid;
    uint32_t tasks = 0;
};
Fixture gFixture;

void BridgeReads(benchmark::State& state)
{
    // Each iteration reads every task of the ended job by index, then job row 0 kJobRows times.
    for (auto _ : state) {
        QvError code = 0;
        for (uint32_t index = 0; index < gFixture.tasks; ++index)
            benchmark::DoNotOptimize(gFixture.bridge->getTaskAt(index, gFixture.uuid, &code));
        for (int row = 0; row < kJobRows; ++row)
            benchmark::DoNotOptimize(gFixture.bridge->getMinimalJobDataForJobAt(0, &code));
    }
    // With 10,000 tasks an iteration counts 10,000 + 100 = 10,100 items.
    state.SetItemsProcessed(state.iterations() * (gFixture.tasks + kJobRows));
}
BENCHMARK(BridgeReads)->Unit(benchmark::kMillisecond)->Repetitions(3);

// The reference: the job center's packets and the one conversion, with nothing between.
void ReferenceReads(benchmark::State& state)
{
    JobCenter* center = JobCenter::shared();
    for (auto _ : state) {
        QvError code = 0;
        for (uint32_t index = 0; index < gFixture.tasks; ++index) {
            // The owner frees each packet when its loop body ends, so every read pays for its
            // free, as a bridge read would.
            QvPacketOwner packet(center->getTaskAt(index, gFixture.uuid.c_str(), &code));
            benchmark::DoNotOptimize(QvPacketCreateNSDictionary(packet.get(), &code));
        }
        for (int row = 0; row < kJobRows; ++row) {
            QvPacketOwner packet(center->getMinimalJobDataForJobAt(0, &code));
            benchmark::DoNotOptimize(QvPacketCreateNSDictionary(packet.get(), &code));
        }
    }
    state.SetItemsProcessed(state.iterations() * (gFixture.tasks + kJobRows));
}
BENCHMARK(ReferenceReads)->Unit(benchmark::kMillisecond)->Repetitions(3);

// One synchronous hop from a worker to the main thread, the main thread running Qt's event loop.
double MainThreadRoundTripMicroseconds(int rounds)
{
    std::atomic<bool> done{false};
    double seconds = 0;
    // The worker times `rounds` synchronous hops while the main thread below pumps Qt events to
    // serve them.
    std::thread worker([&] {
        const auto start = bench::Clock::now();
        for (int round = 0; round < rounds; ++round)
            SafeSyncDispatchOnMain([] {});
        seconds = bench::SecondsSince(start);
        done = true;
        // After `done` is set, an empty queued call wakes the main thread. Without it,
        // processEvents could keep waiting for an event that never comes.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!done.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The join makes the worker's write of `seconds` visible here. With 2,000 rounds in 0.01 s the
    // result is 5 us.
    worker.join();
    return seconds / rounds * 1e6;
}

// Takes "--tasks N" out of the arguments.
uint32_t TakeTaskCount(int* argc, char** argv)
{
    uint32_t tasks = 10000;
    // Takes the first "--tasks" that has a value after it; a trailing "--tasks" is left for the
    // benchmark library.
    for (int index = 1; index < *argc; ++index) {
        if (std::strcmp(argv[index], "--tasks") == 0 && index + 1 < *argc) {
            tasks = static_cast<uint32_t>(std::stoul(argv[index + 1]));
            // Shifts every later argument, including the null at argv[argc], two places left. For
            // example, "prog --tasks 50 --x" becomes "prog --x", and argc goes from 4 to 2.
            for (int rest = index; rest + 2 <= *argc; ++rest)
                argv[rest] = argv[rest + 2];
            *argc -= 2;
            break;
        }
    }
    return tasks;
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before InitializeBenchmarks, so the library never sees "--tasks" as an unknown
    // argument.
    const uint32_t files = TakeTaskCount(&argc, argv);
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    // The Qt dispatcher's hops to the main thread are served by this application's event loop.
    QCoreApplication application(argc, argv);

    // A data folder and a card of its own, removed at the end.
    char pattern[] = "/tmp/mavrel-bridge-bench-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr)
        return 1;
    setenv("XDG_DATA_HOME", (std::string(root) + "/data").c_str(), 1);
    const std::string card = std::string(root) + "/CARD";
    const std::string destination = std::string(root) + "/SSD";
    std::filesystem::create_directories(card);
    std::filesystem::create_directories(destination);
    for (uint32_t index = 0; index < files; ++index)
        std::ofstream(card + "/F" + std::to_string(index) + ".txt") << "frame " << index << "\n";

    // Installed before the Interface is made, and removed and stopped only after the Interface has
    // left its block.
    const auto dispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    QvMainThreadDispatcherInstall(dispatcher);
    int status = 0;
    {
        TopMavrelOptions options;
        options.jobCenter.powerInhibitor = std::make_unique<InertPowerInhibitor>();
        QvError code = 0;
        // `code` carries any start-up error; it is checked together with the job's creation.
        Interface bridge(&code, std::move(options));
        WaitingDelegate delegate;
        (void)bridge.setAppDelegate(&delegate); // a delegate is never refused
        if (code != 0 || bridge.createNewJob(JobDictionary("Bench", card, destination)) != 0) {
            std::fprintf(stderr, "the job could not be made (start-up %d)\n", static_cast<int>(code));
            status = 1;
        } else {
            // Blocks until the delegate hears the job end; the benchmarks then read a job that no
            // longer changes.
            const auto [ended, uuid] = delegate.waitForEnd();
            // The task count comes from the bridge, not from `files`.
            gFixture = {&bridge, uuid, bridge.taskCountForJob(uuid, &code)};
            std::printf("job of %u tasks ended with status %d\n", gFixture.tasks, static_cast<int>(ended));
            bench::RatioReporter reporter(bench::RatioReporter::Keep::Fastest);
            bench::RunBenchmarks(reporter);
            // Bridge time over reference time, from the fastest of each benchmark's three
            // repetitions.
            reporter.printRatio("bridge reads / job center reads with the same conversion", "BridgeReads",
                                "ReferenceReads", 3, "at most 1.2 expected");
            std::printf("synchronous main-thread round trip from a worker: %.1f us\n",
                        MainThreadRoundTripMicroseconds(2000));
        }
        // Shutdown runs in this order: quitting, closing the job center, termination, then
        // detaching the delegate, all before the Interface and the delegate are destroyed at the
        // end of the block.
        bridge.topMavrel()->setQuitting();
        JobCenter::closeJobCenter();
        (void)bridge.applicationWillTerminate(); // the bench is over either way
        (void)bridge.setAppDelegate(nullptr);    // detaching answers "no delegate"
    }
    QvMainThreadDispatcherInstall(nullptr);
    dispatcher->stop();
    // Removes the card, the destination and the data folder together.
    std::filesystem::remove_all(root);
    return status;
}
