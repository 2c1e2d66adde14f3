// Whether each destination volume has room for the copies the job makes there.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/jobs/DestinationSpace.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/FileSystemPlace.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A size as the user reads it, with its bytes too where the rounded figure reads as `other`'s: a
// drive 13 KB short must not read "needs at least 1.07 GB ... it has 1.07 GB".
std::string sizeTextBeside(uint64_t bytes, uint64_t other)
{
    std::string text = QvStringGetByteConvertedNSString(bytes);
    if (bytes != other && text == QvStringGetByteConvertedNSString(other))
        text += " (" + std::to_string(bytes) + " bytes)";
    return text;
}

} // namespace

// Destinations on one file system are checked together, whatever mount or view each is reached
// through (a bind mount of a folder, an overlay writing to it): that file system takes every one of
// their copies and reports.
QvError Job::checkDestinationSpace(const SourceInfoList* items)
{
    // The file system of each destination; where the mount table cannot place it, its volume.
    using FileSystemKey = std::pair<bool, uint64_t>;
    std::vector<VolumeItem*> volumes(fDestinations.size(), nullptr);
    std::vector<FileSystemKey> fileSystems(fDestinations.size());
    std::map<FileSystemKey, unsigned long long> copiesPerFileSystem;
    std::vector<std::string> destinationPaths;
    for (const PathInfo& destination : fDestinations)
        destinationPaths.push_back(destination.path);
    uint64_t destinationPathBytes = 0;
    for (size_t index = 0; index < fDestinations.size(); ++index) {
        const std::string& path = fDestinations[index].path;
        destinationPathBytes += path.size();
        QvError code = kQvNoError;
        // Added when new, so the first job to a newly plugged drive is checked too.
        VolumeItem* item = fMonitor->getVolumeItemForSomePath(path, true, &code);
        if (item == nullptr) {
            // A path no mount holds gets no space test; any other failure is no pass.
            if (code != kQvVolumeMonitorNotFound)
                return code;
            continue;
        }
        volumes[index] = item;
        const std::optional<QvFileSystemPlace> place = QvFileSystemPlaceOf(path, destinationPaths);
        fileSystems[index] = place ? FileSystemKey{true, makedev(place->deviceMajor, place->deviceMinor)}
                                   : FileSystemKey{false, reinterpret_cast<uintptr_t>(item)};
        ++copiesPerFileSystem[fileSystems[index]];
    }

    const SourceInfoList none;
    const SourceInfoList& swept = items != nullptr ? *items : none;
    const QvOffloadCounts counts = QvCountOffloadItems(swept);
    const QvJobOwnFiles ownFiles = QvJobOwnFilesOf(*fTemplate);
    std::set<FileSystemKey> checked;
    for (size_t index = 0; index < volumes.size(); ++index) {
        VolumeItem* item = volumes[index];
        if (item == nullptr || !checked.insert(fileSystems[index]).second)
            continue;
        const unsigned long long copies = copiesPerFileSystem[fileSystems[index]];
        QvError code = kQvNoError;
        const QvDestinationRoom room{item->availableSpace(&code), item->totalEntries(), item->availableEntries()};
        if (code != kQvNoError)
            return code;
        // What one copy of the offload takes there; never less than the bytes the job counted (the
        // sweep finds fewer only when the card changed since).
        const unsigned long long unit = item->allocationUnit();
        const unsigned long long copyTaken =
            std::max<unsigned long long>(QvOffloadBytesTaken(swept, counts.folders, unit), fOffloadSize);
        const unsigned long long ownTaken =
            QvJobOwnBytesTaken(swept, ownFiles, fDestinations.size(), destinationPathBytes, unit);
        const unsigned long long taken = copyTaken > UINT64_MAX - ownTaken ? UINT64_MAX : copyTaken + ownTaken;
        const QvDestinationNeed need = QvDestinationNeedFor(taken, counts, copies);
        const QvDestinationShortOf shortOf = QvDestinationShortfall(need, room);
        if (shortOf == QvDestinationShortOf::kNothing)
            continue;
        // Named by every destination on the file system, since their copies together need the room.
        std::string names;
        for (size_t other = 0; other < volumes.size(); ++other)
            if (volumes[other] != nullptr && fileSystems[other] == fileSystems[index])
                names += (names.empty() ? "'" : ", '") + fDestinations[other].path + "'";
        std::string prompt;
        if (shortOf == QvDestinationShortOf::kBytes) {
            log("The volume of " + names + " has " + std::to_string(room.availableBytes) +
                " bytes free; the offload needs " + std::to_string(need.bytes) + " (" + std::to_string(copies) + " x " +
                std::to_string(taken) + " bytes in units of " + std::to_string(unit) + " bytes, " +
                std::to_string(counts.folders) + " folders and " + std::to_string(ownTaken) +
                " bytes of reports among them, and the margin)");
            prompt = QvLocalizedPrompt("kQvAlertTypeWarningRequiredStorageSpaceForOffloadPrompt",
                                       {names, sizeTextBeside(need.bytes, room.availableBytes),
                                        sizeTextBeside(room.availableBytes, need.bytes)});
        } else {
            log("The volume of " + names + " has " + std::to_string(room.availableEntries) +
                " free file entries; the offload needs " + std::to_string(need.entries) + " (" +
                std::to_string(copies) + " x " + std::to_string(counts.files) + " files, " +
                std::to_string(counts.folders) + " folders and " + std::to_string(kQvJobOwnEntriesPerDestination) +
                " for the reports)");
            prompt = QvLocalizedPrompt("kQvAlertTypeWarningRequiredFileEntriesForOffloadPrompt",
                                       {names, std::to_string(need.entries), std::to_string(room.availableEntries)});
        }
        // Copies a stopped job left there under hidden names take that room, which the user can free.
        const std::string hidden =
            fCenter != nullptr ? fCenter->stoppedJobCopiesOnFileSystemOf(fDestinations[index].path) : std::string();
        if (!hidden.empty()) {
            log("Hidden copies of a stopped job lie on that volume:" + hidden);
            prompt += hidden;
        }
        Alert(kQvAlertRequiredSpace, prompt.c_str(), kQvJobCannotRun);
        return kQvJobCannotRun;
    }
    return kQvNoError;
}
