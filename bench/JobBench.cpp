// Whole jobs through the job center against the engine alone on the same data: the engine
// benchmark's two data sets (24 x 128 MiB; 10,000 x 64 KiB in 20 folders) offloaded to two
// destinations, each run three ways, interleaved: the engine alone, a job with the default
// template (xxHash-64, checksum verification, a PDF report and an MHL per destination), and the
// same job with report format 0 and the MHL off. Prints, as medians:
//   job with reports / job without      target <= 3 (small), <= 1.05 (big)
//   each job / engine alone
//   the report phase (status 7) of each job
//   peak resident memory of each job    target <= 512 MiB (small)
//   preparation (3 -> 4) / find -printf target <= 5 (small)
// A third set, 20,000 files of 0 to 4 KiB, is offloaded on a real disk file system (an ext4 image on a
// loop device where the benchmark runs as root, else a folder on the build folder's disk) by a job
// with the default template and the TXT report, against the careful manual way on the same disk:
// both `cp -a` and an `xxhsum` list of the source at once, `sync`, the page cache dropped, then
// `xxhsum -c` in each copy at once. A fourth set, 1,000 folders of two files of 0 to 2 KiB in 50
// groups, goes the same way: there the folders made for the copies, and their names put on the
// medium, cost more than the files. Before every run the page cache is dropped. Prints, as medians:
//   job / manual way                    target <= 1.5 (smallfiles, manyfolders)
//   the job's copy, verification and report phases
//   bench_JobBench [--dir FOLDER] [--set big|small|smallfiles|manyfolders|all|tiny] [--runs N] [--keep FOLDER]
// --keep copies what the last job of each set wrote (its archive folder and the reports on the
// destinations) to FOLDER/<set>, to compare the written files of two builds.

#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "offload/BenchCommon.h"
#include "offload/BenchJob.h"
#include "offload/DiskPlace.h"
#include "offload/OffloadDataSets.h"
#include "offload/OffloadRun.h"
#include "platform/QvPlistValue.h"

#include <QGuiApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

struct JobTimes
{
    bool ok = false;
    double total = 0;       // createNewJob to the job's end
    double preparation = 0; // status 3 to status 4
    double copy = 0;        // status 4 to the next status
    double verify = 0;      // status 5 to the next status
    double reports = 0;     // status 7 to the next status
    double peakMiB = 0;     // the process's peak resident memory during the job
    double startMiB = 0;    // its resident memory when the job began
};

double PeakMemoryMiB()
{
    return ProcessMemoryKiB("VmHWM:") / 1024;
}

std::atomic<int64_t> gPreparing{0}, gCopying{0};
// Every status of the job being measured with its time, to show where the time goes.
std::mutex gPhasesMutex;
std::vector<std::pair<QvStatus, int64_t>> gPhases;

int64_t Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The two templates the jobs run with: the program's default one, and the same without reports.
std::unique_ptr<QvTemplateRec> gWithReports, gWithoutReports;

JobTimes RunJob(const QvTemplateRec& record, const std::string& source, const std::string& first,
                const std::string& second)
{
    if (JobCenter::shared()->templateHandler()->writeTemplateRec(&record) != kQvNoError) {
        std::fprintf(stderr, "the template cannot be written\n");
        return {};
    }
    JobTimes times;
    gPreparing = gCopying = 0;
    {
        std::lock_guard lock(gPhasesMutex);
        gPhases.clear();
    }
    ResetPeakMemory();
    times.startMiB = ProcessMemoryKiB("VmRSS:") / 1024;
    const auto start = Clock::now();
    std::string uuid;
    if (const QvError code =
            JobCenter::shared()->createNewJob(BenchJobDictionary("Bench", source, {first, second}), &uuid);
        code != kQvNoError) {
        std::fprintf(stderr, "createNewJob: %d\n", code);
        return times;
    }
    const JobRef job = JobCenter::shared()->getJobWith(uuid.c_str(), nullptr);
    if (job == nullptr)
        return times;
    job->join();
    times.total = Seconds(start, Clock::now());
    times.peakMiB = PeakMemoryMiB();
    times.preparation = double(gCopying - gPreparing) / 1e9;
    times.ok = job->statusCode() == kQvStatusFinished && job->cleanUpError() == kQvNoError;
    if (!times.ok)
        std::fprintf(stderr, "job status %d, error %d, clean-up error %d\n", job->statusCode(), job->jobError(),
                     job->cleanUpError());
    JobCenter::shared()->deleteJobWith(uuid.c_str());
    std::lock_guard lock(gPhasesMutex);
    std::printf("  phases:");
    for (size_t index = 0; index + 1 < gPhases.size(); ++index) {
        const double seconds = double(gPhases[index + 1].second - gPhases[index].second) / 1e9;
        std::printf(" %d=%.3fs", gPhases[index].first, seconds);
        if (gPhases[index].first == kQvStatusReports)
            times.reports = seconds;
        else if (gPhases[index].first == kQvStatusCopying)
            times.copy = seconds;
        else if (gPhases[index].first == kQvStatusVerifying)
            times.verify = seconds;
    }
    std::printf("  peak %.0f MiB (from %.0f)\n", times.peakMiB, times.startMiB);
    return times;
}

