// Writes the input to a temporary file and indexes it as a ".CRM" movie; when it loads, every
// sample of both tracks and both copied boxes are read back (sizes asked first, then read into
// buffers of exactly that size), so a table that points outside its file or a copy longer than
// its box shows up under the sanitizers.

#include "clips/canon/CNUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string TemporaryPath()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/crm-fuzz-XXXXXX";
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
        std::abort();
    ::close(descriptor);
    return pattern;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = TemporaryPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
    CNUtilsMovie* movie = nullptr;
    if (CNUtilsLoad(&movie, path.c_str()) != 0)
        return 0;
    for (int media = 0; media < 2; ++media) {
        for (uint32_t index = 0; index < CNUtilsGetFrameCount(movie) && index < 64; ++index) {
            const uint32_t length = CNUtilsReadHandler(media, movie, index, nullptr, 0);
            if (length == 0 || length > (1u << 20))
                continue;
            std::vector<uint8_t> sample(length);
            CNUtilsReadHandler(media, movie, index, sample.data(), length);
        }
    }
    std::vector<uint8_t> box(CNUtilsReadCanonMetadataBox(movie, nullptr, 0));
    CNUtilsReadCanonMetadataBox(movie, box.data(), static_cast<uint32_t>(box.size()));
    std::vector<uint8_t> entry(CNUtilsReadCrawEntry(movie, nullptr, 0));
    CNUtilsReadCrawEntry(movie, entry.data(), static_cast<uint32_t>(entry.size()));
    CNUtilsClose(movie);
    return 0;
}
