#include "jobcenter/engine/JobTask.h"

#include "foundation/QvPathNames.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cstring>

// The copies keep the source's modification times, for the item and its folders up to the task's
// top folder.

using jobtask::IOOf;
using jobtask::Normalised;
using jobtask::RestBelowBase;

// ---- File times ----

size_t JobTask::levelsBelowBase() const
{
    std::string rest;
    if (!RestBelowBase(Normalised(fSource.path()), Normalised(fBasePath), rest))
        return 1;
    size_t levels = 0;
    for (char character : rest)
        if (character == '/')
            ++levels;
    return levels;
}

QvError JobTask::applyModificationTimes(const std::string& destination)
{
    QvFileIO& io = IOOf(fJob);
    std::string source = fSource.path();
    std::string target = destination;
    // The item itself and its folders up to the task's top folder: never a folder above it, which
    // belongs to the user.
    for (size_t level = levelsBelowBase(); level > 0; --level) {
        struct stat info = {};
        int result = io.statPath(source, &info);
        if (result == 0)
            result = io.setModificationTime(target, info.st_mtim);
        if (result != 0) {
            log("Could not keep the modification date of '%s' (%s)", target.c_str(), strerror(-result));
            return kQvTaskTimesNotSet;
        }
        source = QvPathParentFolder(source);
        target = QvPathParentFolder(target);
    }
    return kQvNoError;
}

void JobTask::applyFileTimes()
{
    if (fSettings == nullptr || !fSettings->keepOriginalFileModificationDate)
        return;
    for (JobTaskPath* destination : fDestinations)
        if (destination != nullptr && !destination->fFailed.load())
            applyModificationTimes(destination->path());
}
