// Whole copies made durable a batch at a time by the syncer thread.

#include "jobcenter/engine/CopySyncBatches.h"

#include "foundation/QvPathNames.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

namespace {

// One file system holding copies of a batch.
struct BatchFileSystem
{
    int descriptor = -1; // a copy on it
    size_t copies = 0;
    bool syncedWhole = false;
};

} // namespace

void QvRunOnSyncLanes(size_t count, QvFanOut* lanes, const std::function<void(size_t)>& work)
{
    std::atomic<size_t> next{0};
    const std::function<void(size_t)> lane = [&](size_t) {
        for (size_t index = next.fetch_add(1); index < count; index = next.fetch_add(1))
            work(index);
    };
    if (lanes != nullptr && count > 1)
        static_cast<void>(lanes->run(std::min(count, kQvSyncLanes), lane));
    else
        lane(0);
}

CopySyncBatches::CopySyncBatches(JobEngineContext& context, CopyFolderTimes* folderTimes,
                                 std::function<void(JobTaskFile*)> finished, size_t copyLimit)
    : fContext(context), fFolderTimes(folderTimes), fFinished(std::move(finished)), fCopyLimit(copyLimit),
      fLanes(context.fileIO(), "syncer")
{
}

CopySyncBatches::~CopySyncBatches()
{
    finish();
}

QvError CopySyncBatches::start()
{
    return fContext.fileIO().startThread(
               fSyncer, [this] { syncer(); }, "syncer") == 0
               ? kQvNoError
               : kQvThreadCannotStart;
}

void CopySyncBatches::add(JobTaskFile* task)
{
    Entry entry;
    entry.task = task;
    entry.copies = task->copiesAwaitingSync().size();
    entry.bytes = entry.copies * task->source()->fSize.load();
    std::unique_lock<std::mutex> lock(fMutex);
    fHandedOver.push_back(entry);
    fCopies += entry.copies;
    fBytes += entry.bytes;
    fHandedOverChanged.notify_one();
    // The task is in the syncer's hands whatever happens now; this worker only waits for room.
    fRoomMade.wait(lock, [this] { return (fCopies < fCopyLimit && fBytes < kQvSyncBatchBytes) || fStopped; });
}

bool CopySyncBatches::finish()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fFinishing = true;
    }
    fHandedOverChanged.notify_one();
    if (fSyncer.joinable())
        fSyncer.join();
    // Without a syncer (stopped by a cancel, or never started) nothing more is synced: the copies
    // are closed under their temporary names.
    std::vector<Entry> left;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        left.swap(fHandedOver);
        fCopies = 0;
        fBytes = 0;
        fStopped = true;
    }
    fRoomMade.notify_all();
    for (const Entry& entry : left)
        entry.task->leaveWrittenCopiesUnsynced();
    return !left.empty();
}

void CopySyncBatches::syncer()
{
    for (;;) {
        std::vector<Entry> batch;
        {
            std::unique_lock<std::mutex> lock(fMutex);
            fHandedOverChanged.wait(lock, [this] { return !fHandedOver.empty() || fFinishing; });
            // A cancelled job starts no further batch: its copies stay unsynced under their
            // temporary names, and no worker waits for room any more.
            if (fHandedOver.empty() || fContext.jobCancelled()) {
                fStopped = true;
                lock.unlock();
                fRoomMade.notify_all();
                return;
            }
            // Everything handed over while the batch before was synced: the slower the syncs, the
            // larger the batch, and the fewer commits the copies cost.
            batch.swap(fHandedOver);
        }
        syncBatch(batch);
        size_t copies = 0;
        uint64_t bytes = 0;
        for (const Entry& entry : batch) {
            copies += entry.copies;
            bytes += entry.bytes;
        }
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fCopies -= copies;
            fBytes -= bytes;
        }
        fRoomMade.notify_all();
    }
}

void CopySyncBatches::syncBatch(const std::vector<Entry>& batch)
{
    QvFileIO& io = fContext.fileIO();
    // A file system that holds more of the batch's copies than there are lanes, and whose sync
    // commits and flushes everything written to it, is synced once for all of them: each copy then
    // only waits for its own writing out, which reports its own failure. Every other copy is synced
    // on its own, the lanes all at once, so their syncs share the file system's commits. A copy
    // whose file system cannot be told is synced on its own.
    std::unordered_map<dev_t, BatchFileSystem> systems;
    std::unordered_map<const JobTaskPath*, dev_t> deviceOf;
    for (const Entry& entry : batch) {
        for (const JobTaskPath* copy : entry.task->copiesAwaitingSync()) {
            struct stat info = {};
            if (io.statDescriptor(copy->fDescriptor.load(), &info) != 0)
                continue;
            deviceOf.emplace(copy, info.st_dev);
            BatchFileSystem& system = systems[info.st_dev];
            if (system.copies++ == 0)
                system.descriptor = copy->fDescriptor.load();
        }
    }
    std::vector<BatchFileSystem*> wholes;
    for (auto& [device, system] : systems)
        if (system.copies > kQvSyncLanes && io.syncsWholeFileSystem(system.descriptor))
            wholes.push_back(&system);
    QvRunOnSyncLanes(wholes.size(), &fLanes, [&](size_t index) {
        BatchFileSystem& system = *wholes[index];
        const int result = io.syncFileSystem(system.descriptor);
        system.syncedWhole = result == 0;
        if (result != 0)
            fContext.log(std::string("A file system of the copies could not be synced whole (") +
                         std::strerror(-result) + "); each of its " + std::to_string(system.copies) +
                         " copies waiting is synced on its own");
    });
    const auto syncedWhole = [&](const JobTaskPath* copy) {
        const auto found = deviceOf.find(copy);
        // Lanes only read the maps here (at, never operator[], which may insert).
        return found != deviceOf.end() && systems.at(found->second).syncedWhole;
    };

    const auto sync = [&](const JobTaskPath* copy) {
        const int descriptor = copy->fDescriptor.load();
        return syncedWhole(copy) ? io.awaitWriteback(descriptor, 0, 0) : QvFileIOSyncFully(io, descriptor);
    };
    // Every lane takes the next task: syncs its copies, then names them and gives them their times.
    // The times of a copy on a file system synced whole reach the medium with its second sync below;
    // every other copy is synced once more on its lane. A lane that could not be started leaves its
    // share to the others.
    QvRunOnSyncLanes(batch.size(), &fLanes, [&](size_t index) {
        batch[index].task->syncAndNameWrittenCopies(sync, fFolderTimes, syncedWhole);
    });

    // The names are on the medium once the folders they were made in are synced, or the file
    // systems synced whole are synced once more; only then do the copies count.
    CopyFolderSyncs folders;
    for (const Entry& entry : batch) {
        for (JobTaskPath* copy : entry.task->standingCopies()) {
            const std::string folder = QvPathParentFolder(copy->path());
            const int descriptor = copy->fFolderDescriptor.load();
            if (syncedWhole(copy))
                folders.addOnFileSystemSyncedWhole(folder, descriptor, deviceOf.at(copy));
            else
                folders.add(folder, descriptor);
        }
    }
    const std::vector<QvFolderSyncFailure> failures = folders.sync(io, &fContext, &fLanes);
    for (const Entry& entry : batch) {
        entry.task->failCopiesInFolders(failures);
        entry.task->countNamedCopies();
        if (fFinished)
            fFinished(entry.task);
    }
}
