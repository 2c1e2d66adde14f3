// The folders whose names a copy run changed, synced once each so those names are on the medium.

#include "jobcenter/engine/CopyFolderSyncs.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/CopySyncBatches.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/QvFanOut.h"

#include <sys/stat.h>

#include <cstring>
#include <functional>

namespace {

// A folder synced by its path (or through a descriptor its caller holds), with its result.
struct FolderSync
{
    std::string folder;
    int descriptor = kQvNoDescriptor;
    int result = 0; // 0, or the negative errno
};

int SyncFolder(QvFileIO& io, const std::string& folder, int held)
{
    const int descriptor = held >= 0 ? held : io.openFolder(folder);
    if (descriptor < 0)
        return descriptor;
    const int result = QvFileIOSyncFully(io, descriptor);
    if (held < 0)
        io.closeFile(descriptor);
    return result;
}

// Syncs each folder once, several at once on the lanes. Where more of them than there are lanes lie
// on one file system whose sync commits everything written to it, that file system is synced once
// instead, through one of them, and its result is each one's: one commit for them all, where each
// folder's own sync would cost one.
void SyncFoldersByFileSystem(QvFileIO& io, std::vector<FolderSync>& folders, QvFanOut* lanes)
{
    std::map<dev_t, std::vector<size_t>> onDevice;
    std::vector<size_t> alone;
    for (size_t index = 0; index < folders.size(); ++index) {
        struct stat info = {};
        const FolderSync& folder = folders[index];
        const int found =
            folder.descriptor >= 0 ? io.statDescriptor(folder.descriptor, &info) : io.statPath(folder.folder, &info);
        if (found == 0)
            onDevice[info.st_dev].push_back(index);
        else
            alone.push_back(index); // its own sync tells what is wrong
    }
    struct Whole
    {
        std::vector<size_t> members;
        int descriptor = kQvNoDescriptor;
        bool opened = false;
        int result = 0;
    };
    std::vector<Whole> wholes;
    for (auto& [device, members] : onDevice) {
        int descriptor = kQvNoDescriptor;
        bool opened = false;
        if (members.size() > kQvSyncLanes) {
            const FolderSync& first = folders[members.front()];
            descriptor = first.descriptor;
            if (descriptor < 0) {
                descriptor = io.openFolder(first.folder);
                opened = descriptor >= 0;
            }
            if (descriptor >= 0 && !io.syncsWholeFileSystem(descriptor)) {
                if (opened)
                    io.closeFile(descriptor);
                descriptor = kQvNoDescriptor;
            }
        }
        if (descriptor < 0)
            alone.insert(alone.end(), members.begin(), members.end());
        else
            wholes.push_back({std::move(members), descriptor, opened, 0});
    }
    QvRunOnSyncLanes(wholes.size() + alone.size(), lanes, [&](size_t index) {
        if (index < wholes.size()) {
            wholes[index].result = io.syncFileSystem(wholes[index].descriptor);
            return;
        }
        FolderSync& folder = folders[alone[index - wholes.size()]];
        folder.result = SyncFolder(io, folder.folder, folder.descriptor);
    });
    for (const Whole& whole : wholes) {
        for (const size_t member : whole.members)
            folders[member].result = whole.result;
        if (whole.opened)
            io.closeFile(whole.descriptor);
    }
}

} // namespace

void CopyFolderSyncs::add(const std::string& folder, int descriptor)
{
    std::lock_guard<std::mutex> guard(fMutex);
    Noted& noted = fFolders[folder];
    if (noted.descriptor < 0)
        noted.descriptor = descriptor;
}

void CopyFolderSyncs::addGrouped(const std::string& folder, int descriptor)
{
    std::lock_guard<std::mutex> guard(fMutex);
    Noted& noted = fFolders[folder];
    if (noted.descriptor < 0)
        noted.descriptor = descriptor;
    noted.grouped = true;
}

void CopyFolderSyncs::addOnFileSystemSyncedWhole(const std::string& folder, int descriptor, dev_t fileSystem)
{
    std::lock_guard<std::mutex> guard(fMutex);
    FileSystem& system = fFileSystems[fileSystem];
    if (system.descriptor < 0)
        system.descriptor = descriptor;
    system.folders.push_back(folder);
}

void CopyFolderSyncs::addMade(const std::string& made)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fMade.push_back(made);
}

bool CopyFolderSyncs::empty() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fFolders.empty() && fFileSystems.empty() && fMade.empty();
}

