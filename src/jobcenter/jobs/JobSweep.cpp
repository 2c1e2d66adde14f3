// The sweep of the sources into the items the job copies.

#include "jobcenter/jobs/Job.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool isHiddenName(const std::string& path)
{
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    return QvPathLastComponent(trimmed).starts_with('.');
}

} // namespace

QvError Job::sweepAllSourcePaths(SourceInfoList* swept, bool recordBytesToRead)
{
    try {
        if (fMonitor == nullptr)
            return kQvJobNoVolumeMonitor;
        SourceInfoList items;
        for (const PathInfo& source : fSources) {
            if (source.path.empty())
                return kQvJobNullSourcePath;
            const QvError code = sweepSourcePath(source.path, recordBytesToRead, items);
            if (code != kQvNoError) {
                recordSourceCheckFailure(source.path, 0);
                return code;
            }
        }
        // Every source skipped (links, special files, hidden items): a job that "finishes" without
        // copying anything would tell the user that the card is safe to wipe.
        if (items.empty()) {
            log("No source item can be copied");
            return kQvJobNothingToCopy;
        }
        if (!recordBytesToRead) {
            if (swept != nullptr)
                *swept = std::move(items);
            return kQvNoError;
        }
        fSweptSources = std::make_unique<SourceInfoList>(std::move(items));
        if (swept != nullptr)
            *swept = *fSweptSources;
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
}

QvError Job::sweepSourcePath(const std::string& source, bool recordBytesToRead, SourceInfoList& swept)
{
    QvError code = kQvNoError;
    const std::string path = QvPathAbsoluteNormalised(source, &code);
    if (code != kQvNoError)
        return kQvJobNullSourcePath;

    // Every item left out gets one line in the job's log, naming it and why; the second sweep (which
    // records nothing) only looks, so nothing is named twice.
    const QvSkippedItemHandler skipped = [this, recordBytesToRead](const std::string& item,
                                                                   QvSkippedItemReason reason) {
        if (recordBytesToRead)
            log(QvSkippedItemLine(item, reason));
    };
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        const int reason = errno;
        recordSourceCheckFailure(path, reason);
        return reason == ENOENT || reason == ENOTDIR ? kQvJobSourceMissing : kQvWalkFolderCannotBeOpened;
    }
    const bool skipHidden = fSettings->ignoreHiddenFoldersAndFiles;
    if (skipHidden && isHiddenName(path)) {
        skipped(path, QvSkippedItemReason::kHiddenName);
        return kQvNoError;
    }
    if (S_ISLNK(status.st_mode)) {
        skipped(path, QvSkippedItemReason::kSymbolicLink);
        return kQvNoError;
    }
    const bool folder = S_ISDIR(status.st_mode);
    if (!folder && !S_ISREG(status.st_mode)) {
        // A FIFO would block the copy for ever, a device node would be read as a whole disk.
        skipped(path, QvSkippedItemReason::kNotFileOrFolder);
        return kQvNoError;
    }

    const std::string base = QvPathParentFolder(path);
    // One walk gives the items with their kinds and sizes: the bytes to read and the tasks need
    // no second look at any item.
    std::vector<WalkedItem> items;
    uint64_t size = folder ? 0 : static_cast<uint64_t>(status.st_size);
    if (folder) {
        QvWalkFailure failure;
        code = RecursivelyGetAllItemsWithSizes(path.c_str(), skipHidden, true, items, skipped, &failure);
        if (code != kQvNoError) {
            // Where the card stopped answering, and the system's reason: the words name them.
            if (failure.systemError != 0)
                recordSourceCheckFailure(failure.path, failure.systemError);
            return code;
        }
        for (const WalkedItem& item : items) {
            const uint64_t bytes = QvItemContentBytes(item.folder, item.size);
            size = bytes > UINT64_MAX - size ? UINT64_MAX : size + bytes;
        }
    }
    if (recordBytesToRead &&
        QvFileSystemGetType(folder ? path.c_str() : base.c_str(), nullptr) == kQvFileSystemTypeVolume) {
        VolumeItem* item = fMonitor->getVolumeItemForSomePath(path, true, &code);
        if (item == nullptr)
            return code;
        item->addBytesToRead(size);
        fPlannedReads.push_back({path, size});
    }

    // A folder that holds nothing is copied as the folder itself.
    if (items.empty()) {
        swept.push_back({path, kDefaultFileSystemKey, base, true, folder, static_cast<uint64_t>(status.st_size)});
        return kQvNoError;
    }
    return createSourceInfoArrayFromPaths(items, base, swept);
}

QvError Job::createSourceInfoArrayFromPaths(std::vector<WalkedItem>& items, const std::string& basePath,
                                            SourceInfoList& swept) const
{
    swept.reserve(swept.size() + items.size());
    for (WalkedItem& item : items) {
        if (item.path.empty())
            return kQvJobNullPath;
        swept.push_back({std::move(item.path), kDefaultFileSystemKey, basePath, true, item.folder, item.size});
    }
    return kQvNoError;
}
