#include "jobcenter/engine/TemporaryCopyName.h"

#include "foundation/QvPathNames.h"

#include <string_view>

namespace {

// NAME_MAX of the file systems copies go to.
constexpr size_t kMaxNameBytes = 255;

bool ContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

std::string QvTemporaryCopyPath(const std::string& finalPath, const std::string& jobUUID, int attempt)
{
    const std::string_view name = QvPathLastComponent(finalPath);
    const std::string folder = finalPath.substr(0, finalPath.size() - name.size());
    std::string suffix = "." + jobUUID;
    if (attempt > 0)
        suffix += "-" + std::to_string(attempt);
    suffix += ".partial";
    std::string_view kept = name;
    const size_t room = kMaxNameBytes - 1 - suffix.size();
    if (kept.size() > room) {
        size_t cut = room;
        // Never half a character: FAT and exFAT refuse names that are not valid UTF-8.
        while (cut > 0 && ContinuationByte(kept[cut]))
            --cut;
        kept = kept.substr(0, cut);
    }
    return folder + "." + std::string(kept) + suffix;
}
