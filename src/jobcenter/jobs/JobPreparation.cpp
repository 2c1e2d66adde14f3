// Admission checks, the sweep of the sources into items, the offload folders, the tasks and their
// folders, and the second sweep that finds items that appeared, vanished or changed during the job.

#include "jobcenter/jobs/Job.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/common/SafeFileNameComponent.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/SourceItemTasks.h"
#include "jobcenter/jobs/DestinationIdentity.h"
#include "jobcenter/jobs/DestinationNameRules.h"
#include "jobcenter/jobs/DestinationSpace.h"
#include "jobcenter/jobs/OffloadFolderName.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/FileSizeLimit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

namespace {

constexpr QvError kOutOfMemory = -1;

// The absolute path with links resolved, or its absolute lexical form when it cannot be resolved,
// so that "/x/./card/", "/x/card" and a link to it compare equal.
std::string canonicalPath(const std::string& path)
{
    const std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
    if (resolved != nullptr)
        return resolved.get();
    QvError code = kQvNoError;
    std::string normalised = QvPathAbsoluteNormalised(path, &code);
    return code == kQvNoError ? normalised : path;
}

// The path's last component is a symbolic link ("/x/link/" as "/x/link").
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

bool isHiddenName(const std::string& path)
{
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    return QvPathLastComponent(trimmed).starts_with('.');
}

// Sorted views of the items' paths, for look-ups by path.
std::vector<std::string_view> sortedPaths(const SourceInfoList& items)
{
    std::vector<std::string_view> paths;
    paths.reserve(items.size());
    for (const SourceInfo& item : items)
        paths.emplace_back(item.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool containsPath(const std::vector<std::string_view>& sorted, std::string_view path)
{
    return std::binary_search(sorted.begin(), sorted.end(), path);
}

// Some path of the list lies below `folder`.
bool holdsPathBelow(const std::vector<std::string_view>& sorted, const std::string& folder)
{
    const std::string prefix = folder + "/";
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), std::string_view(prefix));
    return found != sorted.end() && found->starts_with(prefix);
}

} // namespace

// ---- Admission ----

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

        // Every destination is a place of its own: one folder given twice (by a link, a bind mount or
        // the same path) would receive one copy that the reports count as two.
        std::vector<std::string> destinationPaths;
        for (const PathInfo& destination : fDestinations)
            destinationPaths.push_back(destination.path);
        if (const auto twice = QvFirstPathsThatAreOneFolder(destinationPaths)) {
            const std::string& first = destinationPaths[twice->first];
            const std::string& second = destinationPaths[twice->second];
            log("The destinations '" + QvLogPath(first) + "' and '" + QvLogPath(second) + "' are one folder");
            const std::string prompt = QvLocalizedPrompt("kDestinationsAreOneFolderPrompt", {first, second});
            Alert(kQvAlertDestinationGivenTwice, prompt.c_str(), kQvJobCannotRun);
            QvErrorSet(error, kQvJobCannotRun);
            return false;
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
        QvErrorSet(error, kOutOfMemory);
        return true;
    }
}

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

