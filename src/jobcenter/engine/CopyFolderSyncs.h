#pragma once
// The folders whose names a copy run changed, synced so that those names are on the medium before
// any copy in them counts: a copy renamed to its final name in its folder, a folder given its
// times, a folder made for the copies (its name lives in the folder above it). Until its folder is
// synced (or its whole file system, where that commits everything written to it), a name may be
// lost to a power cut or a pulled drive: the copy's bytes are on the medium, but only under its
// hidden temporary name, or not reachable at all, while the reports would list it.
//
// Each folder is synced once however many names changed in it, through a descriptor a copy holds or
// opened by its path. The folders above the folders made are synced together, once per batch of
// copies: a thousand folders made in one folder cost one sync of it, not a thousand, and many such
// folders on a file system whose sync commits everything written to it cost one sync of that file
// system. A folder (or file system) that cannot be synced fails every copy that lies in or below
// it, and a folder made whose name could not be synced fails every copy in or below it whenever
// that copy comes: JobTask::failCopiesInFolders.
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
    // `folder` is to be synced as the folders noted by their path alone are (through `descriptor`,
    // as for add): with the others on its file system, each once, or that file system once where
    // more of them than there are lanes lie on it and its sync commits everything written to it.
    // For the folders copies were named in outside a copy run's batches (VerifiedCopyNames), where
    // no batch chose how to sync their file systems.
    void addGrouped(const std::string& folder, int descriptor);
    // The folder `made` was just made for the copies: the folder above it, which holds its name, is
    // synced before any copy in or below it counts (syncMade, which every sync() makes).
    void addMade(const std::string& made);
    bool empty() const;

    // Syncs every folder and file system noted, once each (several at once on the lanes, when
    // given), and forgets them. Folders noted by their path alone, or to be grouped, are synced as
    // the folders above the folders made are (syncMade). Makes syncMade first, of these syncs and,
    // when a job is given, of the job's (JobEngineContext::madeFolderSyncs): a copy named in a folder
    // made for it counts only once that folder's own name is on the medium too. The folders that
    // could not be synced (every folder noted on a file system that could not be), each logged
    // through the job when given, with syncMade's failures.
    std::vector<QvFolderSyncFailure> sync(QvFileIO& io, JobEngineContext* job, QvFanOut* lanes = nullptr);

    // Syncs the folders above the folders made since the last call: each of them once, several at
    // once on the lanes when given, or, where more of them than there are lanes lie on one file
    // system whose sync commits everything written to it, that file system once. Returns once every
    // folder made before the call has its name on the medium (a call made while another syncs
    // waits for it). The failures are all the folders made whose names could not be synced, by this
    // call and by the ones before, so that a copy in or below one fails whenever it comes; each is
    // logged once, through the job when given.
    std::vector<QvFolderSyncFailure> syncMade(QvFileIO& io, JobEngineContext* job, QvFanOut* lanes = nullptr);

private:
    struct FileSystem
    {
        int descriptor = kQvNoDescriptor;
        std::vector<std::string> folders;
    };
    mutable std::mutex fMutex;
    struct Noted
    {
        int descriptor = kQvNoDescriptor;
        bool grouped = false; // synced with the others on its file system, also when held
    };
    std::map<std::string, Noted> fFolders; // by path
    std::map<dev_t, FileSystem> fFileSystems;
    std::vector<std::string> fMade; // made since the last syncMade
    // Held through a whole syncMade, so no caller returns while another still syncs what it took.
    std::mutex fMadeSyncMutex;
    std::vector<QvFolderSyncFailure> fMadeFailures; // under fMadeSyncMutex
};

// Makes the folder with every folder above it that is missing (CreateDirectory), and notes each one
// made in `synced` (CopyFolderSyncs::addMade): a new folder's own name lives in the folder above it.
// False with the code when a folder cannot be made.
bool QvMakeDestinationFolder(const std::string& folder, CopyFolderSyncs& synced, QvError* error);
