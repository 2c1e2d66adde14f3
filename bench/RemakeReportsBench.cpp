// Make Reports Again against the job itself: 10,000 and then 50,000 files of 0-2 KiB (in folders of
// 1,000) offloaded to two destinations with the program's default template (a PDF report and an MHL
// per destination); then the archive's report made again into a folder, as the archive window's
// Make Reports Again does. The job and the remake each run in a process of their own, so that
// neither inherits the other's heap, and each is measured from its own start:
//   peak ratio = the remake's peak resident memory / the job's (at most 1.5)
//   time ratio = the remake's seconds / the job's
//   bench_RemakeReportsBench [--dir FOLDER] [--files N]   (N: one job of N files only)

#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "offload/BenchCommon.h"
#include "offload/BenchJob.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// What one process measured, handed to the parent through a file in the work folder.
struct Figures
{
    double peakMiB = 0;
    double seconds = 0;
    double taskPlistMiB = 0; // the job's: the size of the Task.plist it archived
};

bool WriteFigures(const std::string& path, const Figures& figures, const std::string& extra = "")
{
    std::ofstream out(path);
    out << figures.peakMiB << " " << figures.seconds << " " << figures.taskPlistMiB << " " << extra << "\n";
    return bool(out);
}

bool ReadFigures(const std::string& path, Figures* figures, std::string* extra = nullptr)
{
    std::ifstream in(path);
    in >> figures->peakMiB >> figures->seconds >> figures->taskPlistMiB;
    if (!in)
        return false;
    if (extra != nullptr)
        in >> *extra;
    return extra == nullptr || !extra->empty();
}

// The job of `count` files in `work`; its figures and its UUID go to <work>/job.
int RunJob(int argc, char** argv, const std::string& work, int count)
{
    const std::string source = work + "/source", first = work + "/d1", second = work + "/d2";
    if (::mkdir(source.c_str(), 0755) != 0 || !GenerateSmallFiles(source, count, 20261214)) {
        std::fprintf(stderr, "the %d files cannot be made in %s\n", count, source.c_str());
        return 1;
    }
    FreshFolders(first, second);
    UseOffscreenDisplay();
    QGuiApplication application(argc, argv);
    const BenchJobCenter center(work);
    if (!center.opened())
        return 1;
    ResetPeakMemory();
    const auto began = std::chrono::steady_clock::now();
    std::string uuid;
    bool ok =
        JobCenter::shared()->createNewJob(BenchJobDictionary("Remade", source, {first, second}), &uuid) == kQvNoError;
    if (const JobRef job = ok ? JobCenter::shared()->getJobWith(uuid.c_str(), nullptr) : nullptr) {
        job->join();
        ok = job->statusCode() == kQvStatusFinished;
        if (!ok)
            std::fprintf(stderr, "job status %d, error %d\n", job->statusCode(), job->jobError());
    }
    Figures figures{ProcessMemoryKiB("VmHWM:") / 1024,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
    struct stat task = {};
    if (::stat((center.dataFolder() + "/Archives/Jobs/" + uuid + "/Task.plist").c_str(), &task) == 0)
        figures.taskPlistMiB = double(task.st_size) / (1 << 20);
    return ok && WriteFigures(work + "/job", figures, uuid) ? 0 : 1;
}

// The archive's reports made again into <work>/chosen; its figures go to <work>/remake.
int RunRemake(int argc, char** argv, const std::string& work, const std::string& uuid)
{
    const std::string chosen = work + "/chosen";
    if (::mkdir(chosen.c_str(), 0755) != 0)
        return 1;
    UseOffscreenDisplay();
    QGuiApplication application(argc, argv);
    const BenchJobCenter center(work);
    if (!center.opened())
        return 1;
    ResetPeakMemory();
    const auto began = std::chrono::steady_clock::now();
    const QvError code = JobCenter::shared()->createReportForArchivedJobWith(uuid.c_str(), chosen.c_str());
    const Figures figures{ProcessMemoryKiB("VmHWM:") / 1024,
                          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()};
    if (code != kQvNoError)
        std::fprintf(stderr, "Make Reports Again: error %d\n", code);
    return code == kQvNoError && WriteFigures(work + "/remake", figures) ? 0 : 1;
}

template <typename Body>
bool InChild(Body body)
{
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string place = "/dev/shm";
    std::vector<int> counts = {10000, 50000};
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
        const std::string work = MakeBenchWorkFolder(place, "remake");
        if (work.empty())
            return 1;
        Figures job;
        Figures remake;
        std::string uuid;
        const bool measured =
            InChild([&] { return RunJob(argc, argv, work, count); }) && ReadFigures(work + "/job", &job, &uuid) &&
            InChild([&] { return RunRemake(argc, argv, work, uuid); }) && ReadFigures(work + "/remake", &remake);
        if (!measured) {
            std::printf("files=%d: not measured (the job or the remake failed)\n", count);
            ok = false;
        } else {
            std::printf("files=%d Task.plist_MiB=%.0f job: peak_MiB=%.0f seconds=%.2f  Make Reports Again: "
                        "peak_MiB=%.0f seconds=%.2f\n",
                        count, job.taskPlistMiB, job.peakMiB, job.seconds, remake.peakMiB, remake.seconds);
            std::printf("files=%d Make Reports Again / job: peak %.2f (at most 1.50), time %.2f\n", count,
                        remake.peakMiB / job.peakMiB, remake.seconds / job.seconds);
        }
        std::fflush(stdout);
        Shell("rm -rf " + Quote(work));
    }
    return ok ? 0 : 1;
}
