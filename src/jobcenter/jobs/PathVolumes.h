#pragma once
// Where each source or destination path of a job lay when the job started: the device number of the
// file system that held it, and the name of that drive or card for the words the window shows. A
// drive unmounted under a running job leaves its empty mount-point folder on the system disk in its
// place (or nothing at all), and a drive swapped in at the same place is another device; in both
// cases the path no longer lies where it was, and the job writes nothing more to it (a destination)
// or says the card is gone (a source).
//
// Recorded and asked by the job's own thread; the names may be read from any thread.

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class PathVolumes
{
public:
    // The name of the drive or card a path lies on.
    using NameOf = std::function<std::string(const std::string& path)>;

    // Records the device of each path now (links followed) and the name `nameOf` gives it. With
    // `foldersOnly`, anything but a folder is recorded as absent; a path that cannot be examined
    // always is.
    void record(const std::vector<std::string>& paths, bool foldersOnly, const NameOf& nameOf);
    // The path was there when recorded.
    bool wasPresent(const std::string& path) const;
    // The path was there when recorded and lies on the same device now.
    bool inPlace(const std::string& path) const;
    // The recorded name of the drive or card, "" when the path was not recorded.
    std::string volumeName(const std::string& path) const;

private:
    struct Entry
    {
        std::string path;
        dev_t device = 0;
        bool present = false;
        std::string volumeName;
    };
    const Entry* find(const std::string& path) const;

    mutable std::mutex fMutex;
    std::vector<Entry> fEntries;
    bool fFoldersOnly = true;
};
