#pragma once
// The list of archived jobs that the job center keeps: loaded from the jobs folder at start,
// grown as jobs archive themselves, newest first, trimmed to the user's maximum.
//
// Archives are shared-owned: the list and every look-up in progress (a report into a chosen
// folder runs on another thread) hold a reference, so trimming or deleting drops only the list's
// reference. The list is touched only under its mutex, which is never held across a call that
// waits for the main thread or for a report. An archive that is making a report is never deleted
// (2911).

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/StoppedJobs.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr QvError kQvArchiveListNullPath = 72;
constexpr QvError kQvArchiveListFolderUnreadable = 137;
constexpr QvError kQvArchiveListFolderGone = 20;
constexpr QvError kQvArchiveListNoSettings = 10;
constexpr QvError kQvArchiveInUse = 2911;

class ArchiveList
{
public:
    ArchiveList() = default;
    ArchiveList(const ArchiveList&) = delete;
    ArchiveList& operator=(const ArchiveList&) = delete;

    // Lists every archive in the jobs folder (JobArchive::archiveFolderPath), newest first. A
    // folder that is not a readable archive is logged and skipped. A half-made folder (no
    // Job.plist, or Job.plist without Task.plist: a job stopped or failed before it archived
    // itself) is removed with a log line, unless a running job holds it (ArchiveFolderLock) or it
    // holds the record of a job that stopped before it ended (stoppedJobs()). So is a report that a
    // kill left unfinished under its temporary name in an archive's "reports". 137 when the jobs
    // folder cannot be opened. Called when the job center starts.
    QvError load();
    QvError load(const std::string& jobsFolder);

    // Appends the archive in the folder when it is one: 72 for null, the validity check's code,
    // 0 without recording for a folder that is no archive, the archive's read error. With
    // `reportHold`, the archive is held for its job's reports (JobArchive::holdForReports) before
    // it is listed, so no trim or deletion can take it before the job has written them.
    QvError recordArchivePath(const char* folder, std::shared_ptr<void>* reportHold = nullptr);

    uint32_t getArchiveListCount() const;
    // A packet of one frame, the archive's row; an empty packet and 0 for an index past the end.
    QvPacketRec* getArchiveDataAt(uint32_t index, QvError* error) const;
    // The archive with the job UUID; null without error when there is none.
    std::shared_ptr<JobArchive> getJobArchiveWithUUID(const char* uuid, QvError* error) const;

    // The template's report of that job into <folder>/<job ID>_Reports; 2104 when not listed.
    QvError createReportForArchivedJobWith(const char* uuid, const char* folder);
    // 2104 not listed, 2911 making a report, 20 its folder is gone; otherwise removes the folder and
    // the archive (the removal's code when the folder could not be removed; it is unlisted anyway).
    QvError deleteJobArchiveWith(const char* uuid);
    // Removes every archive not making a report; the first removal failure, else 2911 when an
    // archive was kept, else 0.
    QvError deleteAllArchives();

    // Trims the history when archives may be cleaned up (the archive window is closed) and the
    // list is not empty, with the settings' stored maximum; 10 without a settings handler.
    QvError checkArchiveCount();
    // Keeps the newest `storedMaximum` archives by sortNewestFirst's order (above 25: two log lines,
    // then 25; below 0: none) and those making reports; removes the others' folders, the oldest
    // first, one at a time, and
    // stops between two when archives may no longer be cleaned up (a quit, the archive window
    // opened). The first removal failure; an archive another program is using is left for the next
    // trim, and is none.
    QvError cleanUpArchiveHistory(int32_t storedMaximum);
    // Newest first by JobArchive::endOrder (a job has just archived itself): by end time, then by the
    // order the jobs ended in.
    void sortNewestFirst();

    // The jobs found stopped before they ended when the list loaded.
    StoppedJobs& stoppedJobs() { return fStopped; }
    const StoppedJobs& stoppedJobs() const { return fStopped; }

private:
    void sortLocked();
    // `missing` says why the folder is no archive, for the log line.
    static void RemoveHalfMadeFolder(const std::string& folder, const char* missing);
    static void RemoveUnfinishedReports(const std::string& folder);
    // An archive being removed is first renamed to ".<name>.removing" beside it (RemovalName).
    static constexpr const char* kRemovalSuffix = ".removing";
    static std::string RemovalName(const std::string& folder);
    static void RemoveFolder(const std::string& folder, const char* why);
    // One archive folder, unless another program uses it (2911); one already gone counts as removed.
    static QvError RemoveArchiveFolder(const std::string& folder);
    static QvError RemoveFolders(const std::vector<std::shared_ptr<JobArchive>>& archives);

    mutable std::mutex fMutex;
    std::vector<std::shared_ptr<JobArchive>> fArchives;
    StoppedJobs fStopped;
};
