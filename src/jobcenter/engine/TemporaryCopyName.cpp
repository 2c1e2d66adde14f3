// The hidden temporary name a copy is written under until it is whole.

#include "jobcenter/engine/TemporaryCopyName.h"

#include "foundation/QvUTF8.h"

#include <string_view>

namespace {

// NAME_MAX of the file systems copies go to.
constexpr size_t kMaxNameBytes = 255;

} // namespace

std::string QvTemporaryCopyName(std::string_view name, const std::string& jobUUID, int attempt)
{
    std::string suffix = "." + jobUUID;
    if (attempt > 0)
        suffix += "-" + std::to_string(attempt);
    suffix += ".partial";
    // Never half a character: FAT and exFAT refuse names that are not valid UTF-8.
    const std::string_view kept = name.substr(0, QvUTF8CutLength(name, kMaxNameBytes - 1 - suffix.size()));
    return "." + std::string(kept) + suffix;
}
