// offload_bench: offloads any folders with the engine, so anyone can measure it on their own media.
//   offload_bench --source DIR [--source DIR ...] --dest DIR [--dest DIR ...]
//                 [--checksum xxh64|md5|sha1|sha256|sha512] [--verify checksum|size]
// Its last line: result=<code> files=<n> bytes=<n> copy_s=<s> verify_s=<s> total_s=<s> peak_rss_mib=<n>
// Exit status 0 only when copying and verification both succeeded.

#include "offload/OffloadRun.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int Usage(const char* message)
{
    std::fprintf(stderr, "offload_bench: %s\n", message);
    std::fprintf(stderr, "usage: offload_bench --source DIR [--source DIR ...] --dest DIR [--dest DIR ...] "
                         "[--checksum xxh64|md5|sha1|sha256|sha512] [--verify checksum|size]\n");
    return 2;
}

std::string Absolute(const char* path)
{
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

} // namespace

int main(int argc, char** argv)
{
    OffloadOptions options;
    for (int index = 1; index < argc; ++index) {
        const std::string option = argv[index];
        if (index + 1 >= argc)
            return Usage(("missing value after " + option).c_str());
        const char* value = argv[++index];
        if (option == "--source") {
            options.sources.push_back(Absolute(value));
        } else if (option == "--dest") {
            options.destinations.push_back(Absolute(value));
        } else if (option == "--checksum") {
            if (!OffloadChecksumFromName(value, &options.checksum))
                return Usage("unknown checksum type");
        } else if (option == "--verify") {
            if (std::strcmp(value, "checksum") != 0 && std::strcmp(value, "size") != 0)
                return Usage("--verify takes checksum or size");
            options.verifyBySize = std::strcmp(value, "size") == 0;
        } else {
            return Usage(("unknown option " + option).c_str());
        }
    }
    if (const std::string refusal = OffloadRefusal(options); !refusal.empty())
        return Usage(refusal.c_str());

    const OffloadResult result = RunOffload(options);
    std::printf("result=%d files=%llu bytes=%llu copy_s=%.3f verify_s=%.3f total_s=%.3f peak_rss_mib=%ld\n",
                static_cast<int>(result.result), static_cast<unsigned long long>(result.files),
                static_cast<unsigned long long>(result.bytes), result.copySeconds, result.verifySeconds,
                result.totalSeconds, OffloadPeakResidentMiB());
    return result.result == kQvNoError ? 0 : 1;
}
