// What an offload takes on a destination volume, and whether the volume has it.

#include "jobcenter/jobs/DestinationSpace.h"

#include "jobcenter/jobs/RequiredOffloadSpace.h"

#include <limits>
#include <string_view>
#include <unordered_set>

namespace {

constexpr uint64_t kMost = std::numeric_limits<uint64_t>::max();

uint64_t saturatingAdd(uint64_t first, uint64_t second)
{
    return second > kMost - first ? kMost : first + second;
}

uint64_t saturatingMultiply(uint64_t first, uint64_t second)
{
    return first != 0 && second > kMost / first ? kMost : first * second;
}

} // namespace

QvOffloadCounts QvCountOffloadItems(const SourceInfoList& items)
{
    QvOffloadCounts counts;
    // Each folder by its path on the card (a view into an item's path): a folder is made once, however
    // many items it holds; two cards of one name are two folders at the destination too.
    std::unordered_set<std::string_view> folders;
    for (const SourceInfo& item : items) {
        if (!item.folder)
            ++counts.files;
        // The item keeps its place below its base folder; one that does not lie there makes no folder.
        const std::optional<size_t> below = QvNamesBelowBase(item);
        if (!below)
            continue;
        const std::string_view path = item.path;
        const size_t start = *below;
        for (size_t slash = path.find('/', start); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
        if (item.folder)
            folders.insert(path);
    }
    counts.folders = folders.size();
    return counts;
}

uint64_t QvOffloadBytesTaken(const SourceInfoList& items, uint64_t folders, uint64_t unit)
{
    uint64_t taken = 0;
    for (const SourceInfo& item : items)
        if (!item.folder)
            taken = saturatingAdd(taken, SpaceTakenByFile(item.size, unit));
    return saturatingAdd(taken, saturatingMultiply(folders, unit));
}

QvDestinationNeed QvDestinationNeedFor(uint64_t bytesTakenByOneCopy, const QvOffloadCounts& counts, uint64_t copies)
{
    const uint64_t entries = saturatingAdd(saturatingAdd(counts.files, counts.folders), kQvJobOwnEntriesPerDestination);
    return {RequiredOffloadSpace(saturatingMultiply(bytesTakenByOneCopy, copies)), saturatingMultiply(entries, copies)};
}

QvDestinationShortOf QvDestinationShortfall(const QvDestinationNeed& need, const QvDestinationRoom& room)
{
    if (room.availableBytes < need.bytes)
        return QvDestinationShortOf::kBytes;
    if (room.totalEntries != 0 && room.availableEntries < need.entries)
        return QvDestinationShortOf::kEntries;
    return QvDestinationShortOf::kNothing;
}
