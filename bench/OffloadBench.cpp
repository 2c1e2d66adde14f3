// The engine against two references: offloads the big and the small data set to two destinations on
// one file system with xxHash-64 and checksum verification, against the plain-copy floor
// (`cp -r SRC D1 & cp -r SRC D2; wait`) and the manual pipeline (both copies and `xxhsum` of every
// source file into a list at once, then `xxhsum -c` of the list in each copy at once); best of three
// runs each, interleaved. Then the hash-bound runs: the big set with MD5 and SHA-512, whose copy and
// verification rates are compared with `openssl speed` on one core.
//   bench_OffloadBench [--dir FOLDER] [--set big|small|all] [--runs N]
// On tmpfs (the default place) the targets apply. Elsewhere (a real disk) every file of the source is
// dropped from the page cache before each run, so each run reads it from the disk; no target there.
// Each engine run is a child process (offload_bench), so its peak memory is its own.

#include "offload/BenchCommon.h"
#include "offload/OffloadDataSets.h"
#include "offload/OffloadRun.h"

#include "jobcenter/engine/CopyEngine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct HarnessLine
{
    bool ok = false;
    int result = -1;
    double copySeconds = 0, verifySeconds = 0, totalSeconds = 0;
    long peakMiB = 0;
};

std::string RunCapture(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, length);
    const int raw = ::pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string HarnessPath()
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "offload_bench";
    std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "offload_bench";
}

HarnessLine RunEngine(const std::string& source, const std::string& first, const std::string& second,
                      const char* checksum)
{
    HarnessLine line;
    int status = 0;
    const std::string output =
        RunCapture(Quote(HarnessPath()) + " --source " + Quote(source) + " --dest " + Quote(first) + " --dest " +
                       Quote(second) + " --checksum " + checksum + " --verify checksum",
                   &status);
    const size_t last = output.rfind("result=");
    if (last == std::string::npos)
        return line;
    line.ok =
        std::sscanf(output.c_str() + last,
                    "result=%d files=%*u bytes=%*u copy_s=%lf verify_s=%lf total_s=%lf peak_rss_mib=%ld", &line.result,
                    &line.copySeconds, &line.verifySeconds, &line.totalSeconds, &line.peakMiB) == 5 &&
        status == 0 && line.result == 0;
    return line;
}

// A few files of the set compare equal in both destinations.
bool SampleEqual(const OffloadDataSet& set, const std::string& source, const std::string& first,
                 const std::string& second)
{
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string inner = set.folderCount == 0 ? "" : "/folder0";
    for (uint32_t index : {0u, set.filesPerFolder / 2, set.filesPerFolder - 1}) {
        const std::string file = inner + "/clip" + std::to_string(index) + ".bin";
        for (const std::string& destination : {first, second})
            if (!Shell("cmp -s " + Quote(source + file) + " " + Quote(destination + "/" + name + file)))
                return false;
    }
    return true;
}

double OpensslRate(const char* digest)
{
    int status = 0;
    const std::string output = RunCapture(
        std::string("openssl speed -elapsed -mr -seconds 3 -bytes 16777216 -evp ") + digest + " 2>/dev/null", &status);
    const size_t line = output.find("+F:");
    if (line == std::string::npos)
        return 0;
    const size_t value = output.find(':', output.find(':', line + 3) + 1);
    return value == std::string::npos ? 0 : std::atof(output.c_str() + value + 1);
}

const char* Verdict(bool met)
{
    return met ? "met" : "missed";
}

