#include "jobcenter/engine/JobTask.h"

#include "foundation/QvPathNames.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

// The copies keep the source's modification times, for the item and its folders up to the task's
// top folder.

using jobtask::IOOf;
using jobtask::Normalised;
using jobtask::RestBelowBase;

// ---- File times ----

QvError JobTask::RecursivelySetFileTimesFromSourceToDestination(const std::string& source,
                                                                const std::string& destination,
                                                                const std::string& stopPath,
                                                                const QvSettingsRec* settings, size_t destinationIndex,
                                                                const struct timespec* itemTime)
{
    if (settings == nullptr)
        return kQvTaskNoSettingsRecord;
    // Creation dates cannot be set here (the copy run says so once); modification dates can.
    if (!settings->keepOriginalFileModificationDate)
        return kQvNoError;
    // The item itself and its folders up to the top folder below the stop path: never a folder
    // above it, which belongs to the user. Compared in normal form, so "/x/" stops as "/x" does.
    size_t levels = 1;
    std::string rest;
    if (RestBelowBase(Normalised(source), Normalised(stopPath), rest))
        levels = static_cast<size_t>(std::count(rest.begin(), rest.end(), '/'));
    QvFileIO& io = IOOf(fJob);
    std::string from = source;
    std::string to = destination;
    for (; levels > 0; --levels) {
        struct stat info = {};
        int result = 0;
        const bool item = itemTime != nullptr && from == source;
        if (item)
            info.st_mtim = *itemTime;
        else
            result = io.statPath(from, &info);
        if (result == 0)
            result = io.setModificationTime(to, info.st_mtim);
        if (result != 0) {
            log("Could not keep the modification date of '%s' (%s)", to.c_str(), strerror(-result));
            return kQvTaskTimesNotSet;
        }
        // Only the file's own time is read back: the folders' times change under the other copies
        // made in them until the last one is named.
        if (item)
            checkTimeKept(to, info.st_mtim, destinationIndex);
        from = QvPathParentFolder(from);
        to = QvPathParentFolder(to);
    }
    return kQvNoError;
}

void JobTask::checkTimeKept(const std::string& path, const struct timespec& given, size_t destinationIndex)
{
    struct stat info = {};
    const int result = IOOf(fJob).statPath(path, &info);
    // A copy that cannot be examined now is examined again by its verification.
    if (result != 0 || fJob == nullptr)
        return;
    const std::string line =
        fJob->copyTimeChecks().record(destinationIndex, QvTimeKeptFor(given, info.st_mtim), path, given, info.st_mtim);
    if (!line.empty())
        log("%s", line.c_str());
}

void JobTask::applyFileTimes(const struct timespec* itemTime)
{
    const std::string source = fSource.path();
    size_t index = 0;
    for (JobTaskPath* destination : fDestinations) {
        // A copy that failed, or still under its temporary name, takes no times.
        if (destination != nullptr && destination->fWrittenWhole.load() && destination->copyError() == kQvNoError &&
            destination->temporaryPath().empty())
            RecursivelySetFileTimesFromSourceToDestination(source, destination->path(), fBasePath, fSettings, index,
                                                           itemTime);
        ++index;
    }
}
