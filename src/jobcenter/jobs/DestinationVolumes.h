#pragma once
// Where each destination folder of a job lay when the job started: the device number of the file
// system that held it. A drive unmounted under a running job leaves its empty mount-point folder on
// the system disk in its place, and a drive swapped in at the same place is another device; in
// both cases the folder no longer lies where it was, and the job writes nothing more to it.
//
// Recorded and asked by the job's own thread.

#include <sys/types.h>

#include <string>
#include <vector>

class DestinationVolumes
{
public:
    // Records the device of each folder now (links followed). A folder that cannot be examined is
    // recorded as absent.
    void record(const std::vector<std::string>& folders);
    // The folder was a folder when recorded.
    bool wasPresent(const std::string& folder) const;
    // The folder was a folder when recorded and is a folder on the same device now.
    bool inPlace(const std::string& folder) const;

private:
    struct Entry
    {
        std::string folder;
        dev_t device = 0;
        bool present = false;
    };
    const Entry* find(const std::string& folder) const;

    std::vector<Entry> fEntries;
};
