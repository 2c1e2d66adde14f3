// The job center's archive access: each call goes to its archive list.

#include "jobcenter/jobs/JobCenter.h"

#include "jobcenter/archive/JobArchive.h"

// ---- Archives ----

uint32_t JobCenter::getArchiveListCount() const
{
    // Counts the archive list only; jobs still on the job list are counted by getNumberOfJobs
    // instead.
    return fArchives.getArchiveListCount();
}

QvPacketRec* JobCenter::getArchiveDataAt(uint32_t index, QvError* error) const
{
    return fArchives.getArchiveDataAt(index, error);
}

std::shared_ptr<JobArchive> JobCenter::getJobArchiveWithUUID(const char* uuid, QvError* error) const
{
    return fArchives.getJobArchiveWithUUID(uuid, error);
}

QvError JobCenter::recordArchivePath(const char* folder, std::shared_ptr<void>* reportHold)
{
    // A null reportHold records the folder without holding the archive for its job's reports.
    return fArchives.recordArchivePath(folder, reportHold);
}

QvError JobCenter::createReportForArchivedJobWith(const char* uuid, const char* folder)
{
    return fArchives.createReportForArchivedJobWith(uuid, folder);
}

QvError JobCenter::deleteJobArchiveWith(const char* uuid)
{
    return fArchives.deleteJobArchiveWith(uuid);
}

QvError JobCenter::deleteAllArchives()
{
    return fArchives.deleteAllArchives();
}

QvError JobCenter::checkArchiveCount()
{
    return fArchives.checkArchiveCount();
}

size_t JobCenter::stoppedJobCount() const
{
    // The stopped jobs are those found when the archive list loaded, not the jobs now on the job
    // list.
    return fArchives.stoppedJobs().count();
}

void JobCenter::tellStoppedJobs()
{
    // May wait for the user, so it must not be called on the start-up's way.
    fArchives.stoppedJobs().tell();
}

std::string JobCenter::stoppedJobCopiesOnFileSystemOf(const std::string& path) const
{
    return fArchives.stoppedJobs().copiesOnFileSystemOf(path);
}
