// The syncs that put a copy, its time and its name on the medium before it counts: the batches'
// side of a copy written in one pass, and the folders of the named copies.

#include "jobcenter/engine/JobTaskFile.h"

#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/CopyTimeChecks.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

using jobtask::InFolder;
using jobtask::IOOf;
using jobtask::NameInFolder;

namespace {

// Syncs a copy's inode through a descriptor opened read-only on it, by its name in `folder`: 0, or
// the negative errno.
int SyncCopyAt(QvFileIO& io, int folder, const std::string& path)
{
    const NameInFolder file = InFolder(folder, path);
    const int descriptor = io.openToSync(file.folder, file.name);
    // A failed open returns its negative value as is, and there is nothing to close.
    if (descriptor < 0)
        return descriptor;
    const int result = QvFileIOSyncFully(io, descriptor);
    // The descriptor is closed whatever the sync gave, and the sync's result, not the close's, is
    // returned.
    io.closeFile(descriptor);
    return result;
}

} // namespace

// Folders are synced before counting so that a copy whose folder sync fails is marked failed first
// and cannot count as copied.
void JobTaskFile::syncNamesAndCount()
{
    CopyFolderSyncs folders;
    for (JobTaskPath* copy : standingCopies())
        folders.add(QvPathParentFolder(copy->path()), copy->fFolderDescriptor.load());
    // With no standing copy no folder is synced, but the count still runs so that fCopied is set
    // and the folders are closed.
    if (!folders.empty())
        failCopiesInFolders(folders.sync(IOOf(jobRef()), jobRef()));
    countNamedCopies();
}

std::vector<JobTaskPath*> JobTaskFile::standingCopies() const
{
    std::vector<JobTaskPath*> copies;
    // A copy stands only if it has no error, is written whole, has no temporary name or is waiting
    // only for its name, and still has an open folder descriptor.
    for (JobTaskPath* copy : fDestinations)
        if (copy != nullptr && copy->copyError() == kQvNoError && copy->fWrittenWhole.load() &&
            (copy->temporaryPath().empty() || copy->fAwaitingName.load()) && copy->fFolderDescriptor.load() >= 0)
            copies.push_back(copy);
    return copies;
}

void JobTaskFile::countNamedCopies()
{
    // Checked after its last chunk and unchanged: every byte of the copies is the source's.
    bool whole = fSourceChecked.load() && !fReadFailed.load();
    // The count is all or nothing: a single null, failed or unfinished destination makes fCopied
    // false. For example, with two destinations and one failed, nothing counts as copied; with no
    // destinations only the source check decides.
    for (JobTaskPath* copy : fDestinations)
        whole = whole && copy != nullptr && copy->copyError() == kQvNoError && copy->fWrittenWhole.load() &&
                (copy->temporaryPath().empty() || copy->fAwaitingName.load());
    fCopied.store(whole);
    // Every non-null destination's folder is closed here, failed ones included.
    for (JobTaskPath* copy : fDestinations)
        if (copy != nullptr)
            closeFolder(*copy);
}

std::vector<JobTaskPath*> JobTaskFile::copiesAwaitingSync() const
{
    std::vector<JobTaskPath*> copies;
    // A copy awaits its sync only if it has no error, its bytes transferred equal the source size,
    // and its descriptor is open. For a 100-byte source, a copy at 60 bytes is skipped.
    if (!fAwaitingSync.load())
        return copies;
    const uint64_t size = fSource.fSize.load();
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr || destination->copyError() != kQvNoError ||
            destination->fBytesTransferred.get() != size)
            continue;
        if (destination->fDescriptor.load() >= 0)
            copies.push_back(destination);
    }
    return copies;
}

// The order matters: each awaiting copy is synced, every descriptor is closed, and the first error
// is passed to the task. Only then are the copies named, given their times and, last, synced again
// for those times.
void JobTaskFile::syncAndNameWrittenCopies(const std::function<int(const JobTaskPath* copy)>& sync,
                                           CopyFolderTimes* folderTimes,
                                           const std::function<bool(const JobTaskPath* copy)>& timesCarried)
{
    QvFileIO& io = IOOf(jobRef());
    const std::vector<JobTaskPath*> awaiting = copiesAwaitingSync();
    bool anyWhole = false;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            continue;
        // The descriptor is read before closeDescriptor below, while it is still valid for the
        // advice call.
        const int descriptor = destination->fDescriptor.load();
        if (std::find(awaiting.begin(), awaiting.end(), destination) != awaiting.end()) {
            const int synced = sync(destination);
            if (synced != 0) {
                // The sync returns a negative errno, so it is negated before being recorded as the
                // system error.
                destination->failCopy(kQvTaskDestinationWriteFailed, -synced);
                log("Cannot sync the copy '%s': %s", QvLogPath(destination->path()).c_str(), strerror(-synced));
            } else {
                // On the medium: its pages are clean now and can go, so verification reads the medium.
                io.adviseDontNeed(descriptor, 0, 0);
                destination->fWrittenWhole.store(true);
                anyWhole = true;
            }
        }
        // Every non-null destination's descriptor is closed, whether it was synced, failed or
        // never awaited a sync.
        closeDescriptor(*destination);
    }
    fAwaitingSync.store(false);
    // The copy's end time is stamped only when at least one copy reached the medium.
    if (anyWhole)
        stamp(fCopyEnd);
    const QvError failure = firstCopyError();
    if (failure != kQvNoError)
        copyFailureToTask(failure);
    nameWholeCopies();
    // Times are given only when the source was checked and read without failure.
    if (fSourceChecked.load() && !fReadFailed.load())
        applyFileTimes(&fSourceAtOpen, folderTimes);
    syncCopyTimes(timesCarried);
}

