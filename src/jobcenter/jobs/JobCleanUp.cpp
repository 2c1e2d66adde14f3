// The destinations after the copy, and the clean-up: auto-eject, the archive history, the planned
// traffic withdrawn from the volumes.

#include "jobcenter/jobs/Job.h"

#include "foundation/DirectoryWalk.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <algorithm>

// ---- Destinations after the copy ----

QvError Job::checkDestinationsInPlace()
{
    QvError code = kQvNoError;
    for (const PathInfo& destination : fDestinations)
        if (!destinationInPlace(destination.path))
            code = kQvJobDestinationVanished;
    return code;
}

bool Job::destinationInPlace(const std::string& destination, bool* newlyVanished)
{
    // One lock over the look-up and the record, so engine workers asking at once log a drive once.
    std::lock_guard<std::mutex> guard(fVanishedMutex);
    for (const PathInfo& vanished : fVanishedDestinations)
        if (vanished.path == destination)
            return false;
    if (fDestinationVolumes.inPlace(destination))
        return true;
    // Missing when the job started: nothing of this job went there, and nothing will.
    if (!fDestinationVolumes.wasPresent(destination))
        return false;
    log("The destination '" + destination +
        "' no longer lies on the drive it was on when the job started (it was unmounted or replaced): nothing "
        "more is written to it");
    fVanishedDestinations.push_back({destination, kDefaultFileSystemKey});
    if (newlyVanished != nullptr)
        *newlyVanished = true;
    return false;
}

bool Job::destinationFolderInPlace(const std::string& folder)
{
    // The innermost destination holding the folder answers for it.
    const PathInfo* holder = QvInnermostPathInfoHolding(fDestinations, folder);
    return holder == nullptr || destinationInPlace(holder->path);
}

// ---- Clean-up ----

QvError Job::cleanUp()
{
    if (fSettings->autoEjectCards) {
        const QvError code = unmountExternalVolumes();
        if (code != kQvNoError)
            return code;
    }
    const QvError code = fCenter->checkArchiveCount();
    if (code != kQvNoError)
        cleanUpFailed(code, QvLocalizedPrompt("kArchiveHistoryNotTrimmedPrompt", {QvPromptErrorText(code)}));
    return code;
}

QvError Job::unmountExternalVolumes()
{
    if (fMonitor == nullptr)
        return kQvJobNoVolumeMonitor;
    fCenter->autoEjectLock();
    QvError result = kQvNoError;
    for (const PathInfo& source : fSources) {
        if (source.path.empty()) {
            result = kQvJobNullSourcePath;
            break;
        }
        QvError code = kQvNoError;
        if (!fMonitor->okayToUnmountVolumeAtPath(source.path, &code)) {
            if (code != kQvNoError) {
                result = code;
                break;
            }
            continue;
        }
        const std::string volume = fMonitor->volumePathForSomePath(source.path, &code);
        if (volume.empty())
            continue;
        // Another job still reading from the volume, or writing to it, keeps it mounted.
        if (fCenter->isPathCurrentlyBeingUsed(volume, this, &code))
            continue;
        code = fMonitor->unmountVolumeItemAtPath(source.path, true);
        if (code != kQvNoError) {
            result =
                cleanUpFailed(code, QvLocalizedPrompt("kSourceNotEjectedPrompt", {volume, QvPromptErrorText(code)}));
            break;
        }
        if (!IsAnOnGoingJobDisplaying())
            RemovePathFromFileSystemStacks(source.path.c_str());
    }
    fCenter->autoEjectUnlock();
    return result;
}

void Job::withdrawPlannedBytes()
{
    if (fMonitor == nullptr)
        return;
    // What each planned source gave to its tasks' reads.
    std::vector<unsigned long long> read(fPlannedReads.size(), 0);
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        for (JobTask* task : fTasks) {
            const std::string path = task->source()->path();
            for (size_t index = 0; index < fPlannedReads.size(); ++index) {
                QvError code = kQvNoError;
                if (CFURLIsWithinURL(fPlannedReads[index].path, path, &code)) {
                    read[index] += task->fBytesRead.get();
                    break;
                }
            }
        }
    }
    for (size_t index = 0; index < fPlannedReads.size(); ++index) {
        const PlannedBytes& planned = fPlannedReads[index];
        fMonitor->withdrawBytesToReadForSomePath(planned.bytes - std::min(planned.bytes, read[index]), planned.path);
    }

    // Every destination gets an equal share of each pass.
    const unsigned long long destinations = std::max<size_t>(offloadPaths().size(), 1);
    const unsigned long long written = fBytesWritten.get() / destinations;
    const unsigned long long verified = fVerifiedAtDestinations / destinations;
    for (const PlannedBytes& planned : fPlannedWrites)
        fMonitor->withdrawBytesToWriteAndVerifyForSomePath(planned.bytes - std::min(planned.bytes, written),
                                                           planned.bytes - std::min(planned.bytes, verified),
                                                           planned.path);
}
