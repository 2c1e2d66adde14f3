// Whether a job may be made: the start-up volume, the sources and destinations as given, then each
// check on the items it would copy (their own files), in the order the user is best told of them.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

bool isSymbolicLink(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    struct stat status;
    return lstat(trimmed.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Why copies cannot go to a destination: the alert and the key of its prompt.
struct DestinationRefusal
{
    QvAlertType alert;
    const char* promptKey;
};

std::optional<DestinationRefusal> destinationRefusal(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return DestinationRefusal{kQvAlertDestinationMissing, "kDestinationDoesNotExistPrompt"};
    if (!S_ISDIR(status.st_mode))
        return DestinationRefusal{kQvAlertDestinationNotWritable, "kDestinationNotAFolderPrompt"};
    // The folders and copies are made inside it (a read-only mount refuses even root).
    if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return DestinationRefusal{kQvAlertDestinationNotWritable, "kDestinationNotWritablePrompt"};
    return std::nullopt;
}

} // namespace

bool Job::canJobRun(QvError* error)
{
    QvError code = kQvNoError;
    try {
        if (fMonitor == nullptr) {
            QvErrorSet(error, kQvJobNoVolumeMonitor);
            return true;
        }

        // The start-up volume keeps at least 1 GiB free.
        VolumeItem* startup = fMonitor->startupVolumeItem();
        if (startup == nullptr) {
            QvErrorSet(error, kQvVolumeMonitorNoItem);
            return true;
        }
        const unsigned long long startupSpace = startup->availableSpace(&code);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return true;
        }
        if (startupSpace < kQvStartupVolumeMinimumSpace) {
            const std::string prompt =
                QvLocalizedPrompt("kQvAlertTypeWarningMachineStorageSpacePrompt",
                                  {QvStringGetByteConvertedNSString(kQvStartupVolumeMinimumSpace)});
            Alert(kQvAlertStartupVolumeSpace, prompt.c_str(), kQvJobCannotRun);
            QvErrorSet(error, kQvJobCannotRun);
            return false;
        }
        if (fDestinations.empty()) {
            QvErrorSet(error, kQvJobNoDestinations);
            return true;
        }

        // No source is a symbolic link: the job page refuses one as it is dropped, and a job made
        // elsewhere is refused the same way, rather than ending with nothing copied.
        for (const PathInfo& source : fSources) {
            if (isSymbolicLink(source.path)) {
                log("The source '" + QvLogPath(source.path) + "' is a symbolic link");
                Alert(kQvAlertSymbolicLinkInSources, nullptr, kQvJobCannotRun);
                QvErrorSet(error, kQvJobCannotRun);
                return false;
            }
        }

        // Every destination is a folder that exists and can be written to.
        for (const PathInfo& destination : fDestinations) {
            if (destination.path.empty()) {
                QvErrorSet(error, kQvJobNullPath);
                return true;
            }
            if (const auto refusal = destinationRefusal(destination.path)) {
                const std::string prompt = QvLocalizedPrompt(refusal->promptKey, {destination.path});
                Alert(refusal->alert, prompt.c_str(), kQvJobCannotRun);
                QvErrorSet(error, kQvJobCannotRun);
                return false;
            }
        }

        // Every destination is a place of its own, and every source is copied once.
        code = checkPathsGivenOnce(fDestinations, false);
        if (code == kQvNoError)
            code = checkPathsGivenOnce(fSources, true);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return code != kQvJobCannotRun;
        }

        // The items the job would copy, for the checks on them; a source the sweep cannot take is
        // for the job's run to report.
        SourceInfoList swept;
        const SourceInfoList* items = sweepAllSourcePaths(&swept, false) == kQvNoError ? &swept : nullptr;

        // Every file fits each destination's file system: no room would make up for that.
        code = checkDestinationFileSizes(items);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return code != kQvJobCannotRun;
        }

        // Every name fits each destination's file system: no room would make up for that either.
        code = checkDestinationNames(items);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return code != kQvJobCannotRun;
        }

        // Every destination volume has room for the offload.
        code = checkDestinationSpace(items);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return code != kQvJobCannotRun;
        }

        // The user's own report folder can take the reports.
        if (fTemplate->saveReportToReportFolder) {
            const std::string& folder = fTemplate->customReportFolderPath;
            QvError reportCode = kQvNoError;
            if (!Reporter::canExportToPath(folder.c_str(), &reportCode)) {
                const std::string prompt =
                    QvLocalizedPrompt("kQvAlertTypeWarningRequiredStorageForReportPath",
                                      {folder, QvStringGetByteConvertedNSString(Reporter::requiredSpaceForReports())});
                Alert(kQvAlertRequiredSpace, prompt.c_str(), kQvJobCannotRun);
                QvErrorSet(error, kQvJobCannotRun);
                return false;
            }
        }

        // No path is both a source and a destination, unless the user says so.
        code = checkForNoIntersectionsForSourceAndDestinationPaths();
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return code != kQvJobCannotRun;
        }

        // Every source holds a file, unless the user says an empty one is meant.
        code = checkSourcesHoldFiles(items);
        QvErrorSet(error, code);
        return code != kQvJobCannotRun;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvJobNoMemory);
        return true;
    }
}