QvError Job::checkForNoIntersectionsForSourceAndDestinationPaths()
{
    try {
        QvError code = kQvNoError;
        const std::unique_ptr<QvArray<char*>> sourcePaths(QvArrayCreateFullPathArray(fSources, &code));
        if (!sourcePaths)
            return code;
        const std::unique_ptr<QvArray<char*>> destinationPaths(QvArrayCreateFullPathArray(fDestinations, &code));
        if (!destinationPaths)
            return code;
        std::set<std::string> sources;
        for (const char* path : *sourcePaths)
            sources.insert(canonicalPath(path));
        std::set<std::string> destinations;
        for (const char* path : *destinationPaths)
            destinations.insert(canonicalPath(path));

        // Ordered, so the first common path in byte order is the one named.
        std::set<std::string> common;
        std::set_intersection(sources.begin(), sources.end(), destinations.begin(), destinations.end(),
                              std::inserter(common, common.end()));
        std::string prompt;
        if (!common.empty()) {
            prompt = QvLocalizedPrompt("kDestinationToDestinationOffloadPermissionPrompt", {*common.begin()});
        } else {
            // One inside the other (whole components, links resolved): the copy would be written
            // into the card, or the card's copy over the card itself.
            for (const std::string& destination : destinations) {
                for (const std::string& source : sources) {
                    if (CFURLIsWithinURL(source, destination, nullptr))
                        prompt = QvLocalizedPrompt("kDestinationInsideSourcePermissionPrompt", {destination, source});
                    else if (CFURLIsWithinURL(destination, source, nullptr))
                        prompt = QvLocalizedPrompt("kSourceInsideDestinationPermissionPrompt", {source, destination});
                    if (!prompt.empty())
                        break;
                }
                if (!prompt.empty())
                    break;
            }
        }
        if (prompt.empty())
            return kQvNoError;
        const bool agreed = AskPermissionForType(kQvQuestionSourceIsDestination, prompt.c_str(), &code);
        if (code != kQvNoError)
            return code;
        return agreed ? kQvNoError : kQvJobCannotRun;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

QvError Job::checkDestinationFileSizes(const SourceInfoList* items)
{
    if (items == nullptr)
        return kQvNoError;
    // The destination with the smallest limit: every file goes to every destination.
    const PathInfo* narrowest = nullptr;
    std::optional<QvFileSizeLimit> limit;
    for (const PathInfo& destination : fDestinations) {
        const std::optional<QvFileSizeLimit> own = QvFileSizeLimitForPath(destination.path);
        if (own && (!limit || own->largestFile < limit->largestFile)) {
            limit = own;
            narrowest = &destination;
        }
    }
    if (!limit)
        return kQvNoError;
    const SourceInfo* first = nullptr;
    size_t tooLarge = 0;
    for (const SourceInfo& item : *items) {
        if (item.folder || item.size <= limit->largestFile)
            continue;
        log("The file '" + QvLogPath(item.path) + "' (" + std::to_string(item.size) +
            " bytes) is too large for the destination '" + QvLogPath(narrowest->path) + "' (" + limit->fileSystem +
            ": at most " + std::to_string(limit->largestFile) + " bytes per file)");
        // The first in byte order is named: the same file whatever order the folders list theirs.
        if (first == nullptr || item.path < first->path)
            first = &item;
        ++tooLarge;
    }
    if (first == nullptr)
        return kQvNoError;
    const std::string size = QvStringGetByteConvertedNSString(first->size);
    const std::string bound = QvStringGetByteConvertedNSString(limit->largestFile + 1);
    const std::string prompt =
        tooLarge == 1
            ? QvLocalizedPrompt("kDestinationFileTooLargePrompt",
                                {first->path, size, narrowest->path, limit->fileSystem, bound})
            : QvLocalizedPrompt("kDestinationFilesTooLargePrompt", {std::to_string(tooLarge), narrowest->path,
                                                                    first->path, size, limit->fileSystem, bound});
    Alert(kQvAlertDestinationNotWritable, prompt.c_str(), kQvJobCannotRun);
    return kQvJobCannotRun;
}

QvError Job::checkDestinationNames(const SourceInfoList* items)
{
    if (items == nullptr)
        return kQvNoError;
    for (const PathInfo& destination : fDestinations) {
        const std::optional<QvNameRules> rules = QvNameRulesForPath(destination.path);
        if (!rules)
            continue;
        const std::vector<std::string_view> refused = QvPathsWithRefusedNames(*items, *rules);
        if (refused.empty())
            continue;
        // Names come from the card and may hold any byte: the words show controls and bytes that are
        // no text as their codes.
        const auto characters = [&](std::string_view path) {
            return QvRefusedCharactersText(QvRefusedCharacters(QvPathLastComponent(path), *rules));
        };
        for (const std::string_view path : refused)
            log("The name of '" + QvLogPath(QvReportEscapeName(path)) + "' cannot be written to the destination '" +
                QvLogPath(destination.path) + "' (" + rules->fileSystem + " refuses " + characters(path) + ")");
        const std::string first = QvReportEscapeName(refused.front());
        const std::string prompt =
            refused.size() == 1
                ? QvLocalizedPrompt("kDestinationNameNotAllowedPrompt",
                                    {first, destination.path, rules->fileSystem, characters(refused.front())})
                : QvLocalizedPrompt("kDestinationNamesNotAllowedPrompt",
                                    {std::to_string(refused.size()), destination.path, first, rules->fileSystem,
                                     characters(refused.front())});
        Alert(kQvAlertDestinationNotWritable, prompt.c_str(), kQvJobCannotRun);
        return kQvJobCannotRun;
    }
    return kQvNoError;
}

QvError Job::checkSourcesHoldFiles(const SourceInfoList* items)
{
    if (items == nullptr)
        return kQvNoError;
    std::vector<std::string> empty;
    for (const PathInfo& source : fSources) {
        QvError code = kQvNoError;
        const std::string path = QvPathAbsoluteNormalised(source.path, &code);
        if (code != kQvNoError)
            continue;
        const std::string below = path == "/" ? path : path + "/";
        const bool holdsFile = std::any_of(items->begin(), items->end(), [&](const SourceInfo& item) {
            return !item.folder && (item.path == path || item.path.starts_with(below));
        });
        if (!holdsFile) {
            log("The source '" + QvLogPath(path) + "' holds no file to copy");
            empty.push_back(path);
        }
    }
    if (empty.empty())
        return kQvNoError;
    std::string prompt;
    if (empty.size() == 1) {
        prompt = QvLocalizedPrompt("kSourceHoldsNoFilePermissionPrompt", {empty.front()});
    } else {
        std::string names;
        for (const std::string& path : empty)
            names += (names.empty() ? "'" : ", '") + path + "'";
        prompt = QvLocalizedPrompt("kSourcesHoldNoFilePermissionPrompt", {names});
    }
    QvError code = kQvNoError;
    const bool agreed = AskPermissionForType(kQvQuestionSourceHoldsNoFile, prompt.c_str(), &code);
    if (code != kQvNoError)
        return code;
    return agreed ? kQvNoError : kQvJobCannotRun;
}

// ---- Sweep ----

QvError Job::sweepAllSourcePaths(SourceInfoList* swept, bool recordBytesToRead)
{
    try {
        if (fMonitor == nullptr)
            return kQvJobNoVolumeMonitor;
        SourceInfoList items;
        for (const PathInfo& source : fSources) {
            if (source.path.empty())
                return kQvJobNullSourcePath;
            const QvError code = sweepSourcePath(source.path, recordBytesToRead, items);
            if (code != kQvNoError) {
                recordSourceCheckFailure(source.path, 0);
                return code;
            }
        }
        // Every source skipped (links, special files, hidden items): a job that "finishes" without
        // copying anything would tell the user that the card is safe to wipe.
        if (items.empty()) {
            log("No source item can be copied");
            return kQvJobNothingToCopy;
        }
        if (!recordBytesToRead) {
            if (swept != nullptr)
                *swept = std::move(items);
            return kQvNoError;
        }
        fSweptSources = std::make_unique<SourceInfoList>(std::move(items));
        if (swept != nullptr)
            *swept = *fSweptSources;
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

QvError Job::sweepSourcePath(const std::string& source, bool recordBytesToRead, SourceInfoList& swept)
{
    QvError code = kQvNoError;
    const std::string path = QvPathAbsoluteNormalised(source, &code);
    if (code != kQvNoError)
        return kQvJobNullSourcePath;

    // Every item left out gets one line in the job's log, naming it and why; the second sweep (which
    // records nothing) only looks, so nothing is named twice.
    const QvSkippedItemHandler skipped = [this, recordBytesToRead](const std::string& item,
                                                                   QvSkippedItemReason reason) {
        if (recordBytesToRead)
            log(QvSkippedItemLine(item, reason));
    };
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
        const int reason = errno;
        recordSourceCheckFailure(path, reason);
        return reason == ENOENT || reason == ENOTDIR ? kQvJobSourceMissing : kQvWalkFolderCannotBeOpened;
    }
    const bool skipHidden = fSettings->ignoreHiddenFoldersAndFiles;
    if (skipHidden && isHiddenName(path)) {
        skipped(path, QvSkippedItemReason::kHiddenName);
        return kQvNoError;
    }
    if (S_ISLNK(status.st_mode)) {
        skipped(path, QvSkippedItemReason::kSymbolicLink);
        return kQvNoError;
    }
    const bool folder = S_ISDIR(status.st_mode);
    if (!folder && !S_ISREG(status.st_mode)) {
        // A FIFO would block the copy for ever, a device node would be read as a whole disk.
        skipped(path, QvSkippedItemReason::kNotFileOrFolder);
        return kQvNoError;
    }

    const std::string base = QvPathParentFolder(path);
    // One walk gives the items with their kinds and sizes: the bytes to read and the tasks need
    // no second look at any item.
    std::vector<WalkedItem> items;
    uint64_t size = folder ? 0 : static_cast<uint64_t>(status.st_size);
    if (folder) {
        QvWalkFailure failure;
        code = RecursivelyGetAllItemsWithSizes(path.c_str(), skipHidden, true, items, skipped, &failure);
        if (code != kQvNoError) {
            // Where the card stopped answering, and the system's reason: the words name them.
            if (failure.systemError != 0)
                recordSourceCheckFailure(failure.path, failure.systemError);
            return code;
        }
        for (const WalkedItem& item : items) {
            const uint64_t bytes = QvItemContentBytes(item.folder, item.size);
            size = bytes > UINT64_MAX - size ? UINT64_MAX : size + bytes;
        }
    }
    if (recordBytesToRead &&
        QvFileSystemGetType(folder ? path.c_str() : base.c_str(), nullptr) == kQvFileSystemTypeVolume) {
        VolumeItem* item = fMonitor->getVolumeItemForSomePath(path, true, &code);
        if (item == nullptr)
            return code;
        item->addBytesToRead(size);
        fPlannedReads.push_back({path, size});
    }

    // A folder that holds nothing is copied as the folder itself.
    if (items.empty()) {
        swept.push_back({path, kDefaultFileSystemKey, base, true, folder, static_cast<uint64_t>(status.st_size)});
        return kQvNoError;
    }
    return createSourceInfoArrayFromPaths(items, base, swept);
}

QvError Job::createSourceInfoArrayFromPaths(std::vector<WalkedItem>& items, const std::string& basePath,
                                            SourceInfoList& swept) const
{
    swept.reserve(swept.size() + items.size());
    for (WalkedItem& item : items) {
        if (item.path.empty())
            return kQvJobNullPath;
        swept.push_back({std::move(item.path), kDefaultFileSystemKey, basePath, true, item.folder, item.size});
    }
    return kQvNoError;
}

// ---- Offload folders ----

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
        QvErrorSet(error, kOutOfMemory);
        return std::string();
    }
}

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
            if (QvFileSystemGetType(destination.path.c_str(), nullptr) == kQvFileSystemTypeVolume) {
                code = fMonitor->recordBytesToWriteAndVerifySizeForSomePath(fOffloadSize, destination.path);
                if (code != kQvNoError)
                    return code;
                fPlannedWrites.push_back({destination.path, fOffloadSize});
            }
            std::string offload = destination.path;
            if (destination.key != kDefaultFileSystemKey) {
                const std::string name = getOffloadNameFromPresetWithUUID(destination.key, &code);
                if (code == kQvNoError)
                    offload = QvOffloadFolderPath(destination.path, name, &code);
                if (code != kQvNoError)
                    return code;
            }
            offloadPaths.push_back({std::move(offload), kDefaultFileSystemKey});
        }
        if (offloadPaths.empty())
            return kQvJobDestinationNotAFolder;
        const std::lock_guard<std::mutex> lock(fOffloadPathsMutex);
        fOffloadPaths = std::move(offloadPaths);
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

