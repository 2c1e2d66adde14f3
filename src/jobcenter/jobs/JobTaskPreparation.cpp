// The offload folder of each destination, the tasks of the swept items and the folders they need.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvFileSystem.h"
#include "foundation/ShellServices.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/SafeFileNameComponent.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/SourceItemTasks.h"
#include "jobcenter/jobs/OffloadFolderName.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

// Finds the snapshot by linear search on uuid and builds its folder name from fJobID and the
// current time. The time comes from fClock when one is set; otherwise it is wall-clock seconds,
// and either way it is truncated to time_t. An empty string is returned both on success with an
// empty name and on every failure, so callers must read the code rather than test for emptiness.
std::string Job::getOffloadNameFromPresetWithUUID(const std::string& uuid, QvError* error) const
{
    try {
        const auto preset = std::find_if(fPresets.begin(), fPresets.end(),
                                         [&](const PresetSnapshot& snapshot) { return snapshot.uuid == uuid; });
        if (preset == fPresets.end()) {
            QvErrorSet(error, kQvJobNoSuchPreset);
            return std::string();
        }
        const double now = fClock ? fClock() : static_cast<double>(std::time(nullptr));
        const std::string name = preset->offloadFolderName(fJobID.c_str(), static_cast<time_t>(now));
        QvErrorSet(error, kQvNoError);
        // One component, so that "/" or ".." typed into a preset cannot leave the destination.
        return name.empty() ? name : QvSafeFileNameComponent(name);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvJobNoMemory);
        return std::string();
    }
}

