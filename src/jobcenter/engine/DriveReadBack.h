#pragma once
// Whether the read-back of each destination's copies reaches the drive. Each copy's own cached pages
// are dropped once it is synced, so on most drives verification reads the medium. A drive served by
// a FUSE program from a block device is read through that device's own page cache, which still
// holds every byte just written: before the read-back its cached pages are dropped, once per device
// (DeviceCacheDrop.h). Where they cannot be (the user may not open the device), the destination's
// copies are compared as the computer's memory holds them, and the job says so.
// Safe from any thread.

#include "foundation/QvArray.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class JobEngineContext;
class JobTask;

// A destination whose copies were read back from memory.
struct QvMemoryReadBack
{
    std::string device;  // the drive's block device
    int systemError = 0; // why its cached pages could not be dropped
};

class DriveReadBack
{
public:
    // Run once every copy is synced and before any is read back: drops the cached pages of the
    // block device of each destination on such a drive, and records each destination whose device's
    // pages could not be dropped. A run that verifies sizes only reads nothing back and drops nothing.
    void reachDrives(JobEngineContext& context, QvArray<JobTask*>& tasks);
    // The same for the sources before their re-check, so that it reads the card and not what the
    // copy left of it in memory. A card whose pages cannot be dropped is re-checked all the same,
    // and the log says what that re-check read.
    void reachSources(JobEngineContext& context, QvArray<JobTask*>& tasks);
    // One entry per destination (0 to count - 1): set for one whose copies were read back from memory.
    std::vector<std::optional<QvMemoryReadBack>> fromMemory(size_t count) const;

private:
    mutable std::mutex fMutex;
    std::map<size_t, QvMemoryReadBack> fFromMemory;
};
