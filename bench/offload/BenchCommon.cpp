// The benchmarks' shared pieces: command line, medians, fresh work folders and dropping files from the page cache.

#include "offload/BenchCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

// Options are read in pairs from argv[1] on, each name followed by its value. The caller's
// extraOptions are recognised here only so that they are not refused; the caller reads their
// values itself.
OffloadBenchArguments ParseOffloadBenchArguments(int argc, char** argv, const std::vector<std::string>& extraOptions,
                                                 const std::vector<OffloadDataSet>& extraSets)
{
    OffloadBenchArguments arguments;
    std::string which = "all";
    for (int index = 1; index < argc; index += 2) {
        const bool known = std::strcmp(argv[index], "--dir") == 0 || std::strcmp(argv[index], "--set") == 0 ||
                           std::strcmp(argv[index], "--runs") == 0 ||
                           std::find(extraOptions.begin(), extraOptions.end(), argv[index]) != extraOptions.end();
        // A mistyped option or --help must not start a run that takes minutes.
        if (!known || index + 1 >= argc) {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] [--set big|small|all|tiny", argv[0]);
            for (const OffloadDataSet& set : extraSets)
                std::fprintf(stderr, "|%s", set.name.c_str());
            std::fprintf(stderr, "] [--runs N]");
            for (const std::string& option : extraOptions)
                std::fprintf(stderr, " [%s VALUE]", option.c_str());
            std::fprintf(stderr, "\n");
            arguments.valid = false;
            return arguments;
        }
        if (std::strcmp(argv[index], "--dir") == 0)
            arguments.place = argv[index + 1];
        else if (std::strcmp(argv[index], "--set") == 0)
            which = argv[index + 1];
        else if (std::strcmp(argv[index], "--runs") == 0)
            arguments.runs = std::max(1, std::atoi(argv[index + 1]));
    }
    // "all" takes big, small and every extra set, but not tiny, which is chosen only by its own
    // name.
    if (which == "big" || which == "all")
        arguments.sets.push_back(OffloadBigDataSet());
    if (which == "small" || which == "all")
        arguments.sets.push_back(OffloadSmallDataSet());
    if (which == "tiny")
        arguments.sets.push_back(OffloadTinyDataSet());
    for (const OffloadDataSet& set : extraSets)
        if (which == set.name || which == "all")
            arguments.sets.push_back(set);
    // A name that matches no set leaves the list empty, and that is the only way an unknown --set
    // is noticed.
    if (arguments.sets.empty()) {
        std::fprintf(stderr, "unknown set '%s'\n", which.c_str());
        arguments.valid = false;
    }
    return arguments;
}

std::string MakeBenchWorkFolder(const std::string& place, const std::string& name)
{
    // mkdtemp needs the name to end in exactly six X's and rewrites them in the string's own
    // buffer, so work holds the created folder's name afterwards.
    std::string work = place + "/mavrel-" + name + "-bench-XXXXXX";
    if (::mkdtemp(work.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a work folder in %s\n", place.c_str());
        return {};
    }
    return work;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values: {4, 1, 3, 2} sorts to {1,
    // 2, 3, 4} and gives 3. The vector is taken by value, so sorting leaves the caller's order
    // alone.
    return values.empty() ? 0 : values[values.size() / 2];
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char character : text)
        quoted += character == '\'' ? std::string("'\\''") : std::string(1, character);
    return quoted + "'";
}

bool Shell(const std::string& command)
{
    // std::system returns the shell's wait status, which is 0 only for a normal exit with status
    // 0.
    return std::system(command.c_str()) == 0;
}

void FreshFolders(const std::string& first, const std::string& second)
{
    // The && means the folders are made again only when their removal succeeded; the outcome is
    // not reported to the caller.
    Shell("rm -rf " + Quote(first) + " " + Quote(second) + " && mkdir -p " + Quote(first) + " " + Quote(second));
}

namespace {

// nftw callbacks take no user pointer, so failures to open are recorded here, and each
// DropFromPageCache call resets the flag.
bool gDropFailed = false;

int DropOne(const char* path, const struct stat*, int kind, struct FTW*)
{
    // Only regular files are dropped. With FTW_PHYS, symbolic links are reported as links and not
    // followed, so files outside the folder are not touched.
    if (kind != FTW_F)
        return 0;
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        gDropFailed = true;
        // Returning 0 keeps the walk going, so the remaining files are still dropped after one
        // fails to open.
        return 0;
    }
    // Dirty pages cannot be dropped: written out first.
    ::fdatasync(descriptor);
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close(descriptor);
    return 0;
}

} // namespace

bool DropFromPageCache(const std::string& folder)
{
    gDropFailed = false;
    // 64 caps the descriptors nftw keeps open at once while it walks. The result is false when the
    // walk itself fails or when any file could not be opened.
    return ::nftw(folder.c_str(), DropOne, 64, FTW_PHYS) == 0 && !gDropFailed;
}

bool OnTmpfs(const std::string& folder)
{
    struct statfs info = {};
    // A failing statfs counts as not tmpfs.
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == TMPFS_MAGIC;
}

bool GenerateSmallFiles(const std::string& folder, int count, uint64_t seed)
{
    std::vector<char> bytes(2048);
    uint64_t state = seed;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Returns the top 31 bits of the 64-bit state as the next value.
        return state >> 33;
    };
    // One 2048-byte pattern is drawn once and shared by every file; the files differ in their
    // length and their first byte.
    for (char& byte : bytes)
        byte = static_cast<char>(next());
    for (int index = 0; index < count; ++index) {
        const std::string sub = folder + "/F" + std::to_string(index / 1000);
        // Files go 1,000 to a subfolder: indexes 0 to 999 land in F0 and 1000 to 1999 in F1. Each
        // subfolder is made when its first index comes up, and a subfolder that already exists
        // fails the call.
        if (index % 1000 == 0 && ::mkdir(sub.c_str(), 0755) != 0)
            return false;
        // O_EXCL makes an existing file fail the call instead of being overwritten.
        const int fd = ::open((sub + "/C" + std::to_string(index) + ".bin").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        // Sizes run from 0 to 2048 bytes inclusive, since the modulus is one more than the
        // buffer's length.
        const size_t size = next() % 2049;
        bytes[0] = static_cast<char>(index); // no two files alike
        const bool written = ::write(fd, bytes.data(), size) == static_cast<ssize_t>(size);
        ::close(fd);
        if (!written)
            return false;
    }
    return true;
}
