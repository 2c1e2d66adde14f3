// The memory a job needs per file: 20,000 and then 100,000 files of 0-2 KiB (in folders of 1,000)
// offloaded to two destinations with the program's default template (a PDF report and an MHL per
// destination). Each job runs in a process of its own, so that neither inherits the other's heap.
// Prints, per job, the resident memory when each status began and how long each lasted, then
//   peak resident memory per file = (peak - resident memory at the job's start) / files
//   bench_JobMemoryBench [--dir FOLDER] [--files N]   (N: one job of N files only)

#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "offload/BenchCommon.h"
#include "offload/BenchJob.h"
#include "platform/QvPlistValue.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::mutex gStatusMutex;
struct StatusMark
{
    QvStatus status;
    double residentKiB; // when the status began
    std::chrono::steady_clock::time_point began;
};
std::vector<StatusMark> gStatusMarks;

// One job of `count` files in `work`; prints its figures. The process's exit status says whether it ended well.
int RunOneJob(int argc, char** argv, const std::string& work, int count)
{
    const std::string source = work + "/source", first = work + "/d1", second = work + "/d2";
    if (::mkdir(source.c_str(), 0755) != 0 || !GenerateSmallFiles(source, count, 20261213)) {
        std::fprintf(stderr, "the %d files cannot be made in %s\n", count, source.c_str());
        return 1;
    }
    FreshFolders(first, second);
    UseOffscreenDisplay();
    QGuiApplication application(argc, argv);
    const BenchJobCenter center(work);
    if (!center.opened())
        return 1;
    JobCenter::shared()->setStatusObserver([](const JobRef&, QvStatus status) {
        std::lock_guard lock(gStatusMutex);
        gStatusMarks.push_back({status, ProcessMemoryKiB("VmRSS:"), std::chrono::steady_clock::now()});
    });

    ResetPeakMemory();
    const double startKiB = ProcessMemoryKiB("VmRSS:");
    std::string uuid;
    bool ok =
        JobCenter::shared()->createNewJob(BenchJobDictionary("Memory", source, {first, second}), &uuid) == kQvNoError;
    if (const JobRef job = ok ? JobCenter::shared()->getJobWith(uuid.c_str(), nullptr) : nullptr) {
        job->join();
        ok = job->statusCode() == kQvStatusFinished;
        if (!ok)
            std::fprintf(stderr, "job status %d, error %d\n", job->statusCode(), job->jobError());
    }
    const double peakKiB = ProcessMemoryKiB("VmHWM:");
    {
        std::lock_guard lock(gStatusMutex);
        std::printf("files=%d resident MiB when each status began:", count);
        for (const StatusMark& mark : gStatusMarks)
            std::printf(" %d=%.0f", mark.status, mark.residentKiB / 1024);
        std::printf("\nfiles=%d seconds of each status:", count);
        for (size_t index = 0; index + 1 < gStatusMarks.size(); ++index)
            std::printf(
                " %d=%.2f", gStatusMarks[index].status,
                std::chrono::duration<double>(gStatusMarks[index + 1].began - gStatusMarks[index].began).count());
        std::printf("\n");
    }
    std::printf("files=%d start_MiB=%.0f peak_MiB=%.0f peak_per_file_KB=%.2f%s\n", count, startKiB / 1024,
                peakKiB / 1024, (peakKiB - startKiB) * 1.024 / count, ok ? "" : " (the job failed)");
    std::fflush(stdout);
    JobCenter::shared()->deleteJobWith(uuid.c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string place = "/dev/shm";
    std::vector<int> counts = {20000, 100000};
    for (int index = 1; index < argc; index += 2) {
        if (index + 1 < argc && std::strcmp(argv[index], "--dir") == 0) {
            place = argv[index + 1];
        } else if (index + 1 < argc && std::strcmp(argv[index], "--files") == 0 && std::atoi(argv[index + 1]) > 0) {
            counts = {std::atoi(argv[index + 1])};
        } else {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] [--files N]\n", argv[0]);
            return 2;
        }
    }
    bool ok = true;
    for (const int count : counts) {
        const std::string work = MakeBenchWorkFolder(place, "memory");
        if (work.empty())
            return 1;
        std::fflush(stdout);
        // A process per job: no thread is running yet, and the next job starts from a fresh heap.
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(RunOneJob(argc, argv, work, count));
        int status = 0;
        ok = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
        Shell("rm -rf " + Quote(work));
    }
    return ok ? 0 : 1;
}