double Best(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// What every run starts from: empty destinations, and on a real disk nothing of the source (or of
// the last run's copies) left in the page cache. False after a message.
bool PrepareRun(const std::string& source, const std::string& first, const std::string& second)
{
    FreshFolders(first, second);
    if (!DropFromPageCache(source)) {
        std::fprintf(stderr, "cannot drop %s from the page cache\n", source.c_str());
        return false;
    }
    return true;
}

// The plain-copy floor: two `cp -r` in parallel. Its time, or a negative value when a copy failed.
double RunFloor(const std::string& source, const std::string& first, const std::string& second)
{
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Shell("cp -r " + Quote(source) + " " + Quote(first) + " & a=$!; cp -r " + Quote(source) + " " +
                          Quote(second) + " & b=$!; wait $a && wait $b");
    return ok ? Seconds(start) : -1;
}

// What a careful person types: both copies and the source's checksum list at once, then each copy
// checked against the list at once. Its time, or a negative value when a step failed (xxhsum's
// progress display on standard error is dropped; a mismatch shows in its exit status).
double RunManual(const std::string& work, const std::string& source, const std::string& first,
                 const std::string& second)
{
    const std::string name = source.substr(source.rfind('/') + 1);
    const std::string list = work + "/manual.xxh64";
    const std::string command = "cd " + Quote(work) + " || exit 1; cp -r " + Quote(source) + " " + Quote(first) +
                                " & a=$!; cp -r " + Quote(source) + " " + Quote(second) + " & b=$!; find " +
                                Quote(name) + " -type f -print0 | xargs -0 xxhsum -H1 2>/dev/null > " + Quote(list) +
                                " & c=$!; wait $a && wait $b && wait $c || exit 1; (cd " + Quote(first) +
                                " && xxhsum -c --quiet " + Quote(list) + " 2>/dev/null) & d=$!; (cd " + Quote(second) +
                                " && xxhsum -c --quiet " + Quote(list) + " 2>/dev/null) & e=$!; wait $d && wait $e";
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Shell(command);
    const double seconds = Seconds(start);
    ::unlink(list.c_str());
    return ok ? seconds : -1;
}

struct SetTargets
{
    double manual; // engine / manual pipeline at most
    double floor;  // engine / plain-copy floor at most
};

bool BenchSet(const OffloadDataSet& set, const std::string& work, int runs, bool tmpfs)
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
    const SetTargets targets = set.name == "big" ? SetTargets{0.9, 1.6} : SetTargets{1.0, 2.0};
    std::vector<double> engineTimes, copyTimes, verifyTimes, floorTimes, manualTimes;
    long peak = 0;
    // Interleaved, so a burst of other work on the machine hits all three alike.
    for (int run = 0; run < runs; ++run) {
        if (!PrepareRun(source, first, second))
            return false;
        const HarnessLine line = RunEngine(source, first, second, "xxh64");
        if (!line.ok || !SampleEqual(set, source, first, second)) {
            std::fprintf(stderr, "the engine run on the %s set failed (result %d) or its copies differ\n",
                         set.name.c_str(), line.result);
            return false;
        }
        engineTimes.push_back(line.totalSeconds);
        copyTimes.push_back(line.copySeconds);
        verifyTimes.push_back(line.verifySeconds);
        peak = std::max(peak, line.peakMiB);

        if (!PrepareRun(source, first, second))
            return false;
        const double floor = RunFloor(source, first, second);
        if (floor < 0) {
            std::fprintf(stderr, "the plain copy failed\n");
            return false;
        }
        floorTimes.push_back(floor);

        if (!PrepareRun(source, first, second))
            return false;
        const double manual = RunManual(work, source, first, second);
        if (manual < 0 || !SampleEqual(set, source, first, second)) {
            std::fprintf(stderr, "the manual pipeline failed or its copies differ\n");
            return false;
        }
        manualTimes.push_back(manual);
    }
    // Best of the runs: the one least disturbed by other work on the machine.
    const double engine = Best(engineTimes), floor = Best(floorTimes), manual = Best(manualTimes);
    const double toFloor = engine / floor, toManual = engine / manual;
    std::printf("set=%s checksum=xxh64 runs=%d best: engine_s=%.2f (copy_s=%.2f verify_s=%.2f) floor_s=%.2f "
                "manual_s=%.2f; medians: engine_s=%.2f floor_s=%.2f manual_s=%.2f\n",
                set.name.c_str(), runs, engine, Best(copyTimes), Best(verifyTimes), floor, manual, Median(engineTimes),
                Median(floorTimes), Median(manualTimes));
    if (tmpfs) {
        std::printf("set=%s engine/manual=%.2f target<=%.1f %s\n", set.name.c_str(), toManual, targets.manual,
                    Verdict(toManual <= targets.manual));
        std::printf("set=%s engine/floor=%.2f target<=%.1f %s\n", set.name.c_str(), toFloor, targets.floor,
                    Verdict(toFloor <= targets.floor));
    } else {
        std::printf("set=%s engine/manual=%.2f engine/floor=%.2f (disk: no target)\n", set.name.c_str(), toManual,
                    toFloor);
    }
    std::printf("set=%s peak_rss_mib=%ld\n", set.name.c_str(), peak);

    if (set.name == "big") {
        const double bytes = static_cast<double>(OffloadDataSetBytes(set));
        for (const char* digest : {"md5", "sha512"}) {
            if (!PrepareRun(source, first, second))
                return false;
            const HarnessLine line = RunEngine(source, first, second, digest);
            if (!line.ok) {
                std::fprintf(stderr, "the %s run failed (result %d)\n", digest, line.result);
                return false;
            }
            // The bytes hashed per second against one core's rate times the threads that hash at once:
            // while copying, each worker on its own file hashes its source; while verifying, each
            // worker's reader of each of the two copies hashes that copy.
            const double oneCore = OpensslRate(digest);
            const double copyThreads = std::min<double>(kQvCopyWorkerCount, OffloadDataSetFileCount(set));
            const double verifyThreads = 2.0 * std::min<double>(kQvVerifyWorkerCount, OffloadDataSetFileCount(set));
            const double copyShare = bytes / line.copySeconds / copyThreads / oneCore;
            const double verifyShare = 2 * bytes / line.verifySeconds / verifyThreads / oneCore;
            std::printf("set=big checksum=%s copy_s=%.2f verify_s=%.2f engine_s=%.2f openssl_mib_s=%.0f "
                        "copy_rate_mib_s=%.0f (%.0f threads, %.0f%% each) verify_rate_mib_s=%.0f (%.0f threads, %.0f%% "
                        "each) target>=90%% %s\n",
                        digest, line.copySeconds, line.verifySeconds, line.totalSeconds, oneCore / 1048576,
                        bytes / line.copySeconds / 1048576, copyThreads, 100 * copyShare,
                        2 * bytes / line.verifySeconds / 1048576, verifyThreads, 100 * verifyShare,
                        Verdict(copyShare >= 0.9 && verifyShare >= 0.9));
        }
    }
    FreshFolders(first, second);
    Shell("rm -rf " + Quote(source));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const OffloadBenchArguments arguments = ParseOffloadBenchArguments(argc, argv);
    if (!arguments.valid)
        return 2;
    const std::string& place = arguments.place;
    const std::vector<OffloadDataSet>& sets = arguments.sets;
    const int runs = arguments.runs;
    const std::string work = MakeBenchWorkFolder(place, "offload");
    if (work.empty())
        return 1;
    const bool tmpfs = OnTmpfs(work);
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("place=%s (%s) cores=%ld load=%.1f (targets are for tmpfs)\n", place.c_str(),
                tmpfs ? "tmpfs" : "disk: page cache dropped before every run", ::sysconf(_SC_NPROCESSORS_ONLN),
                load[0]);
    bool ok = true;
    for (const OffloadDataSet& set : sets) {
        struct statvfs volume = {};
        const double needed = 3.0 * static_cast<double>(OffloadDataSetBytes(set)) + 256.0 * 1048576;
        if (::statvfs(work.c_str(), &volume) != 0 || double(volume.f_bavail) * double(volume.f_frsize) < needed) {
            std::fprintf(stderr, "the %s set needs %.1f GiB free in %s (one source, two destinations); skipped\n",
                         set.name.c_str(), needed / 1073741824.0, place.c_str());
            ok = false;
            continue;
        }
        ok = BenchSet(set, work, runs, tmpfs) && ok;
    }
    Shell("rm -rf " + Quote(work));
    return ok ? 0 : 1;
}