// ---- Tasks and their folders ----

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
        const PathInfoList offloads = offloadPaths();
        for (const SourceInfo& item : *fSweptSources) {
            QvError code = kQvNoError;
            std::vector<TaskPointer> tasks = createTaskArrayFor(item, offloads, &code);
            if (code != kQvNoError)
                return code;
            for (TaskPointer& task : tasks) {
                code = appendTask(task.release());
                if (code != kQvNoError)
                    return code;
            }
        }
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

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
    swept.st_size = static_cast<off_t>(std::min<uint64_t>(item.size, INT64_MAX));
    TaskPointer task(JobTask::createJobTask(item.path, item.basePath, this, &code, item.examined ? &swept : nullptr),
                     &JobTask::Delete);
    if (task == nullptr) {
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
        return kOutOfMemory;
    }
}

// ---- Source changes ----

QvError Job::examineSourcesForChanges()
{
    try {
        if (fSweptSources == nullptr)
            return kQvJobNullPath;
        log("Checking to see if files were created or are missing from the source paths:");
        // Planned traffic was recorded by the first sweep; this one only looks.
        SourceInfoList now;
        const QvError code = sweepAllSourcePaths(&now, false);
        if (code != kQvNoError)
            return code;

        // Each file copied is still the file its copy read, with the size and times it had then:
        // bytes rewritten on the card after their copy was made leave that copy unlike the card.
        // Every file is looked at, so each changed one is told on its own row.
        std::vector<JobTask*> tasks;
        {
            const std::lock_guard<std::mutex> lock(fTaskListMutex);
            tasks.assign(fTasks.begin(), fTasks.end());
        }
        QvError changed = kQvNoError;
        for (JobTask* task : tasks) {
            auto* file = dynamic_cast<JobTaskFile*>(task);
            const QvError asRead = file != nullptr ? file->checkSourceAsRead() : kQvNoError;
            if (changed == kQvNoError)
                changed = asRead;
        }

        // Every item new or missing is logged and named on its row and in the job's words, not only
        // the first: the user must learn which files the copies no longer stand for.
        const std::vector<std::string_view> before = sortedPaths(*fSweptSources);
        const std::vector<std::string_view> after = sortedPaths(now);
        std::vector<std::string> added;
        for (const SourceInfo& item : now) {
            if (containsPath(before, item.path))
                continue;
            // A folder that stands for itself because it was emptied is no new item: what it held
            // is missing, and is reported so below.
            if (holdsPathBelow(before, item.path))
                continue;
            log("New item found at: '" + item.path + "'");
            added.push_back(item.path);
        }
        // An item of a card that left is missing with the card, which the job's words tell: only
        // those of cards still in place were removed.
        const auto onCardInPlace = [this](const std::string& path) {
            const PathInfo* source = QvInnermostPathInfoHolding(fSources, path);
            return source == nullptr || !fSourceVolumes.wasPresent(source->path) ||
                   fSourceVolumes.inPlace(source->path);
        };
        std::vector<std::string> missing;
        std::vector<std::string> removed;
        for (const SourceInfo& item : *fSweptSources) {
            if (containsPath(after, item.path))
                continue;
            log("Missing item: '" + item.path + "'");
            missing.push_back(item.path);
            if (onCardInPlace(item.path))
                removed.push_back(item.path);
        }
        if (!added.empty() || !missing.empty()) {
            recordSourceCheckFailure(!added.empty() ? added.front() : missing.front(), 0);
            Alert(!added.empty() ? kQvAlertNewSourceItems : kQvAlertMissingSourceItems, nullptr, kQvJobSourcesChanged);
            recordSourceItemsChanged(std::move(removed), std::move(added));
            return kQvJobSourcesChanged;
        }
        return changed;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}
