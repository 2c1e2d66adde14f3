#pragma once
// The copies of one verify run that keep their hidden temporary names through their verification,
// named a batch at a time once verified. The last verify worker to leave a task hands it over; one
// namer thread takes everything handed over while it named the batch before: each copy found equal
// to the source takes its final name (never replacing anything), then the folders those names were
// given in are synced, each once per batch, or, where more of them than there are sync lanes lie on
// one file system whose sync commits everything, that file system once (as the folders made for the
// copies are, CopyFolderSyncs), and only then does the copy count. A copy found wrong or
// not verified keeps its hidden name. So the slower the disk, the larger the batch and the fewer the
// folder syncs, and a process killed at any moment leaves no copy under its name that was not found
// equal to its source.
//
// A folder that cannot be synced fails the copies named in it (281, JobTask::failCopiesInFolders).
// A folder another program holds locked (where names are taken by a check and a plain rename,
// QvFolderNameLock) is not waited for: its copies are tried again with every batch, and a little
// while apart when nothing else is handed over, while the other folders' copies are named, until
// the folder is free, held for the whole patience, or the job is cancelled (2906 for those two).

#include "foundation/QvError.h"
#include "jobcenter/engine/QvFanOut.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class JobEngineContext;
class JobTask;

class VerifiedCopyNames
{
public:
    explicit VerifiedCopyNames(JobEngineContext& context);
    // Finishes when finish() was not called.
    ~VerifiedCopyNames();

    VerifiedCopyNames(const VerifiedCopyNames&) = delete;
    VerifiedCopyNames& operator=(const VerifiedCopyNames&) = delete;

    // Starts the namer thread; 3 when it cannot be started (finish() then names everything).
    QvError start();
    // Hands over a task whose verification is over.
    void add(JobTask* task);
    // Called once no task is handed over any more: names everything handed over, also after a
    // cancel (those copies are verified), and ends the namer. The first failure to name a copy or
    // to put its name on the medium (281), else 0.
    QvError finish();

private:
    void namer();
    // The tasks with a copy whose folder another program holds now (to be tried again).
    std::vector<JobTask*> nameBatch(const std::vector<JobTask*>& batch);

    // How soon the copies of a folder another program holds are tried again when nothing else is
    // handed over.
    static constexpr std::chrono::milliseconds kHeldFolderRetry{50};

    JobEngineContext& fContext;
    QvFanOut fLanes;
    std::thread fNamer;

    std::mutex fMutex;
    std::condition_variable fHandedOverChanged; // the namer waits for tasks or the end
    std::vector<JobTask*> fHandedOver;          // not yet taken by the namer
    bool fFinishing = false;
    QvError fFirstFailure = kQvNoError;
};
