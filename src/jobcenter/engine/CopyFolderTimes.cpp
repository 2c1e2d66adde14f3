// Destination folders given their source folders' modification times once a copy run has filled them.

#include "jobcenter/engine/CopyFolderTimes.h"

#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/JobTask.h"

#include <new>
#include <vector>

void CopyFolderTimes::add(JobTask* task, const std::string& source, const std::string& destination)
{
    std::lock_guard<std::mutex> guard(fMutex);
    try {
        fFolders.try_emplace(destination, Folder{task, source});
    } catch (const std::bad_alloc&) {
        // Without room to note it, the folder takes its time now (and again from a later copy).
        task->setFolderTimes(source, destination);
    }
}

void CopyFolderTimes::apply(CopyFolderSyncs& synced)
{
    std::unordered_map<std::string, Folder> folders;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        folders.swap(fFolders);
    }
    // A folder's time does not change with the times of the folders inside it: any order will do.
    for (const auto& [destination, folder] : folders) {
        folder.task->setFolderTimes(folder.source, destination);
        synced.add(destination);
    }
}
