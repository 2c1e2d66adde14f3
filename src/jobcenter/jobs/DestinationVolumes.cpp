/*
 * Records, for each destination folder, the device number stat gives when record runs and compares
 * it with what stat gives later. Each record call replaces the whole list, so wasPresent and
 * inPlace answer only for folders named in the latest call; a folder never recorded is neither
 * present nor in place.
 */
#include "jobcenter/jobs/DestinationVolumes.h"

#include <sys/stat.h>

namespace {

// The device of the folder at the path, links followed; false for anything else.
bool folderDevice(const std::string& folder, dev_t& device)
{
    struct stat status = {};
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    device = status.st_dev;
    return true;
}

} // namespace

void DestinationVolumes::record(const std::vector<std::string>& folders)
{
    fEntries.clear();
    for (const std::string& folder : folders) {
        Entry entry{folder};
        // When stat fails or the path is not a folder, the entry is kept with present false and
        // device 0.
        entry.present = folderDevice(folder, entry.device);
        fEntries.push_back(std::move(entry));
    }
}

const DestinationVolumes::Entry* DestinationVolumes::find(const std::string& folder) const
{
    for (const Entry& entry : fEntries)
        if (entry.folder == folder)
            return &entry;
    return nullptr;
}

bool DestinationVolumes::wasPresent(const std::string& folder) const
{
    const Entry* entry = find(folder);
    return entry != nullptr && entry->present;
}

bool DestinationVolumes::inPlace(const std::string& folder) const
{
    dev_t device = 0;
    // The device is read afresh on each call; a folder recorded as absent stays not in place even
    // if it appears later.
    return wasPresent(folder) && folderDevice(folder, device) && device == find(folder)->device;
}
