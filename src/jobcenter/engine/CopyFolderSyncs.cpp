// The folders whose names a copy run changed, synced once each so those names are on the medium.

#include "jobcenter/engine/CopyFolderSyncs.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/CopySyncBatches.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/QvFanOut.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

void CopyFolderSyncs::add(const std::string& folder, int descriptor)
{
    std::lock_guard<std::mutex> guard(fMutex);
    int& noted = fFolders.try_emplace(folder, kQvNoDescriptor).first->second;
    if (noted < 0)
        noted = descriptor;
}

void CopyFolderSyncs::addOnFileSystemSyncedWhole(const std::string& folder, int descriptor, dev_t fileSystem)
{
    std::lock_guard<std::mutex> guard(fMutex);
    FileSystem& system = fFileSystems[fileSystem];
    if (system.descriptor < 0)
        system.descriptor = descriptor;
    system.folders.push_back(folder);
}

void CopyFolderSyncs::syncParentOf(QvFileIO& io, const std::string& made)
{
    const std::string parent = QvPathParentFolder(made);
    int result = io.openFolder(parent);
    if (result >= 0) {
        const int descriptor = result;
        result = QvFileIOSyncFully(io, descriptor);
        io.closeFile(descriptor);
    }
    if (result == 0)
        return;
    std::lock_guard<std::mutex> guard(fMutex);
    fFailedParents.push_back({made, parent, -result});
}

bool CopyFolderSyncs::empty() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fFolders.empty() && fFileSystems.empty() && fFailedParents.empty();
}

std::vector<QvFolderSyncFailure> CopyFolderSyncs::sync(QvFileIO& io, JobEngineContext* job, QvFanOut* lanes)
{
    std::map<std::string, int> folders;
    std::map<dev_t, FileSystem> systems;
    std::vector<FailedParent> failedParents;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        folders.swap(fFolders);
        systems.swap(fFileSystems);
        failedParents.swap(fFailedParents);
    }
    // A folder on a file system synced whole needs no sync of its own.
    for (const auto& [device, system] : systems)
        for (const std::string& folder : system.folders)
            folders.erase(folder);

    // One item per folder synced on its own and per file system synced whole, each with its result.
    struct Item
    {
        const std::string* folder = nullptr; // null for a file system
        const FileSystem* system = nullptr;
        int descriptor = kQvNoDescriptor;
        int result = 0;
    };
    std::vector<Item> items;
    items.reserve(folders.size() + systems.size());
    for (const auto& [folder, descriptor] : folders)
        items.push_back({&folder, nullptr, descriptor, 0});
    for (const auto& [device, system] : systems)
        items.push_back({nullptr, &system, system.descriptor, 0});

    const auto syncItem = [&io](Item& item) {
        if (item.system != nullptr) {
            item.result = io.syncFileSystem(item.descriptor);
            return;
        }
        int descriptor = item.descriptor;
        if (descriptor < 0) {
            descriptor = io.openFolder(*item.folder);
            if (descriptor < 0) {
                item.result = descriptor;
                return;
            }
        }
        item.result = QvFileIOSyncFully(io, descriptor);
        if (item.descriptor < 0)
            io.closeFile(descriptor);
    };
    std::atomic<size_t> next{0};
    const std::function<void(size_t)> lane = [&](size_t) {
        for (size_t index = next.fetch_add(1); index < items.size(); index = next.fetch_add(1))
            syncItem(items[index]);
    };
    // A lane that could not be started leaves its share to the others (and the caller's lane).
    if (lanes != nullptr && items.size() > 1)
        static_cast<void>(lanes->run(std::min(items.size(), kQvSyncLanes), lane));
    else
        lane(0);

    std::vector<QvFolderSyncFailure> failures;
    for (const FailedParent& failed : failedParents) {
        if (job != nullptr)
            job->log("Cannot sync the folder '" + QvLogPath(failed.parent) + "' after the folder '" +
                     QvLogPath(failed.made) + "' was made in it: " + std::strerror(failed.systemError));
        failures.push_back({failed.made, failed.systemError});
    }
    for (const Item& item : items) {
        if (item.result == 0)
            continue;
        const int systemError = -item.result;
        if (item.system == nullptr) {
            if (job != nullptr)
                job->log("Cannot sync the folder '" + QvLogPath(*item.folder) +
                         "' after names were made in it: " + std::strerror(systemError));
            failures.push_back({*item.folder, systemError});
            continue;
        }
        if (job != nullptr)
            job->log("Cannot sync the file system of the copies in '" + QvLogPath(item.system->folders.front()) +
                     "' after they were named: " + std::strerror(systemError));
        for (const std::string& folder : item.system->folders)
            failures.push_back({folder, systemError});
    }
    return failures;
}

bool QvMakeDestinationFolder(const std::string& folder, CopyFolderSyncs& synced, QvFileIO& io, QvError* error)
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
    // From the top down, so each name is on the medium before the one made in it.
    for (auto made = missing.rbegin(); made != missing.rend(); ++made)
        synced.syncParentOf(io, *made);
    return true;
}
