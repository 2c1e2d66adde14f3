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

bool QvIsTemporaryCopyNameOf(std::string_view name, std::string_view jobUUID)
{
    constexpr std::string_view kEnd = ".partial";
    if (jobUUID.empty() || name.size() <= 1 + kEnd.size() || name[0] != '.' || !name.ends_with(kEnd))
        return false;
    std::string_view rest = name.substr(1, name.size() - 1 - kEnd.size());
    if (!rest.ends_with(jobUUID)) {
        // "-<attempt>", an attempt above 0 as std::to_string writes it.
        const size_t dash = rest.rfind('-');
        if (dash == std::string_view::npos)
            return false;
        const std::string_view digits = rest.substr(dash + 1);
        if (digits.empty() || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        rest = rest.substr(0, dash);
    }
    // What is left: a name of at least one byte, ".", the UUID.
    return rest.size() > jobUUID.size() + 1 && rest.ends_with(jobUUID) && rest[rest.size() - jobUUID.size() - 1] == '.';
}