void JobTaskFile::syncCopyTimes(const std::function<bool(const JobTaskPath* copy)>& carried)
{
    // A copy held in memory, or one the caller says carried its time, needs no second sync; any
    // other standing copy whose sync fails is given up whole.
    const QvSettingsRec* kept = settings();
    if (kept == nullptr || !kept->keepOriginalFileModificationDate || !fSourceChecked.load() || fReadFailed.load())
        return;
    QvFileIO& io = IOOf(jobRef());
    for (JobTaskPath* copy : standingCopies()) {
        if (copy->fInMemory.load() || (carried && carried(copy)))
            continue;
        const int result = SyncCopyAt(io, copy->fFolderDescriptor.load(), copy->currentPath());
        if (result != 0) {
            log("Cannot sync the copy '%s' after its time was given: %s", QvLogPath(copy->path()).c_str(),
                strerror(-result));
            giveUpWholeCopy(*copy, kQvTaskDestinationWriteFailed, -result, QvWholeCopyGivenUp::kNotSyncedAfterTime);
        }
    }
}

// Returns false only when the sync after giving the time fails. A failed stat, a time already
// kept, or a failure to set the time all return true.
bool JobTaskFile::keepTimeThroughName(JobTaskPath& copy, int folder)
{
    const QvSettingsRec* kept = settings();
    if (kept == nullptr || !kept->keepOriginalFileModificationDate || !fSourceChecked.load() || fReadFailed.load())
        return true;
    QvFileIO& io = IOOf(jobRef());
    const std::string path = copy.path();
    const NameInFolder file = InFolder(folder, path);
    const struct timespec& given = fSourceAtOpen.st_mtim;
    struct stat named = {};
    if (io.statAt(file.folder, file.name, &named) != 0 || QvTimeKeptFor(given, named.st_mtim) != QvTimeKept::kNotKept)
        return true;
    // A failure to set the time is only logged; the read-back below still reports what the drive
    // holds.
    const int result = io.setFileTimes(file.folder, file.name, fSourceAtOpen.st_atim, given);
    if (result != 0)
        log("Could not keep the modification date of '%s' (%s)", QvLogPath(path).c_str(), strerror(-result));
    size_t index = 0;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == &copy)
            break;
        ++index;
    }
    // Read back as any time given is, so the reports tell what the drive holds.
    const std::optional<struct timespec> read = checkTimeKept(folder, path, path, given, index);
    // A sync is needed only if the time actually moved. For example, if the stat gave 10.5 s and
    // the read-back also gives 10.5 s, nothing is synced.
    const bool changed = read && (read->tv_sec != named.st_mtim.tv_sec || read->tv_nsec != named.st_mtim.tv_nsec);
    if (!changed || copy.fInMemory.load())
        return true;
    const int synced = SyncCopyAt(io, folder, path);
    if (synced != 0) {
        log("Cannot sync the copy '%s' after its time was given: %s", QvLogPath(path).c_str(), strerror(-synced));
        giveUpWholeCopy(copy, kQvTaskDestinationWriteFailed, -synced, QvWholeCopyGivenUp::kNotSyncedAfterTime);
        return false;
    }
    return true;
}

void JobTaskFile::leaveWrittenCopiesUnsynced()
{
    // The list is taken before the flag is cleared below, because copiesAwaitingSync returns
    // nothing once fAwaitingSync is false; it only decides which of the two log lines each
    // leftover copy gets.
    const std::vector<JobTaskPath*> awaiting = copiesAwaitingSync();
    // Cleared before the descriptors close, so no later sync treats these copies as awaiting.
    fAwaitingSync.store(false);
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            continue;
        const bool written = std::find(awaiting.begin(), awaiting.end(), destination) != awaiting.end();
        closeDescriptor(*destination);
        const std::string temporary = destination->temporaryPath();
        if (!temporary.empty()) {
            log(written ? "The copy of '%s' was not synced before the cancel; it stays as '%s'"
                        : "The incomplete copy of '%s' stays as '%s'",
                QvLogPath(fSource.path()).c_str(), QvLogPath(temporary).c_str());
            // Only a copy that keeps a temporary name is measured there; every destination's
            // folder is closed either way.
            measureUnderTemporaryName(*destination, temporary);
        }
        closeFolder(*destination);
    }
}
