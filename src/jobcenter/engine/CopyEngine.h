#pragma once
// The copy and verify runs of a job, on worker threads, with the job seen through its engine
// context. Copying: four workers (and four more for small files) share the task list and move one chunk per pass through the four
// stages (read, checksum, write, done) of the task's own gates, several of them on one large file
// at once, its chunks in order. Verification: two workers (and two more for small files), each reading every path of its task with
// one reader thread per path; a worker takes the next task nobody has taken or joins one with more
// than one chunk left, and the last one to leave a task closes its files and compares it.
//
// Job::copy and Job::verifyForType are thin members over these.

#include "foundation/QvArray.h"
#include "foundation/QvError.h"
#include "jobcenter/engine/CopyToolSets.h"

#include <cstdint>

class JobEngineContext;
class JobTask;

// Workers for files of any size; each copy worker's chunk buffer takes 16 MiB.
constexpr int kQvCopyWorkerCount = 4;
constexpr int kQvVerifyWorkerCount = 2;
// More workers beside them take only files of at most kQvSmallFile bytes (copying: whose source
// is that small; verifying: whose source was), with a buffer of that size. A small file costs more
// in opening, naming and syncing than in its bytes, and one worker mostly waits on the file system
// for each, so more of them at once do more, while the memory of a run of large files stays that of
// the four and two workers.
constexpr int kQvSmallFileCopyWorkerCount = 4;
constexpr int kQvSmallFileVerifyWorkerCount = 2;
constexpr uint64_t kQvSmallFile = 1048576;

class CopyEngine
{
public:
    // Copies every task. The copies of files that take one pass are synced in batches
    // (CopySyncBatches), all of them before this returns. 0, or: the first task error when
    // cancel-on-error is on, 249 when the job was cancelled, 3 when a worker or the syncer could not
    // be started, 209 without a volume monitor, -1 when memory runs out. With cancel-on-error off,
    // task errors stay with their tasks.
    static QvError copy(JobEngineContext& context, QvArray<JobTask*>& tasks);

    // Verifies every task: kind 0 the destinations, 1 source integrity (the source read again).
    // 0, or the first error (also with cancel-on-error off, where every task is still verified and
    // keeps its own error), 249 when cancelled, 140 for another kind.
    static QvError verifyForType(JobEngineContext& context, QvArray<JobTask*>& tasks, VerifyType type);

    // The next task for a copy worker after its cursor (the list's head when the cursor is null):
    // one not started, or one being copied with more than one chunk left unread; a task larger than
    // `largest` bytes is passed over. Null at the end; 68 without a cursor.
    static JobTask* getNextCopyJobFromEnum(QvArray<JobTask*>& tasks, QvArray<JobTask*>::QvArrayNode** cursor,
                                           QvError* error, uint64_t largest = UINT64_MAX);

    // Adds the pass's written bytes, shared out over the task's destinations, to their volumes.
    static QvError RecordWrittenBytesForDestinations(JobTask* task, unsigned long long bytes);
};