// Checks every destination in order and stops at the first failure, returning its code.
// fOffloadPaths is replaced only when all destinations pass, and it is swapped under
// fOffloadPathsMutex, so readers never see a partial list. A destination with
// kDefaultFileSystemKey is used as it is. A preset destination gets its preset's offload folder
// inside it. Each result is stored with kDefaultFileSystemKey because the preset has already been
// applied to it.
QvError Job::setOffloadDestinations()
{
    try {
        if (fMonitor == nullptr)
            return kQvJobNoVolumeMonitor;
        PathInfoList offloadPaths;
        for (const PathInfo& destination : fDestinations) {
            if (destination.path.empty())
                return kQvJobNullPath;
            if (!IsDirectory(destination.path)) {
                log("Destination path '" + destination.path + "' does not exist");
                return kQvJobDestinationNotAFolder;
            }
            QvError code = kQvNoError;
            // Only paths that QvFileSystemGetType reports as kQvFileSystemTypeVolume have
            // fOffloadSize checked by the monitor and added to fPlannedWrites; other folders skip
            // the size check.
            if (QvFileSystemGetType(destination.path.c_str(), nullptr) == kQvFileSystemTypeVolume) {
                code = fMonitor->recordBytesToWriteAndVerifySizeForSomePath(fOffloadSize, destination.path);
                if (code != kQvNoError)
                    return code;
                fPlannedWrites.push_back({destination.path, fOffloadSize});
            }
            std::string offload = destination.path;
            if (destination.key != kDefaultFileSystemKey) {
                // The same code carries the name lookup's result. QvOffloadFolderPath runs only
                // when the lookup succeeded. An empty name leaves `offload` as the destination
                // itself.
                const std::string name = getOffloadNameFromPresetWithUUID(destination.key, &code);
                if (code == kQvNoError)
                    offload = QvOffloadFolderPath(destination.path, name, &code);
                if (code != kQvNoError)
                    return code;
            }
            offloadPaths.push_back({std::move(offload), kDefaultFileSystemKey});
        }
        // An empty fDestinations ends here with no offload paths set.
        if (offloadPaths.empty())
            return kQvJobDestinationNotAFolder;
        const std::lock_guard<std::mutex> lock(fOffloadPathsMutex);
        fOffloadPaths = std::move(offloadPaths);
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
}

// While tasks are being made, the first answer for each path is cached in fTopFolders and reused.
// Outside that window the base class is asked every time. The mutex is held across the base-class
// call, so concurrent look-ups run one at a time.
bool Job::destinationFolderExists(const std::string& path)
{
    std::lock_guard<std::mutex> guard(fTopFoldersMutex);
    if (!fMakingTasks)
        return JobEngineContext::destinationFolderExists(path);
    const auto known = fTopFolders.find(path);
    if (known != fTopFolders.end())
        return known->second;
    const bool exists = JobEngineContext::destinationFolderExists(path);
    fTopFolders.emplace(path, exists);
    return exists;
}

QvError Job::createTasks()
{
    // The top folders' look-ups are kept only while the tasks are made (see destinationFolderExists).
    {
        std::lock_guard<std::mutex> guard(fTopFoldersMutex);
        fMakingTasks = true;
    }
    // The destructor runs on every exit, including early error returns and exceptions. It turns
    // caching off and drops the cache, so answers never outlive one createTasks call.
    struct ForgetTopFolders
    {
        Job& job;
        ~ForgetTopFolders()
        {
            std::lock_guard<std::mutex> guard(job.fTopFoldersMutex);
            job.fMakingTasks = false;
            job.fTopFolders.clear();
        }
    } forget{*this};
    try {
        if (fSweptSources == nullptr)
            return kQvJobNullPath;
        // The offload list is read once, so every swept item gets the same destinations even if
        // setOffloadDestinations replaces them meanwhile.
        const PathInfoList offloads = offloadPaths();
        for (const SourceInfo& item : *fSweptSources) {
            QvError code = kQvNoError;
            std::vector<TaskPointer> tasks = createTaskArrayFor(item, offloads, &code);
            if (code != kQvNoError)
                return code;
            for (TaskPointer& task : tasks) {
                // The pointer leaves its TaskPointer before appendTask is called. On an error,
                // tasks already appended stay in the job.
                code = appendTask(task.release());
                if (code != kQvNoError)
                    return code;
            }
        }
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
}

// Returns at most one task, fully set up: destinations added, checksum type, settings and template
// given, and source integrity prepared when enabled. On any error the vector is empty and the code
// is set. Cancellation is checked after each destination is added, so a cancel stops preparation
// between drives.
std::vector<Job::TaskPointer> Job::createTaskArrayFor(const SourceInfo& item, const PathInfoList& offloadPaths,
                                                      QvError* error)
{
    std::vector<TaskPointer> tasks;
    if (offloadPaths.empty()) {
        QvErrorSet(error, kQvJobNoOffloadPaths);
        return tasks;
    }
    QvError code = kQvNoError;
    struct stat swept = {};
    swept.st_mode = item.folder ? S_IFDIR : S_IFREG;
    // The unsigned size is clamped before it goes into the signed off_t. For example, a size of
    // 2^64-1 becomes INT64_MAX instead of a negative value. This synthesised stat is passed only
    // when the sweep examined the item.
    swept.st_size = static_cast<off_t>(std::min<uint64_t>(item.size, INT64_MAX));
    TaskPointer task(JobTask::createJobTask(item.path, item.basePath, this, &code, item.examined ? &swept : nullptr),
                     &JobTask::Delete);
    if (task == nullptr) {
        // A null task that came with kQvNoError still reports a failure, as kQvJobNullPath.
        QvErrorSet(error, code != kQvNoError ? code : kQvJobNullPath);
        return tasks;
    }
    task->setChecksumType(static_cast<QvChecksum>(fTemplate->checksumType));
    task->setSettingsRec(fSettings.get());
    task->setTemplateRec(fTemplate.get());
    for (const PathInfo& offload : offloadPaths) {
        if (offload.path.empty()) {
            QvErrorSet(error, kQvJobNullOffloadPath);
            return tasks;
        }
        code = task->addDestination(offload.path);
        if (code == kQvNoError && jobCancelled()) {
            QvLog("Job Cancelled");
            code = kQvJobCancelledWhilePreparing;
        }
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return tasks;
        }
    }
    if (fSettings->sourceIntegrityVerification) {
        code = task->setupSourceIntegrity();
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return tasks;
        }
    }
    tasks.push_back(std::move(task));
    QvErrorSet(error, kQvNoError);
    return tasks;
}

// Task pointers are copied under fTaskListMutex, and the folders are created after the lock is
// dropped. This keeps the list lock from being held during file-system work.
QvError Job::createAllDestinationDirectories()
{
    try {
        std::vector<JobTask*> tasks;
        {
            const std::lock_guard<std::mutex> lock(fTaskListMutex);
            tasks.reserve(fTasks.count());
            for (JobTask* task : fTasks)
                tasks.push_back(task);
        }
        return CreateTaskDestinationFolders(*this, tasks);
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
}
