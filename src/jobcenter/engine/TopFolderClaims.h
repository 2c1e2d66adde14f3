#pragma once
// The folder at each destination that the top folder of each source copies into. Two sources of
// one job may share a name ("a/DCIM" and "b/DCIM"): a name given to one counts as taken for every
// other, before anything is made there, so each card keeps its own folder and its layout.
// Safe from any thread.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TopFolderClaims
{
public:
    // The folder given earlier to the source's top folder for the wanted path, or "".
    std::string folderFor(const std::string& sourceTop, const std::string& wanted) const;
    // The path was given to some source's top folder.
    bool claimed(const std::string& path) const;
    // Gives `folder` to the source's top folder for the wanted path.
    void claim(const std::string& sourceTop, const std::string& wanted, const std::string& folder);
    // Every folder given, in path order.
    std::vector<std::string> folders() const;
    // The wanted paths that went to another folder (their name was taken), with that folder.
    std::vector<std::pair<std::string, std::string>> renamed() const;

private:
    mutable std::mutex fMutex;
    std::map<std::pair<std::string, std::string>, std::string> fFolders; // (source top, wanted) -> folder
    std::map<std::string, std::string> fOwners;                          // folder -> source top
};
