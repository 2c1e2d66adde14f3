// The folder at each destination that each source's top folder copies into.

#include "jobcenter/engine/TopFolderClaims.h"

std::string TopFolderClaims::folderFor(const std::string& sourceTop, const std::string& wanted) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fFolders.find({sourceTop, wanted});
    // An empty string means the pair was never claimed.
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
    // A repeated claim for the same pair replaces that pair's folder.
    fFolders[{sourceTop, wanted}] = folder;
    // emplace keeps the first owner of a folder; a later claim of the same folder by another
    // source leaves fOwners unchanged.
    fOwners.emplace(folder, sourceTop);
}

std::vector<std::string> TopFolderClaims::folders() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    std::vector<std::string> folders;
    // std::map order sorts the list by path text.
    for (const auto& [folder, owner] : fOwners)
        folders.push_back(folder);
    return folders;
}

std::vector<std::pair<std::string, std::string>> TopFolderClaims::renamed() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    std::vector<std::pair<std::string, std::string>> folders;
    for (const auto& [key, folder] : fFolders)
        if (key.second != folder)
            folders.emplace_back(key.second, folder);
    return folders;
}
