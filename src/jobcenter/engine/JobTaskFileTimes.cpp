// The copies keep the source's modification times, for the item and its folders up to the task's
// top folder.

#include "jobcenter/engine/JobTask.h"

#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/CopyFolderTimes.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

using jobtask::InFolder;
using jobtask::IOOf;
using jobtask::NameInFolder;
using jobtask::Normalised;
using jobtask::RestBelowBase;

// ---- File times ----

namespace {

// The item itself and its folders up to the top folder below the stop path: never a folder above
// it, which belongs to the user. Compared in normal form, so "/x/" stops as "/x" does.
size_t TimedLevels(const std::string& source, const std::string& stopPath)
{
    std::string rest;
    if (RestBelowBase(Normalised(source), Normalised(stopPath), rest))
        return static_cast<size_t>(std::count(rest.begin(), rest.end(), '/'));
    return 1;
}

} // namespace

QvError JobTask::RecursivelySetFileTimesFromSourceToDestination(const std::string& source,
                                                                const std::string& destination,
                                                                const std::string& stopPath,
                                                                const QvSettingsRec* settings, size_t destinationIndex,
                                                                const struct stat* item, CopyFolderTimes* folders,
                                                                int folder, const std::string& itemAt)
{
    if (settings == nullptr)
        return kQvTaskNoSettingsRecord;
    // Creation dates cannot be set here (the copy run says so once); modification dates can.
    if (!settings->keepOriginalFileModificationDate)
        return kQvNoError;
    size_t levels = TimedLevels(source, stopPath);
    std::string from = source;
    std::string to = destination;
    for (; levels > 0; --levels) {
        if (item != nullptr && from == source) {
            QvFileIO& io = IOOf(fJob);
            const std::string at = itemAt.empty() ? to : itemAt;
            const NameInFolder file = InFolder(folder, at);
            const int result = io.setFileTimes(file.folder, file.name, item->st_atim, item->st_mtim);
            if (result != 0) {
                log("Could not keep the modification date of '%s' (%s)", QvLogPath(to).c_str(), strerror(-result));
                return kQvTaskTimesNotSet;
            }
            // Only the file's own time is read back: a folder's time is given once its last copy
            // is made, and may still change under the other copies made in it until then.
            checkTimeKept(folder, at, to, item->st_mtim, destinationIndex);
        } else if (folders != nullptr) {
            folders->add(this, from, to);
        } else {
            const QvError code = setFolderTimes(from, to);
            if (code != kQvNoError)
                return code;
        }
        from = QvPathParentFolder(from);
        to = QvPathParentFolder(to);
    }
    return kQvNoError;
}

QvError JobTask::setFolderTimes(const std::string& source, const std::string& destination)
{
    QvFileIO& io = IOOf(fJob);
    struct stat info = {};
    int result = io.statPath(source, &info);
    if (result == 0)
        result = io.setFileTimes(AT_FDCWD, destination, info.st_atim, info.st_mtim);
    if (result != 0) {
        log("Could not keep the modification date of '%s' (%s)", QvLogPath(destination).c_str(), strerror(-result));
        return kQvTaskTimesNotSet;
    }
    return kQvNoError;
}

void JobTask::noteFolderTimesAgain(const std::string& destination, CopyFolderTimes& folders)
{
    if (fSettings == nullptr || !fSettings->keepOriginalFileModificationDate)
        return;
    const std::string source = fSource.path();
    if (TimedLevels(source, fBasePath) > 1)
        folders.add(this, QvPathParentFolder(source), QvPathParentFolder(destination));
}

std::optional<struct timespec> JobTask::checkTimeKept(int folder, const std::string& at, const std::string& path,
                                                      const struct timespec& given, size_t destinationIndex)
{
    struct stat info = {};
    const NameInFolder file = InFolder(folder, at);
    const int result = IOOf(fJob).statAt(file.folder, file.name, &info);
    // A copy that cannot be examined now is examined again by its verification.
    if (result != 0)
        return std::nullopt;
    if (fJob != nullptr) {
        const std::string line = fJob->copyTimeChecks().record(destinationIndex, QvTimeKeptFor(given, info.st_mtim),
                                                               path, given, info.st_mtim);
        if (!line.empty())
            log("%s", line.c_str());
    }
    return info.st_mtim;
}

void JobTask::applyFileTimes(const struct stat* item, CopyFolderTimes* folders)
{
    const std::string source = fSource.path();
    size_t index = 0;
    for (JobTaskPath* destination : fDestinations) {
        // A copy that failed, or left under its temporary name, takes no times; one that keeps that
        // name only until it is verified takes them there.
        if (destination != nullptr && destination->fWrittenWhole.load() && destination->copyError() == kQvNoError &&
            (destination->temporaryPath().empty() || destination->fAwaitingName.load()))
            RecursivelySetFileTimesFromSourceToDestination(source, destination->path(), fBasePath, fSettings, index,
                                                           item, folders, destination->fFolderDescriptor.load(),
                                                           destination->temporaryPath());
        ++index;
    }
}
