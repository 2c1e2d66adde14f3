#pragma once
// Where the copies a job leaves lie when a folder they were written in was removed or renamed while
// the job ran (by the user, or by another program). The folder is looked for among the folders beside
// it by the identity of a copy it held (device and inode, which a rename keeps), so a folder renamed
// in place is found under its new name; one removed, or moved further, is told as gone. Each vanished
// folder is looked for once, however many copies it held.

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QvVanishedCopyFolders
{
public:
    // Where the copy last known at `path` lies now: `path` while something lies there (or it cannot
    // be told); else, when a folder above it vanished, the same place in the folder it was renamed
    // to, where `isCopy` finds the copy; else "" (gone).
    std::string whereNow(const std::string& path, const std::function<bool(const struct stat&)>& isCopy);

    struct Folder
    {
        std::string path;  // where it was
        std::string now;   // the folder it was renamed to, "" when it is gone
        size_t copies = 0; // the copies asked for that lay in it
    };
    // Every vanished folder met, by path.
    std::vector<Folder> folders() const;

private:
    // The folder beside the vanished one that holds the copy at `rest` below it, "" when none does.
    static std::string renamedTo(const std::string& vanished, const std::string& rest,
                                 const std::function<bool(const struct stat&)>& isCopy);

    std::map<std::string, Folder> fFolders;
};
