// The record of a job's run in its archive folder: what a start reads of a job that stopped.

#include "jobcenter/jobs/Job.h"

#include "jobcenter/archive/JobRunRecord.h"
#include "jobcenter/engine/JobTaskFile.h"

#include <unistd.h>

#include <cstring>

// Builds a record of the job's identity, source, destination and offload paths, card folders and
// whether copies are written whole, then writes it into the archive folder. A failed write is
// logged, and endRunRecord then has nothing to remove.
void Job::recordRun(bool copiesWhole)
{
    QvJobRunRecord record;
    record.uuid = fJobUUID;
    record.jobID = fJobID;
    for (const PathInfo& source : fSources)
        record.sources.push_back(source.path);
    for (const PathInfo& destination : fDestinations)
        record.destinations.push_back(destination.path);
    for (const PathInfo& offload : offloadPaths())
        record.offloadFolders.push_back(offload.path);
    record.cardFolders = topFolderClaims().folders();
    record.copiesWhole = copiesWhole;
    QvError code = kQvNoError;
    // The record is written only once the archive folder path was obtained without error.
    const std::string folder = archiveFolderPath(&code);
    if (code == kQvNoError)
        code = QvWriteJobRunRecord(folder, record);
    if (code != kQvNoError) {
        log("The record of this run cannot be written into '" + archiveFolderLocation(nullptr) + "' (" +
            QvErrorCodeText(code) +
            "): if the program stops before the job ends, its next start cannot tell what "
            "the job left under hidden names");
        return;
    }
    // Set only after a successful write, so endRunRecord removes only a record this run wrote.
    fRunRecorded = true;
}

void Job::endRunRecord()
{
    if (!fRunRecorded)
        return;
    const std::string folder = archiveFolderLocation(nullptr);
    // A nonzero result is an errno value, given to strerror for the log. On failure the record and
    // its folder stay.
    if (const int failed = QvRemoveJobRunRecord(folder); failed != 0) {
        log("The record of this run cannot be removed from '" + folder + "' (" + std::strerror(failed) +
            "): the next start takes the job for one that stopped");
        return;
    }
    // A job that made nothing else there (one cancelled before its clip work) leaves no empty folder.
    ::rmdir(folder.c_str());
}

// Holds the task-list lock while scanning, and looks only at file tasks. A null destination, a
// copy error, or a copy not yet flagged as written whole makes the answer false. With no file
// tasks the answer is true.
bool Job::everyCopyWrittenWhole() const
{
    std::lock_guard<std::mutex> guard(fTaskListMutex);
    for (JobTask* task : fTasks) {
        if (dynamic_cast<JobTaskFile*>(task) == nullptr)
            continue;
        for (const JobTaskPath* copy : task->destinations())
            if (copy == nullptr || copy->copyError() != kQvNoError || !copy->fWrittenWhole.load())
                return false;
    }
    return true;
}
