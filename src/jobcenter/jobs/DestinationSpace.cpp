// What an offload takes on a destination volume, and whether the volume has it.

#include "jobcenter/jobs/DestinationSpace.h"

#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "jobcenter/jobs/RequiredOffloadSpace.h"

#include <limits>
#include <string_view>
#include <unordered_set>
#include <vector>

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

// A report's size, counted high: a fixed part (the PDF's embedded faces, headers) and per file
// besides its paths (an MHL takes about 250 bytes a file, a PDF about 220); a PDF's clips more.
struct ReportShape
{
    uint64_t fixed;
    uint64_t perFile;
    uint64_t perClip = 0;
};

constexpr uint64_t kKiB = 1024;
constexpr ReportShape kPdfShape{4 * kKiB * kKiB, 512};
// A clip's share of a detailed PDF besides its file rows, measured on PDFs of 1 to 400 clips whose
// thumbnails are the largest the clip tasks write (176 x 98 pixels of noise at JPEG quality 90,
// 16,820 bytes each, embedded as they are): 17,436 bytes a clip with one thumbnail, 68,508 with
// four, so about 17.0 KB a thumbnail and 0.6 KB for the clip's row. Counted high: 20 KiB a
// thumbnail, 1 KiB a row.
constexpr uint64_t kPdfThumbnailBytes = 20 * kKiB;
constexpr uint64_t kPdfClipRowBytes = 1 * kKiB;
constexpr ReportShape kTxtShape{64 * kKiB, 512};
constexpr ReportShape kCsvShape{64 * kKiB, 1 * kKiB};
constexpr ReportShape kChecksumListShape{4 * kKiB, 192};
constexpr ReportShape kMhlShape{64 * kKiB, 512};

} // namespace

QvJobOwnFiles QvJobOwnFilesOf(const QvTemplateRec& record)
{
    QvJobOwnFiles files{record.reportFormat, record.checksumStorageOption != 0, record.generateMHLReport};
    // A summarised PDF has no clip rows; a detailed one shows one thumbnail a clip, or up to four.
    if (record.reportFormat == 1 && record.reportType != 1)
        files.thumbnailsPerClip = record.thumbnailOption == 1 ? 1 : record.thumbnailOption == 2 ? 4 : 0;
    return files;
}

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

uint64_t QvJobOwnBytesTaken(const SourceInfoList& items, const QvJobOwnFiles& files, size_t destinations,
                            uint64_t destinationPathBytes, uint64_t unit)
{
    uint64_t fileCount = 0;
    uint64_t pathBytes = 0;
    uint64_t clips = 0;
    const bool pdf = files.reportFormat == 1;
    for (const SourceInfo& item : items) {
        if (item.folder)
            continue;
        ++fileCount;
        const uint64_t named =
            saturatingAdd(saturatingMultiply(item.path.size(), 1 + destinations), destinationPathBytes);
        pathBytes = saturatingAdd(pathBytes, named);
        if (pdf && QvCameraClipMayBeVideoFile(item.path.c_str()))
            ++clips;
    }
    std::vector<ReportShape> reports;
    if (files.reportFormat == 1)
        reports.push_back(
            {kPdfShape.fixed, kPdfShape.perFile,
             saturatingAdd(kPdfClipRowBytes, saturatingMultiply(files.thumbnailsPerClip, kPdfThumbnailBytes))});
    else if (files.reportFormat == 2)
        reports.push_back(kTxtShape);
    else if (files.reportFormat == 3)
        reports.push_back(kCsvShape);
    if (files.checksumList)
        reports.push_back(kChecksumListShape);
    if (files.mhl)
        reports.push_back(kMhlShape);
    if (reports.empty())
        return 0;
    // The report folder one unit, as every folder; then each report in whole units.
    uint64_t taken = unit;
    for (const ReportShape& shape : reports) {
        const uint64_t perItem =
            saturatingAdd(saturatingMultiply(fileCount, shape.perFile), saturatingMultiply(clips, shape.perClip));
        const uint64_t bytes = saturatingAdd(saturatingAdd(shape.fixed, perItem), pathBytes);
        taken = saturatingAdd(taken, SpaceTakenByFile(bytes, unit));
    }
    return taken;
}
