// Where each path of a job lay when the job started: its device and volume name.

#include "jobcenter/jobs/PathVolumes.h"

#include <sys/stat.h>

namespace {

// The device of what lies at the path, links followed; false for nothing, or for anything but a
// folder when only folders count.
bool Device(const std::string& path, bool foldersOnly, dev_t& device)
{
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0 || (foldersOnly && !S_ISDIR(status.st_mode)))
        return false;
    device = status.st_dev;
    return true;
}

} // namespace

void PathVolumes::record(const std::vector<std::string>& paths, bool foldersOnly, const NameOf& nameOf)
{
    std::vector<Entry> entries;
    for (const std::string& path : paths) {
        Entry entry;
        entry.path = path;
        entry.present = Device(path, foldersOnly, entry.device);
        if (nameOf)
            entry.volumeName = nameOf(path);
        entries.push_back(std::move(entry));
    }
    std::lock_guard<std::mutex> guard(fMutex);
    fEntries = std::move(entries);
    fFoldersOnly = foldersOnly;
}

const PathVolumes::Entry* PathVolumes::find(const std::string& path) const
{
    for (const Entry& entry : fEntries)
        if (entry.path == path)
            return &entry;
    return nullptr;
}

bool PathVolumes::wasPresent(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    const Entry* entry = find(path);
    return entry != nullptr && entry->present;
}

bool PathVolumes::inPlace(const std::string& path) const
{
    dev_t recorded = 0;
    bool foldersOnly = true;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        const Entry* entry = find(path);
        if (entry == nullptr || !entry->present)
            return false;
        recorded = entry->device;
        foldersOnly = fFoldersOnly;
    }
    dev_t device = 0;
    return Device(path, foldersOnly, device) && device == recorded;
}

std::string PathVolumes::volumeName(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    const Entry* entry = find(path);
    return entry != nullptr ? entry->volumeName : std::string();
}
