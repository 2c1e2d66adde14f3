// Dropping the cached pages of the block devices behind FUSE drives before the read-back.

#include "jobcenter/engine/DriveReadBack.h"

#include "foundation/QvPathNames.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/JobTaskPath.h"
#include "platform/DeviceCacheDrop.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cstring>
#include <map>
#include <set>

void DriveReadBack::reachDrives(JobEngineContext& context, QvArray<JobTask*>& tasks)
{
    const QvTemplateRec* record = context.templateRec();
    // When the template's verificationType is 1, nothing is dropped or recorded.
    if (record != nullptr && record->verificationType == 1)
        return;
    // The folder of one copy per destination tells its drive.
    std::vector<std::string> folders;
    // `known` counts the destination slots that already have a folder. A copy with an error is
    // skipped, so a later task's copy of that destination fills its slot instead. The scan stops
    // once every slot seen so far is filled.
    size_t known = 0;
    for (JobTask* task : tasks) {
        if (task == nullptr)
            continue;
        const std::vector<JobTaskPath*> copies = task->destinations();
        if (folders.size() < copies.size())
            folders.resize(copies.size());
        for (size_t index = 0; index < copies.size(); ++index) {
            if (!folders[index].empty() || copies[index] == nullptr || copies[index]->copyError() != kQvNoError)
                continue;
            folders[index] = QvPathParentFolder(copies[index]->currentPath());
            ++known;
        }
        if (known == folders.size() && known > 0)
            break;
    }
    QvFileIO& io = context.fileIO();
    // The map holds dropDeviceCache's result per device number: 0 on success, otherwise a negative
    // error. It is stored negated as systemError.
    std::map<dev_t, int> dropped; // each device once, for all its destinations
    for (size_t index = 0; index < folders.size(); ++index) {
        if (folders[index].empty())
            continue;
        const std::optional<QvFuseBlockDevice> device = QvFuseBlockDeviceHolding(folders[index]);
        if (!device)
            continue;
        auto found = dropped.find(device->number);
        // Only the first destination on a device triggers the drop; later ones reuse its result.
        if (found == dropped.end())
            found = dropped.emplace(device->number, io.dropDeviceCache(device->path, device->number)).first;
        // A successful drop records nothing, so fromMemory leaves that destination empty.
        if (found->second == 0)
            continue;
        std::lock_guard<std::mutex> guard(fMutex);
        fFromMemory[index] = QvMemoryReadBack{device->path, -found->second};
    }
}

void DriveReadBack::reachSources(JobEngineContext& context, QvArray<JobTask*>& tasks)
{
    QvFileIO& io = context.fileIO();
    // Each file system of the sources is looked up once: a card holds thousands of files.
    std::set<dev_t> seen;
    for (JobTask* task : tasks) {
        if (task == nullptr)
            continue;
        const std::string folder = QvPathParentFolder(task->source()->path());
        struct stat info = {};
        // Sources are grouped by the st_dev of their folder before any FUSE lookup; a folder that
        // cannot be stat'ed is skipped.
        if (::stat(folder.c_str(), &info) != 0 || !seen.insert(info.st_dev).second)
            continue;
        const std::optional<QvFuseBlockDevice> device = QvFuseBlockDeviceHolding(folder);
        if (!device)
            continue;
        const int result = io.dropDeviceCache(device->path, device->number);
        // A failed drop for a source is only logged; nothing is recorded for fromMemory.
        if (result != 0)
            context.log("The cached pages of the card's device '" + device->path + "' cannot be dropped (" +
                        std::strerror(-result) +
                        "): the re-check of its files reads what this computer still holds of them, not the card");
    }
}

std::vector<std::optional<QvMemoryReadBack>> DriveReadBack::fromMemory(size_t count) const
{
    std::vector<std::optional<QvMemoryReadBack>> destinations(count);
    std::lock_guard<std::mutex> guard(fMutex);
    // Entries at an index of count or beyond are dropped; the other slots stay empty.
    for (const auto& [index, readBack] : fFromMemory)
        if (index < count)
            destinations[index] = readBack;
    return destinations;
}