std::vector<QvFolderSyncFailure> CopyFolderSyncs::syncMade(QvFileIO& io, JobEngineContext* job, QvFanOut* lanes)
{
    std::lock_guard<std::mutex> syncing(fMadeSyncMutex);
    std::vector<std::string> made;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        made.swap(fMade);
    }
    if (made.empty())
        return fMadeFailures;
    // Each folder holding new names once, whatever the number of folders made in it.
    std::map<std::string, std::vector<std::string>> madeIn;
    for (std::string& folder : made) {
        std::string parent = QvPathParentFolder(folder);
        madeIn[std::move(parent)].push_back(std::move(folder));
    }
    std::vector<FolderSync> parents;
    parents.reserve(madeIn.size());
    for (const auto& [parent, folders] : madeIn)
        parents.push_back({parent, kQvNoDescriptor, 0});
    SyncFoldersByFileSystem(io, parents, lanes);
    for (const FolderSync& parent : parents) {
        if (parent.result == 0)
            continue;
        const int systemError = -parent.result;
        for (const std::string& folder : madeIn[parent.folder]) {
            if (job != nullptr)
                job->log("Cannot sync the folder '" + QvLogPath(parent.folder) + "' after the folder '" +
                         QvLogPath(folder) + "' was made in it: " + std::strerror(systemError));
            fMadeFailures.push_back({folder, systemError});
        }
    }
    return fMadeFailures;
}

std::vector<QvFolderSyncFailure> CopyFolderSyncs::sync(QvFileIO& io, JobEngineContext* job, QvFanOut* lanes)
{
    std::vector<QvFolderSyncFailure> failures = syncMade(io, job, lanes);
    if (job != nullptr && &job->madeFolderSyncs() != this) {
        const std::vector<QvFolderSyncFailure> made = job->madeFolderSyncs().syncMade(io, job, lanes);
        failures.insert(failures.end(), made.begin(), made.end());
    }

    std::map<std::string, Noted> folders;
    std::map<dev_t, FileSystem> systems;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        folders.swap(fFolders);
        systems.swap(fFileSystems);
    }
    // A folder on a file system synced whole needs no sync of its own.
    for (const auto& [device, system] : systems)
        for (const std::string& folder : system.folders)
            folders.erase(folder);

    // The file systems a batch synced whole are synced once more each, so the names made since are
    // on the medium. The folders a batch named copies in are synced through the descriptors the
    // copies hold, each on its own: the batch chose how to sync their file systems. The folders
    // noted by path alone (given their times), and those noted to be grouped, may share one sync of
    // their file system.
    std::vector<const FileSystem*> wholes;
    for (const auto& [device, system] : systems)
        wholes.push_back(&system);
    std::vector<int> wholeResults(wholes.size(), 0);
    std::vector<FolderSync> held, byPath;
    for (const auto& [folder, noted] : folders)
        (noted.descriptor >= 0 && !noted.grouped ? held : byPath).push_back({folder, noted.descriptor, 0});
    QvRunOnSyncLanes(wholes.size() + held.size(), lanes, [&](size_t index) {
        if (index < wholes.size()) {
            wholeResults[index] = io.syncFileSystem(wholes[index]->descriptor);
            return;
        }
        FolderSync& folder = held[index - wholes.size()];
        folder.result = SyncFolder(io, folder.folder, folder.descriptor);
    });
    SyncFoldersByFileSystem(io, byPath, lanes);

    for (size_t index = 0; index < wholes.size(); ++index) {
        if (wholeResults[index] == 0)
            continue;
        const int systemError = -wholeResults[index];
        if (job != nullptr)
            job->log("Cannot sync the file system of the copies in '" + QvLogPath(wholes[index]->folders.front()) +
                     "' after they were named: " + std::strerror(systemError));
        for (const std::string& folder : wholes[index]->folders)
            failures.push_back({folder, systemError});
    }
    for (const std::vector<FolderSync>* kind : {&held, &byPath}) {
        for (const FolderSync& folder : *kind) {
            if (folder.result == 0)
                continue;
            const int systemError = -folder.result;
            if (job != nullptr)
                job->log("Cannot sync the folder '" + QvLogPath(folder.folder) +
                         "' after names were made in it: " + std::strerror(systemError));
            failures.push_back({folder.folder, systemError});
        }
    }
    return failures;
}

bool QvMakeDestinationFolder(const std::string& folder, CopyFolderSyncs& synced, QvError* error)
{
    std::vector<std::string> missing;
    for (std::string at = folder; !at.empty() && !IsDirectory(at);) {
        missing.push_back(at);
        std::string above = QvPathParentFolder(at);
        if (above == at)
            break;
        at = std::move(above);
    }
    if (missing.empty()) {
        QvErrorSet(error, kQvNoError);
        return true;
    }
    if (!CreateDirectory(folder.c_str(), true, error))
        return false;
    for (const std::string& made : missing)
        synced.addMade(made);
    return true;
}
