// The job list's cost on the main thread: the real list in the real sidebar of the program's main
// window at its normal size, over the real bridge and job center, with jobs in every state a row
// draws: finished, errored (a source that cannot be read) and cancelled jobs run to their end, one
// job copying (its reads held) and the rest waiting for their turn behind it (one job at a time).
// The list's one-second timer runs for the given seconds; the figure is the main thread's CPU time
// over the wall time (the thread's own CPU clock, so the job threads do not count), as a share of
// one core. Measured twice: with the bridge answering, and with the list's packets answered from
// packets stored beforehand, which separates the widgets' cost from the bridge's. Exits non-zero
// when the list did not show every job.
//
//   bench_JobListBench [--jobs N] [--seconds S] [--dir FOLDER]

#include "BenchSupport.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "support/FaultInjectingFileIO.h"
#include "support/ScriptedInterface.h"
#include "support/qt/ProgramHarness.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

// The list's packets as the bridge gave them once, answered from memory.
class StoredRows : public ScriptedInterface
{
public:
    uint32_t getNumberOfJobs() override { return static_cast<uint32_t>(fRows.size()); }
    QvPlistValue getMinimalJobDataForJobAt(uint32_t index, QvError* error) override
    {
        *error = index < fRows.size() ? kQvNoError : 2049;
        return index < fRows.size() ? fRows[index].deepCopy() : QvPlistValue();
    }

    std::vector<QvPlistValue> fRows;
};

// Reads of the copying job wait here until the benchmark ends.
struct Hold
{
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
};

Interface& Bridge()
{
    return *AppDelegate::shared()->fInterface();
}

std::string Start(const std::string& id, const std::string& source, const std::string& destination)
{
    std::string uuid;
    const uint32_t before = Bridge().getNumberOfJobs();
    if (Bridge().createNewJob(MakeJobPacket(id, std::vector<std::string>{source}, {destination})) != kQvNoError)
        return {};
    // The job center puts a new job at the head of its list before sorting; the one not seen yet.
    (void)QTest::qWaitFor([&] { return Bridge().getNumberOfJobs() > before; }, 60000);
    QvError error = kQvNoError;
    for (uint32_t index = 0; index < Bridge().getNumberOfJobs(); ++index) {
        const QvPlistValue job = Bridge().getMinimalJobDataForJobAt(index, &error);
        const QvPlistValue* frame = job.isDictionary() ? job.dictionary()->find("kJobIDFrameType") : nullptr;
        if (frame != nullptr && *frame->array()->at(0).dictionary()->find("Data")->string() == id)
            uuid = *job.dictionary()->find("kUUIDFrameType")->array()->at(0).dictionary()->find("Data")->string();
    }
    return uuid;
}

bool Active(const std::string& uuid)
{
    QvError error = kQvNoError;
    return Bridge().isJobActive(uuid, &error) && error == kQvNoError;
}

void MakeCard(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/A001.bin", std::ios::binary) << std::string(2048, 'm');
}

struct Measurement
{
    double wall = 0;
    double cpu = 0;
    int rows = 0;
};

// Lets the program's event loop run the list for the seconds.
Measurement Run(JobList* list, double seconds)
{
    Measurement measured;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    QElapsedTimer wall;
    wall.start();
    const double cpu = bench::ThreadCpuSeconds();
    loop.exec();
    measured.cpu = bench::ThreadCpuSeconds() - cpu;
    measured.wall = static_cast<double>(wall.elapsed()) / 1000.0;
    measured.rows = list->numberOfRows();
    return measured;
}

bool Report(const char* what, const Measurement& measured, int jobs)
{
    if (measured.rows != jobs || measured.wall <= 0) {
        std::printf("%s: the list shows %d rows of %d jobs\n", what, measured.rows, jobs);
        return false;
    }
    std::printf("%s: main thread CPU %.2f%% of one core over %.1f s (%d rows)\n", what,
                100.0 * measured.cpu / measured.wall, measured.wall, measured.rows);
    return true;
}

// The machine's load average, which the figures depend on.
void PrintLoad()
{
    if (FILE* load = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, load) != nullptr)
            std::printf("load average: %s", text);
        std::fclose(load);
    }
    std::fflush(stdout);
}

