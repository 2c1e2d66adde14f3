#pragma once
// The copies of one copy run that are written whole but not yet synced, made durable a batch at a
// time. A file that takes one pass is written without a sync of its own: its writer only starts
// writing it out, and the task is handed over here when its last worker leaves it. One syncer thread
// takes everything handed over while it synced the batch before; a file system holding many copies
// of the batch is synced whole once (where that puts everything written to it on the medium), the
// other copies each on their own, all lanes at once so their syncs share the file system's commits.
// Only then does each copy leave the page cache and take its name: no copy carries its name before
// its bytes are on the medium, verification later reads them from there, and a process killed
// meanwhile leaves them under their hidden temporary names. Then the folders the batch's copies were
// named in are synced, each once (or each file system synced whole is synced once more), with the
// folders above every folder made for the job's copies since the batch before: only once its name
// and its folders' names are on the medium too does a copy count as copied (CopyFolderSyncs).
//
// Each copy's own descriptor, open since its creation, reports the failure to write that copy out,
// so a failure fails that copy alone (281) and the task's other copies go on; a folder that cannot be
// synced fails the copies named in it. After a cancel the
// syncer takes no further batch: what it had not taken keeps its temporary names, unsynced.

#include "foundation/QvError.h"
#include "jobcenter/engine/QvFanOut.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CopyFolderTimes;
class JobEngineContext;
class JobTaskFile;

// Copies in the syncer's hands at most (each holds its descriptor and its folder's): a worker that
// hands over more waits for the batch being synced. Fewer when the process may open few files
// (QvPlanCopyDescriptors, DescriptorPlan.h).
constexpr size_t kQvSyncBatchCopies = 512;
// Bytes of those copies at most, all of them dirty in the page cache until synced.
constexpr uint64_t kQvSyncBatchBytes = 256ull << 20;
// Copies synced at once.
constexpr size_t kQvSyncLanes = 8;

// Runs work(0) ... work(count - 1), up to kQvSyncLanes of them at once on the lanes when given, else
// one after the other on the calling thread. A lane that could not be started leaves its share to
// the others (and the caller's lane).
void QvRunOnSyncLanes(size_t count, QvFanOut* lanes, const std::function<void(size_t)>& work);

class CopySyncBatches
{
public:
    // `finished` runs on the syncer thread for each task once its copies are synced and their names
    // are on the medium. The syncer holds up to `copyLimit` copies (QvPlanCopyDescriptors).
    CopySyncBatches(JobEngineContext& context, CopyFolderTimes* folderTimes, std::function<void(JobTaskFile*)> finished,
                    size_t copyLimit = kQvSyncBatchCopies);
    // Finishes when finish() was not called.
    ~CopySyncBatches();

    CopySyncBatches(const CopySyncBatches&) = delete;
    CopySyncBatches& operator=(const CopySyncBatches&) = delete;

    // Starts the syncer thread; 3 when it cannot be started.
    QvError start();
    // Hands over a task whose copies are written whole but not synced (its copies' descriptors and
    // folders open). Returns once the copies in the syncer's hands are within the limits again, or
    // at once after a cancel.
    void add(JobTaskFile* task);
    // Called once no task is handed over any more: syncs and names everything handed over (after a
    // cancel, only the batch being synced; the rest keeps its temporary names) and ends the syncer.
    // True when copies were left unsynced.
    bool finish();

private:
    // A task handed over, with what it holds while in the syncer's hands.
    struct Entry
    {
        JobTaskFile* task = nullptr;
        size_t copies = 0;
        uint64_t bytes = 0;
    };

    void syncer();
    void syncBatch(const std::vector<Entry>& batch);

    JobEngineContext& fContext;
    CopyFolderTimes* fFolderTimes;
    std::function<void(JobTaskFile*)> fFinished;
    size_t fCopyLimit;
    QvFanOut fLanes;
    std::thread fSyncer;

    std::mutex fMutex;
    std::condition_variable fHandedOverChanged; // the syncer waits for tasks or the end
    std::condition_variable fRoomMade;          // workers wait for room
    std::vector<Entry> fHandedOver;             // not yet taken by the syncer
    size_t fCopies = 0;                         // in the syncer's hands, taken or not
    uint64_t fBytes = 0;
    bool fFinishing = false;
    bool fStopped = false; // the syncer ended (a cancel): nothing more is synced
};