// The archive folder of the job and everything on the destinations but the copied media.
void KeepWrittenFiles(const std::string& keep, const OffloadDataSet& set, const std::string& work,
                      const std::string& first, const std::string& second)
{
    const std::string target = keep + "/" + set.name;
    Shell("rm -rf " + Quote(target) + " && mkdir -p " + Quote(target + "/d1") + " " + Quote(target + "/d2"));
    Shell("cp -r " + Quote(work + "/data/Mavrel/Archives/Jobs") + " " + Quote(target + "/archive"));
    for (const auto& [from, to] : {std::pair{first, target + "/d1"}, std::pair{second, target + "/d2"}})
        Shell("find " + Quote(from) + " -mindepth 1 -maxdepth 1 ! -name " + Quote(set.name) + " -exec cp -r {} " +
              Quote(to) + " \\;");
}

bool BenchSet(const OffloadDataSet& set, const std::string& work, int runs, const std::string& keep)
{
    const std::string source = work + "/" + set.name;
    const std::string first = work + "/d1", second = work + "/d2";
    std::string message;
    std::printf("generating the %s set (%llu files, %.1f MiB)...\n", set.name.c_str(),
                static_cast<unsigned long long>(OffloadDataSetFileCount(set)), OffloadDataSetBytes(set) / 1048576.0);
    std::fflush(stdout);
    if (!GenerateOffloadDataSet(set, source, 20261210, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return false;
    }
    std::vector<double> engineTimes, reportTimes, plainTimes, preparationTimes, findTimes;
    std::vector<double> reportPhases, plainPhases, enginePeaks, reportPeaks, plainPeaks;
    for (int run = 0; run < runs; ++run) {
        FreshFolders(first, second);
        OffloadOptions options;
        options.sources = {source};
        options.destinations = {first, second};
        ResetPeakMemory();
        const OffloadResult engine = RunOffload(options);
        enginePeaks.push_back(PeakMemoryMiB());
        if (engine.result != kQvNoError) {
            std::fprintf(stderr, "the engine run failed with %d\n", engine.result);
            return false;
        }
        engineTimes.push_back(engine.totalSeconds);

        // Each kind of job goes first in every other run, so neither always follows the engine run.
        for (const bool reports : {run % 2 == 0, run % 2 != 0}) {
            FreshFolders(first, second);
            std::printf("  %s:", reports ? "default template" : "without reports");
            const JobTimes job = RunJob(reports ? *gWithReports : *gWithoutReports, source, first, second);
            if (!job.ok) {
                std::fprintf(stderr, "the job on the %s set did not finish\n", set.name.c_str());
                return false;
            }
            (reports ? reportTimes : plainTimes).push_back(job.total);
            (reports ? reportPhases : plainPhases).push_back(job.reports);
            (reports ? reportPeaks : plainPeaks).push_back(job.peakMiB);
            if (!reports)
                preparationTimes.push_back(job.preparation);
        }

        const auto start = Clock::now();
        Shell("find " + Quote(source) + " -printf '%s\\n' >/dev/null");
        findTimes.push_back(Seconds(start, Clock::now()));
    }
    const double target = set.name == "big" ? 1.05 : 3.0;
    const double ratio = Median(reportTimes) / Median(plainTimes);
    std::printf("set=%s with_reports_s=%.3f without_s=%.3f engine_s=%.3f with/without=%.3f target<=%.2f %s\n",
                set.name.c_str(), Median(reportTimes), Median(plainTimes), Median(engineTimes), ratio, target,
                ratio <= target ? "met" : "missed");
    std::printf("set=%s with/engine=%.3f without/engine=%.3f report_phase_s: with=%.3f without=%.3f\n",
                set.name.c_str(), Median(reportTimes) / Median(engineTimes), Median(plainTimes) / Median(engineTimes),
                Median(reportPhases), Median(plainPhases));
    const double peak = *std::max_element(reportPeaks.begin(), reportPeaks.end());
    std::printf("set=%s peak_MiB: with=%.0f without=%.0f engine=%.0f%s\n", set.name.c_str(), peak,
                *std::max_element(plainPeaks.begin(), plainPeaks.end()),
                *std::max_element(enginePeaks.begin(), enginePeaks.end()),
                set.name == "small" ? (peak <= 512 ? " target<=512 met" : " target<=512 missed") : "");
    const double preparation = Median(preparationTimes) / std::max(Median(findTimes), 1e-6);
    std::printf("set=%s preparation_s=%.3f find_s=%.3f preparation/find=%.2f%s\n", set.name.c_str(),
                Median(preparationTimes), Median(findTimes), preparation,
                set.name == "small" ? (preparation <= 5 ? " target<=5 met" : " target<=5 missed") : "");
    std::fflush(stdout);
    if (!keep.empty())
        KeepWrittenFiles(keep, set, work, first, second);
    FreshFolders(first, second);
    Shell("rm -rf " + Quote(source));
    return true;
}

double LoadAverage()
{
    double load = 0;
    return ::getloadavg(&load, 1) == 1 ? load : -1;
}

// The careful manual way on the disk: both copies and the source's checksum list at once, everything
// written out and the page cache dropped, then each copy checked against the list at once. Its time,
// or a negative value when a step failed (a mismatch shows in xxhsum's exit status).
double RunManualOnDisk(const BenchDiskPlace& place, const std::string& source, const std::string& first,
                       const std::string& second)
{
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string list = place.folder() + "/manual.xxh64";
    const auto start = Clock::now();
    bool ok = Shell("cd " + Quote(place.folder()) + " || exit 1; cp -a " + Quote(source) + " " + Quote(first) +
                    "/ & a=$!; cp -a " + Quote(source) + " " + Quote(second) + "/ & b=$!; find " + Quote(name) +
                    " -type f -print0 | xargs -0 xxhsum -H1 2>/dev/null > " + Quote(list) +
                    " & c=$!; wait $a && wait $b && wait $c");
    ok = ok && place.dropPageCache({first, second});
    ok = ok &&
         Shell("(cd " + Quote(first) + " && xxhsum -c --quiet " + Quote(list) + " 2>/dev/null) & d=$!; (cd " +
               Quote(second) + " && xxhsum -c --quiet " + Quote(list) + " 2>/dev/null) & e=$!; wait $d && wait $e");
    const double seconds = Seconds(start, Clock::now());
    ::unlink(list.c_str());
    return ok ? seconds : -1;
}

// The small files on a real disk: the whole job with the TXT report against the manual way, runs
// interleaved, each kind first in every other run, the page cache dropped before each.
bool BenchSmallFilesOnDisk(const OffloadDataSet& set, int runs, const BenchDiskPlace& place)
{
    const std::string source = place.folder() + "/" + set.name;
    const std::string first = place.folder() + "/d1", second = place.folder() + "/d2";
    std::printf("generating the %s set (%llu files, about %.1f MiB) on %s...\n", set.name.c_str(),
                static_cast<unsigned long long>(OffloadDataSetFileCount(set)), OffloadDataSetBytes(set) / 1048576.0,
                place.description().c_str());
    std::fflush(stdout);
    std::string message;
    if (!GenerateOffloadDataSet(set, source, 20261210, &message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return false;
    }
    QvTemplateRec withText = *gWithReports;
    withText.reportFormat = 2; // TXT
    std::vector<double> jobTimes, manualTimes, copyTimes, verifyTimes, reportTimes;
    const double loadBefore = LoadAverage();
    for (int run = 0; run < runs; ++run) {
        for (const bool job : {run % 2 == 0, run % 2 != 0}) {
            FreshFolders(first, second);
            if (!place.dropPageCache({source})) {
                std::fprintf(stderr, "the page cache cannot be dropped\n");
                return false;
            }
            if (job) {
                std::printf("  job with the TXT report:");
                const JobTimes times = RunJob(withText, source, first, second);
                if (!times.ok) {
                    std::fprintf(stderr, "the job on the %s set did not finish\n", set.name.c_str());
                    return false;
                }
                jobTimes.push_back(times.total);
                copyTimes.push_back(times.copy);
                verifyTimes.push_back(times.verify);
                reportTimes.push_back(times.reports);
            } else {
                const double seconds = RunManualOnDisk(place, source, first, second);
                if (seconds < 0) {
                    std::fprintf(stderr, "the manual way failed on the %s set\n", set.name.c_str());
                    return false;
                }
                std::printf("  manual way: %.3fs\n", seconds);
                manualTimes.push_back(seconds);
            }
            std::fflush(stdout);
        }
    }
    const double ratio = Median(jobTimes) / Median(manualTimes);
    std::printf("set=%s place=%s load=%.1f..%.1f job_s=%.3f (best %.3f) manual_s=%.3f (best %.3f) job/manual=%.3f "
                "(best/best %.3f) target<=1.5 %s\n",
                set.name.c_str(), place.dropsEverything() ? "ext4-loop" : "build-disk", loadBefore, LoadAverage(),
                Median(jobTimes), *std::min_element(jobTimes.begin(), jobTimes.end()), Median(manualTimes),
                *std::min_element(manualTimes.begin(), manualTimes.end()), ratio,
                *std::min_element(jobTimes.begin(), jobTimes.end()) /
                    *std::min_element(manualTimes.begin(), manualTimes.end()),
                ratio <= 1.5 ? "met" : "missed");
    std::printf("set=%s job phases: copy_s=%.3f verify_s=%.3f report_phase_s=%.3f\n", set.name.c_str(),
                Median(copyTimes), Median(verifyTimes), Median(reportTimes));
    std::fflush(stdout);
    FreshFolders(first, second);
    Shell("rm -rf " + Quote(source) + " " + Quote(first) + " " + Quote(second));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const OffloadBenchArguments arguments =
        ParseOffloadBenchArguments(argc, argv, {"--keep"}, {OffloadSmallFilesDataSet(), OffloadManyFoldersDataSet()});
    if (!arguments.valid)
        return 2;
    // The small files go to a disk of their own: an image mounted in this process's own mount
    // namespace, made before any thread starts.
    const bool onDisk = std::any_of(arguments.sets.begin(), arguments.sets.end(),
                                    [](const OffloadDataSet& set) { return set.sizesVary; });
    const bool loop = onDisk && BenchDiskPlace::EnterPrivateMounts();
    const std::string& place = arguments.place;
    const std::vector<OffloadDataSet>& sets = arguments.sets;
    const int runs = arguments.runs;
    std::string keep;
    for (int index = 1; index + 1 < argc; ++index)
        if (std::strcmp(argv[index], "--keep") == 0)
            keep = argv[index + 1];
    const std::string work = MakeBenchWorkFolder(place, "job");
    if (work.empty())
        return 1;
    // The PDF report takes its fonts and images through the application object, as in the program.
    UseOffscreenDisplay();
    QGuiApplication application(argc, argv);
    // The engine-alone runs make and drop volume monitors of their own.
    BenchJobCenter center(work);
    if (!center.opened())
        return 1;
    {
        QvError error = kQvNoError;
        gWithReports.reset(TemplateHandler(center.dataFolder()).templateRec(&error));
        if (!gWithReports) {
            std::fprintf(stderr, "the default template cannot be read: %d\n", error);
            return 1;
        }
        gWithoutReports = std::make_unique<QvTemplateRec>(*gWithReports);
        gWithoutReports->reportFormat = 0;
        gWithoutReports->generateMHLReport = false;
    }
    JobCenter::shared()->setStatusObserver([](const JobRef&, QvStatus status) {
        {
            std::lock_guard lock(gPhasesMutex);
            gPhases.emplace_back(status, Now());
        }
        if (status == kQvStatusPreparing)
            gPreparing = Now();
        else if (status == kQvStatusCopying)
            gCopying = Now();
    });

    std::printf("place=%s cores=%ld\n", place.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
    bool ok = true;
    std::unique_ptr<BenchDiskPlace> disk;
    for (const OffloadDataSet& set : sets) {
        if (!set.sizesVary) {
            ok = BenchSet(set, work, runs, keep) && ok;
            continue;
        }
        if (!disk) {
            disk = std::make_unique<BenchDiskPlace>();
            std::string message;
            if (!disk->make(BenchDiskPlace::BuildFolder(), loop, 2ull << 30, 262144, &message)) {
                std::fprintf(stderr, "%s\n", message.c_str());
                ok = false;
                continue;
            }
        }
        ok = BenchSmallFilesOnDisk(set, runs, *disk) && ok;
    }
    disk.reset();
    center.close();
    Shell("rm -rf " + Quote(work));
    return ok ? 0 : 1;
}
