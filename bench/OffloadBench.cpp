// The engine against two plain copies: offloads the big and the small data set to two destinations
// on one tmpfs with xxHash-64 and checksum verification, and `cp -r SRC D1 & cp -r SRC D2; wait` of
// the same data; median of three runs each, interleaved. Then the hash-bound runs: the big set with
// MD5 and SHA-512, whose copy and verification rates are compared with `openssl speed` on one core.
//   bench_OffloadBench [--dir FOLDER] [--set big|small|all] [--runs N]
// Each engine run is a child process (offload_bench), so its peak memory is its own.

#include "offload/BenchCommon.h"
#include "offload/OffloadDataSets.h"
#include "offload/OffloadRun.h"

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

bool BenchSet(const OffloadDataSet& set, const std::string& work, int runs)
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
    const double target = set.name == "big" ? 1.3 : 4.0;
    std::vector<double> engineTimes, copyTimes, verifyTimes, referenceTimes;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        FreshFolders(first, second);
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
        FreshFolders(first, second);
        const auto start = std::chrono::steady_clock::now();
        if (!Shell("cp -r " + Quote(source) + " " + Quote(first) + " & cp -r " + Quote(source) + " " + Quote(second) +
                   "; wait")) {
            std::fprintf(stderr, "the reference copy failed\n");
            return false;
        }
        referenceTimes.push_back(Seconds(start));
    }
    const double ratio = Median(engineTimes) / Median(referenceTimes);
    std::printf("set=%s checksum=xxh64 copy_s=%.2f verify_s=%.2f engine_s=%.2f reference_s=%.2f ratio=%.2f "
                "target<=%.1f %s\n",
                set.name.c_str(), Median(copyTimes), Median(verifyTimes), Median(engineTimes), Median(referenceTimes),
                ratio, target, Verdict(ratio <= target));
    std::printf("set=%s peak_rss_mib=%ld target<=256 %s\n", set.name.c_str(), peak, Verdict(peak <= 256));

    if (set.name == "big") {
        const double bytes = static_cast<double>(OffloadDataSetBytes(set));
        for (const char* digest : {"md5", "sha512"}) {
            FreshFolders(first, second);
            const HarnessLine line = RunEngine(source, first, second, digest);
            if (!line.ok) {
                std::fprintf(stderr, "the %s run failed (result %d)\n", digest, line.result);
                return false;
            }
            const double oneCore = OpensslRate(digest);
            const double copyRate = bytes / line.copySeconds, verifyRate = bytes / line.verifySeconds;
            std::printf("set=big checksum=%s copy_s=%.2f verify_s=%.2f engine_s=%.2f openssl_mib_s=%.0f "
                        "copy_rate_mib_s=%.0f (%.0f%%) verify_rate_mib_s=%.0f (%.0f%%) target>=80%% %s\n",
                        digest, line.copySeconds, line.verifySeconds, line.totalSeconds, oneCore / 1048576,
                        copyRate / 1048576, 100 * copyRate / oneCore, verifyRate / 1048576, 100 * verifyRate / oneCore,
                        Verdict(copyRate >= 0.8 * oneCore && verifyRate >= 0.8 * oneCore));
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
    std::printf("place=%s cores=%ld (targets are for tmpfs)\n", place.c_str(), ::sysconf(_SC_NPROCESSORS_ONLN));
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
        ok = BenchSet(set, work, runs) && ok;
    }
    Shell("rm -rf " + Quote(work));
    return ok ? 0 : 1;
}
