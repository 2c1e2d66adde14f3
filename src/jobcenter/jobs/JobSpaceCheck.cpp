// Whether each destination volume has room for the copies the job makes there.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/jobs/DestinationSpace.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

// Destinations on one volume are checked together: that volume takes every one of their copies.
QvError Job::checkDestinationSpace(const SourceInfoList* items)
{
    std::vector<VolumeItem*> volumes(fDestinations.size(), nullptr);
    std::map<VolumeItem*, unsigned long long> copiesPerVolume;
    for (size_t index = 0; index < fDestinations.size(); ++index) {
        QvError code = kQvNoError;
        // Added when new, so the first job to a newly plugged drive is checked too.
        VolumeItem* item = fMonitor->getVolumeItemForSomePath(fDestinations[index].path, true, &code);
        if (item == nullptr) {
            // A path no mount holds gets no space test; any other failure is no pass.
            if (code != kQvVolumeMonitorNotFound)
                return code;
            continue;
        }
        volumes[index] = item;
        ++copiesPerVolume[item];
    }

    const SourceInfoList none;
    const SourceInfoList& swept = items != nullptr ? *items : none;
    const QvOffloadCounts counts = QvCountOffloadItems(swept);
    for (size_t index = 0; index < volumes.size(); ++index) {
        VolumeItem* item = volumes[index];
        if (item == nullptr)
            continue;
        const unsigned long long copies = copiesPerVolume[item];
        QvError code = kQvNoError;
        const QvDestinationRoom room{item->availableSpace(&code), item->totalEntries(), item->availableEntries()};
        if (code != kQvNoError)
            return code;
        // What one copy of the offload takes there; never less than the bytes the job counted (the
        // sweep finds fewer only when the card changed since).
        const unsigned long long unit = item->allocationUnit();
        const unsigned long long taken =
            std::max<unsigned long long>(QvOffloadBytesTaken(swept, counts.folders, unit), fOffloadSize);
        const QvDestinationNeed need = QvDestinationNeedFor(taken, counts, copies);
        const QvDestinationShortOf shortOf = QvDestinationShortfall(need, room);
        if (shortOf == QvDestinationShortOf::kNothing)
            continue;
        // Named by every destination on the volume, since their copies together need the room.
        std::string names;
        for (size_t other = 0; other < volumes.size(); ++other)
            if (volumes[other] == item)
                names += (names.empty() ? "'" : ", '") + fDestinations[other].path + "'";
        std::string prompt;
        if (shortOf == QvDestinationShortOf::kBytes) {
            log("The volume of " + names + " has " + std::to_string(room.availableBytes) +
                " bytes free; the offload needs " + std::to_string(need.bytes) + " (" + std::to_string(copies) + " x " +
                std::to_string(taken) + " bytes in units of " + std::to_string(unit) + " bytes, " +
                std::to_string(counts.folders) + " folders among them, and the margin)");
            prompt = QvLocalizedPrompt("kQvAlertTypeWarningRequiredStorageSpaceForOffloadPrompt",
                                       {names, QvStringGetByteConvertedNSString(need.bytes),
                                        QvStringGetByteConvertedNSString(room.availableBytes)});
        } else {
            log("The volume of " + names + " has " + std::to_string(room.availableEntries) +
                " free file entries; the offload needs " + std::to_string(need.entries) + " (" +
                std::to_string(copies) + " x " + std::to_string(counts.files) + " files, " +
                std::to_string(counts.folders) + " folders and " + std::to_string(kQvJobOwnEntriesPerDestination) +
                " for the reports)");
            prompt = QvLocalizedPrompt("kQvAlertTypeWarningRequiredFileEntriesForOffloadPrompt",
                                       {names, std::to_string(need.entries), std::to_string(room.availableEntries)});
        }
        Alert(kQvAlertRequiredSpace, prompt.c_str(), kQvJobCannotRun);
        return kQvJobCannotRun;
    }
    return kQvNoError;
}
