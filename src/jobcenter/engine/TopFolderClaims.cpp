#include "jobcenter/engine/TopFolderClaims.h"

std::string TopFolderClaims::folderFor(const std::string& sourceTop, const std::string& wanted) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fFolders.find({sourceTop, wanted});
    return found == fFolders.end() ? std::string() : found->second;
}

bool TopFolderClaims::claimed(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fOwners.count(path) != 0;
}

void TopFolderClaims::claim(const std::string& sourceTop, const std::string& wanted, const std::string& folder)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fFolders[{sourceTop, wanted}] = folder;
    fOwners.emplace(folder, sourceTop);
}
