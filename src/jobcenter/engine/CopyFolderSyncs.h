#pragma once
// The folders whose names a copy run changed, synced so that those names are on the medium before
// any copy in them counts: a copy renamed to its final name in its folder, a folder given its
// times. Until its folder is synced (or its whole file system, where that commits everything
// written to it), a name may be lost to a power cut or a pulled drive: the copy's bytes are on the
// medium, but only under its hidden temporary name, or not reachable at all, while the reports
// would list it. A folder made for the copies has the folder above it synced at once
// (syncParentOf); a failure there is handed back with the next sync's failures, for the copies in
// and below the new folder only.
//
// Each folder is synced once however many copies it holds, through a descriptor a copy holds or
// opened by its path. A folder (or file system) that cannot be synced fails every copy that lies in
// or below it: JobTask::failCopiesInFolders.
//
// Safe from any thread.

#include "foundation/QvError.h"
#include "platform/FileIO.h"

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

class JobEngineContext;
class QvFanOut;

// A folder that could not be synced, with the system's reason (errno).
struct QvFolderSyncFailure
{
    std::string folder;
    int systemError = 0;
};

class CopyFolderSyncs
{
public:
    // `folder` is to be synced: through `descriptor` (an open descriptor of it, which stays the
    // caller's and open until sync() returns), or opened by its path for the sync.
    void add(const std::string& folder, int descriptor = kQvNoDescriptor);
    // A folder on a file system whose copies were synced whole (syncFileSystem): that file system
    // is synced once more instead, through `descriptor`, which lies on it.
    void addOnFileSystemSyncedWhole(const std::string& folder, int descriptor, dev_t fileSystem);
    // The folder `made` was just made: the folder above it, which holds its name, is synced now. A
    // sync that fails is logged and handed back by the next sync() as a failure of `made`.
    void syncParentOf(QvFileIO& io, const std::string& made);
    bool empty() const;

    // Syncs every folder and file system noted, once each (several at once on the lanes, when
    // given), and forgets them. The folders that could not be synced (every folder noted on a file
    // system that could not be; a folder made whose parent could not be), each logged through the
    // job, when given.
    std::vector<QvFolderSyncFailure> sync(QvFileIO& io, JobEngineContext* job, QvFanOut* lanes = nullptr);

private:
    struct FileSystem
    {
        int descriptor = kQvNoDescriptor;
        std::vector<std::string> folders;
    };
    struct FailedParent
    {
        std::string made;
        std::string parent;
        int systemError = 0;
    };
    mutable std::mutex fMutex;
    std::map<std::string, int> fFolders; // by path: a descriptor, or kQvNoDescriptor
    std::map<dev_t, FileSystem> fFileSystems;
    std::vector<FailedParent> fFailedParents;
};

// Makes the folder with every folder above it that is missing (CreateDirectory), and syncs the
// folder above each one made at once (CopyFolderSyncs::syncParentOf): a new folder's own name lives
// there. False with the code when a folder cannot be made.
bool QvMakeDestinationFolder(const std::string& folder, CopyFolderSyncs& synced, QvFileIO& io, QvError* error);
