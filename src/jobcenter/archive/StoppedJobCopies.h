#pragma once
// The hidden copies a stopped job left at its destinations: the regular files whose names have the
// form of that job's hidden copy names (".<name>.<job UUID>[-<n>].partial"), counted or removed.
// Nothing else is ever touched: no other name, no link (never followed, not even a link under such
// a name), no folder; folders are walked without ever leaving them through a link.

#include "jobcenter/archive/JobRunRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// A folder where a job's hidden copies may lie: a card folder with everything below it, or an
// offload folder's own entries (the copies of sources that are single files).
struct QvHiddenCopiesPlace
{
    std::string folder;
    bool wholeTree = false;
};

// What lies in one place.
struct QvHiddenCopies
{
    std::string folder;
    uint64_t count = 0;
    uint64_t bytes = 0;
};

// The places of the record's job, each once: its card folders whole, its offload folders' own
// entries.
std::vector<QvHiddenCopiesPlace> QvHiddenCopiesPlaces(const QvJobRunRecord& record);

// The job's hidden copies in the place. `present` (when given) is false when the folder is not there
// or cannot be read (a drive not connected).
QvHiddenCopies QvCountHiddenCopies(const QvHiddenCopiesPlace& place, const std::string& uuid, bool* present = nullptr);

struct QvHiddenCopiesRemoval
{
    uint64_t removed = 0;
    uint64_t bytes = 0;  // of those removed
    uint64_t failed = 0; // copies that could not be removed, or folders that could not be read or synced
};

// Removes the job's hidden copies from the place, logs each one that cannot be removed, and syncs
// every folder it removed from, so the removals are on the medium.
QvHiddenCopiesRemoval QvRemoveHiddenCopies(const QvHiddenCopiesPlace& place, const std::string& uuid);