// How many jobs the job center holds in each status.
void PrintStatuses()
{
    std::map<int, int> counts;
    for (uint32_t index = 0; index < Bridge().getNumberOfJobs(); ++index) {
        QvError error = kQvNoError;
        const QvPlistValue job = Bridge().getMinimalJobDataForJobAt(index, &error);
        const QvPlistValue* frame = job.isDictionary() ? job.dictionary()->find("kStatusCodeFrameType") : nullptr;
        if (frame != nullptr)
            ++counts[static_cast<int>(frame->array()->at(0).dictionary()->find("Data")->int64().value_or(-1))];
    }
    std::printf("statuses:");
    for (const auto& [status, count] : counts)
        std::printf(" %d x%d", status, count);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    int jobs = 100;
    double seconds = 60;
    std::string root = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "--jobs") == 0)
            jobs = std::max(5, std::atoi(argv[++index]));
        else if (std::strcmp(argv[index], "--seconds") == 0)
            seconds = std::max(0.5, std::atof(argv[++index]));
        else if (std::strcmp(argv[index], "--dir") == 0)
            root = argv[++index];
    }
    const std::string work = root + "/mavrel-joblist-bench-" + std::to_string(getpid());
    bench::UsePrivateProgramFolders(work);
    std::filesystem::create_directories(work + "/SSD");

    // Of the jobs: four in ten finished, one in seven errored, one in seven cancelled, one copying,
    // the rest waiting.
    const int finished = std::max(1, jobs * 4 / 10);
    const int errored = std::max(1, jobs / 7);
    const int cancelled = std::max(1, jobs / 7);
    const int waiting = jobs - finished - errored - cancelled - 1;
    std::printf("%d jobs, %.1f s per run, %u cores\n", jobs, seconds, std::thread::hardware_concurrency());
    PrintLoad();

    Hold hold;
    FaultInjectingFileIO fileIO;
    IOFault held;
    held.operation = IOOperation::kRead;
    held.pattern = "*/LIVE/*";
    held.count = 0;
    held.before = [&hold] { hold.wait(); };
    fileIO.addFault(held);
    IOFault broken;
    broken.operation = IOOperation::kRead;
    broken.pattern = "*/BROKEN*/*";
    broken.count = 0;
    broken.error = EIO;
    fileIO.addFault(broken);
    MavrelProgramOptions options;
    options.backEnd.jobCenter.jobEnvironment.fileIO = &fileIO;
    bool good = true;
    {
        ProgramHarness program(std::move(options));
        if (program.startStatus().has_value() ||
            !QTest::qWaitFor([] { return QvShellStateShared().fAppFinishedLoading; }, 60000)) {
            std::printf("the program did not start\n");
            return 1;
        }
        JobList* list = JobList::shared();
        if (list == nullptr) {
            std::printf("the program has no job list\n");
            return 1;
        }
        // Jobs that end, one after another.
        for (int index = 0; index < finished + errored; ++index) {
            const bool fails = index >= finished;
            const std::string card = work + (fails ? "/BROKEN" : "/CARD") + std::to_string(index);
            MakeCard(card);
            const std::string uuid =
                Start((fails ? "Errored " : "Finished ") + std::to_string(index), card, work + "/SSD");
            if (uuid.empty() || !QTest::qWaitFor([&] { return !Active(uuid); }, 120000)) {
                std::printf("job %d did not run\n", index);
                return 1;
            }
        }
        MakeCard(work + "/LIVE");
        const std::string live = Start("Copying", work + "/LIVE", work + "/SSD");
        MakeCard(work + "/NEXT");
        std::vector<std::string> queued;
        for (int index = 0; index < cancelled + std::max(0, waiting); ++index)
            queued.push_back(Start("Queued " + std::to_string(index), work + "/NEXT", work + "/SSD"));
        for (int index = 0; index < cancelled; ++index)
            Bridge().cancelJobWithUUID(queued[static_cast<size_t>(index)]);
        (void)QTest::qWaitFor(
            [&] {
                for (int index = 0; index < cancelled; ++index)
                    if (Active(queued[static_cast<size_t>(index)]))
                        return false;
                return true;
            },
            120000);
        (void)QTest::qWaitFor([&] { return list->numberOfRows() == jobs; }, 10000);
        PrintStatuses();

        good = Report("job list, bridge", Run(list, seconds), jobs) && good;
        StoredRows stored;
        for (uint32_t index = 0; index < Bridge().getNumberOfJobs(); ++index) {
            QvError error = kQvNoError;
            stored.fRows.push_back(Bridge().getMinimalJobDataForJobAt(index, &error));
        }
        list->setRequests(&stored);
        good = Report("job list, stored packets", Run(list, seconds), jobs) && good;
        list->setRequests(nullptr);
        PrintLoad();

        for (const std::string& uuid : queued)
            Bridge().cancelJobWithUUID(uuid);
        Bridge().cancelJobWithUUID(live);
        hold.release();
        (void)QTest::qWaitFor([&] { return Bridge().getNumberOfActiveJobs() == 0; }, 120000);
    }
    std::filesystem::remove_all(work);
    return good ? 0 : 1;
}
