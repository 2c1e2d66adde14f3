// The sweep before a copy: RecursivelyGetAllItemsFromDirectory plus CalculateFileSizeFromPaths over
// 100,000 small files in 1,000 folders (on tmpfs where there is one), against GNU find listing the
// sizes of the same files (`find DIR -type f -printf '%s\n'`, summed), measured in the same run.
// Prints the ratio.

#include "foundation/DirectoryWalk.h"
#include "foundation/ProcessFileUtilities.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Builds one tree of small files, then times two ways of listing it and adding up its sizes: the
// program's recursive walk plus its size calculation, and a piped `find` whose per-file sizes are
// summed here. Each timed loop checks its file count and byte total against what makeTree wrote,
// and skips with an error on any difference. main makes the tree before any benchmark runs and
// removes it after they all finish. It then prints the Walk to ReferenceFind ratio from the latest
// results.
constexpr int kFolderCount = 1000;
constexpr int kFilesPerFolder = 100;
constexpr long kTmpfsMagic = 0x01021994;

std::string gRoot;
// Total of every byte makeTree wrote; both benchmarks compare their sums against it.
uint64_t gExpectedSize = 0;

// /dev/shm when it is a tmpfs (so the disk does not decide the figure), else $TMPDIR or /tmp.
std::string treeParent()
{
    struct statfs info;
    if (statfs("/dev/shm", &info) == 0 && info.f_type == kTmpfsMagic && access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    const char* temporary = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the tree falls back to /tmp.
    return temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
}

bool makeTree()
{
    std::string pattern = treeParent() + "/mavrel-walk-bench-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern holds the created folder's real name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    gRoot = pattern;
    const std::string payload(512, 'x');
    for (int folder = 0; folder < kFolderCount; ++folder) {
        // Ten top folders of a hundred, like cards holding clip folders.
        const std::string top = gRoot + "/" + std::to_string(folder / 100);
        const std::string path = top + "/CLIP_" + std::to_string(folder);
        // Its result goes unchecked because the top folder already exists for 99 of every 100 clip
        // folders.
        mkdir(top.c_str(), 0755);
        if (mkdir(path.c_str(), 0755) != 0)
            return false;
        for (int file = 0; file < kFilesPerFolder; ++file) {
            const std::string name = path + "/frame_" + std::to_string(file) + ".ari";
            const int descriptor = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (descriptor < 0)
                return false;
            // Sizes cycle through 1 to 512 bytes: folder 3, file 10 is index 310, and 310 % 512 +
            // 1 gives 311 bytes.
            const size_t size = static_cast<size_t>(1 + (folder * kFilesPerFolder + file) % payload.size());
            // A short write counts as failure, so gExpectedSize only ever adds bytes that were
            // actually written.
            const bool written = write(descriptor, payload.data(), size) == static_cast<ssize_t>(size);
            close(descriptor);
            if (!written)
                return false;
            gExpectedSize += size;
        }
    }
    return true;
}

void Walk(benchmark::State& state)
{
    for (auto _ : state) {
        QvError error = 0;
        std::unique_ptr<QvArray<char*>> items(RecursivelyGetAllItemsFromDirectory(gRoot.c_str(), false, false, &error));
        QvArray<char*> roots(BackEndUtilitiesCppFreeString);
        roots.add(strdup(gRoot.c_str()));
        const uint64_t size = CalculateFileSizeFromPaths(&roots, false, &error);
        // Any error, a missing list, a count other than 100,000 or a wrong total marks the whole
        // run as failed.
        if (error != 0 || !items || items->count() != uint64_t(kFolderCount) * kFilesPerFolder || size != gExpectedSize)
            state.SkipWithError("the walk's result differs from the tree");
        benchmark::DoNotOptimize(size);
    }
}
BENCHMARK(Walk)->Unit(benchmark::kMillisecond);

void ReferenceFind(benchmark::State& state)
{
    // The root is single-quoted for the shell; the C++ `\\n` reaches find as `\n`.
    const std::string command = "find '" + gRoot + "' -type f -printf '%s\\n'";
    for (auto _ : state) {
        std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
        uint64_t total = 0;
        uint64_t files = 0;
        char line[64];
        // If popen fails, pipe is null, the loop reads nothing, and the check below reports the
        // mismatch.
        while (pipe && fgets(line, sizeof line, pipe.get()) != nullptr) {
            total += std::strtoull(line, nullptr, 10);
            ++files;
        }
        if (total != gExpectedSize || files != uint64_t(kFolderCount) * kFilesPerFolder)
            state.SkipWithError("find's result differs from the tree");
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(ReferenceFind)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench::InitializeBenchmarks(&argc, argv))
        return 1;
    if (!makeTree()) {
        std::printf("walk / find: not measured (the tree cannot be made)\n");
        // makeTree can fail after mkdtemp has set gRoot, which leaves a partial tree to remove.
        if (!gRoot.empty())
            RemoveFileOrDirectory(gRoot.c_str());
        return 1;
    }
    bench::RatioReporter reporter(bench::RatioReporter::Keep::Latest);
    bench::RunBenchmarks(reporter);
    RemoveFileOrDirectory(gRoot.c_str());
    reporter.printRatio("walk / find", "Walk", "ReferenceFind", 2, "at most 2 wanted");
    return 0;
}
