#pragma once
// The back end's single owner of jobs: the ordered job list, the archive list, the job template
// handler and the pending offload size of the sources being composed. It builds every packet about a
// job that the interface reads, creates, starts, cancels and deletes jobs, and owns what running jobs
// take turns on: the job queue (first in, first out), the run lock, the auto-eject lock and the
// power inhibition that keeps the display awake while any job is active.
//
// The members live in several files by concern:
//   JobCenter.cpp          life cycle, the job list and its order, the status observer
//   JobCenterSizes.cpp     the size and file count of the sources being composed
//   JobCenterTurns.cpp     the job queue, the run and auto-eject locks, the power inhibition
//   JobCenterArchives.cpp  the archive list's calls
//
// Locks: the job-list, size, power and archive-list locks are never held across a shell entry
// point that waits for the main thread, nor across a wait for a job. Only the job queue, the run
// lock and the auto-eject lock are held by job threads across such calls; the main thread never
// takes them.

#include "foundation/QvError.h"
#include "foundation/QvObject.h"
#include "jobcenter/archive/ArchiveList.h"
#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobTurnQueue.h"
#include "platform/PowerInhibitor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class JobArchive;
class QvPlistValue;
class TemplateHandler;
struct QvFrameRec;
struct QvPacketRec;

// Codes of the job center.
constexpr QvError kQvJobCenterNoDictionary = 26;
constexpr QvError kQvJobCenterNoJobFrame = 35;
constexpr QvError kQvJobCenterJobIDNotCopied = 36;
constexpr QvError kQvJobCenterNoDataOrKey = 51;
constexpr QvError kQvJobCenterNotJobIDKey = 54;
constexpr QvError kQvJobCenterNotOneFrame = 58;
constexpr QvError kQvJobCenterNoJob = 41;
constexpr QvError kQvJobCenterNullEntry = 52;
constexpr QvError kQvJobCenterTaskIndex = 65;
constexpr QvError kQvJobCenterNoPathFrame = 67;
constexpr QvError kQvJobCenterNoPathData = 75;
constexpr QvError kQvJobCenterNoPathKey = 13;
constexpr QvError kQvJobCenterNotPathType = 50;
constexpr QvError kQvJobCenterNoDataType = 99;
constexpr QvError kQvJobCenterEmptyPathList = 97;
constexpr QvError kQvJobCenterNoSettings = 10;
constexpr QvError kQvJobCenterNoMutex = 136;
constexpr QvError kQvJobCenterBadStatus = 239;
constexpr QvError kQvJobCenterIndexOutOfRange = 2049;
constexpr QvError kQvJobCenterNoListHead = 200;
constexpr QvError kQvJobCenterBadJobID = 2901;
constexpr QvError kQvJobCenterJobActive = 2902;

// Longest job ID accepted, in bytes of UTF-8: leaves room for " (N)", "_Reports", "_N" and
// extensions within a 255-byte file name.
constexpr size_t kQvJobIDMaximumLength = 200;

struct JobCenterOptions
{
    // Null: CreateDesktopPowerInhibitor().
    std::unique_ptr<PowerInhibitor> powerInhibitor;
    // Given to every new job: volume monitor, file layer, clock.
    JobEnvironment jobEnvironment;
    // How long closing the center waits for the job threads; a thread still running then is left
    // running, with a log line naming its job.
    double closeWaitSeconds = 30.0;
};

// Orders a job list: running jobs (newest first), new and waiting jobs (oldest first), ended jobs
// (newest first). 239 for a status outside those groups, 52 for a null entry; the list is then
// left exactly as it was.
QvError SortJobsByState(std::vector<JobRef>& jobs);

class JobCenter : public QvObject
{
public:
    using StatusObserver = std::function<void(const JobRef& job, QvStatus status)>;

    // ---- Life cycle ----
    // Creates the shared job center: loads the archive list, starts the presets, the template
    // handler (checked) and the camera supports. The first failing code, with no center made.
    static QvError openJobCenter(JobCenterOptions options = {});
    // Cancels every active job and waits for every job thread up to 30 s, pumping the installed
    // main-thread dispatcher when called on its main thread; a job still running then is logged and
    // left unfreed, with the center. True when every job thread returned (or there was no center).
    // With `freeCenter` false the center is left unfreed in any case: a thread of the caller's may
    // still be inside it.
    static bool closeJobCenter(bool freeCenter = true);
    static JobCenter* shared();

    ~JobCenter() override;
    JobCenter(const JobCenter&) = delete;
    JobCenter& operator=(const JobCenter&) = delete;

    // ---- Jobs ----
    // The new-job form: job ID, sources and destinations (from the activated presets), then the
    // template's frames. New packet, destroy.
    QvPacketRec* getNewJobTemplate(QvError* error);
    // Size and file count of the source paths in the packet's one frame (JobCenterSizes.cpp); the
    // size becomes the pending offload size for exactly these sources. The caller keeps and destroys
    // the packet.
    QvPacketRec* getTotalOffloadSizeAndOffloadCountForSources(QvPacketRec* sources, QvError* error);
    // Creates, lists and starts a job from the interface's job dictionary. The job's UUID through
    // `jobUUID` on success.
    QvError createNewJob(const QvPlistValue& dictionary, std::string* jobUUID = nullptr);

    uint32_t getNumberOfJobs() const;
    uint32_t getNumberOfActiveJobs() const;
    uint32_t getNumberOfCompletedJobs() const;
    // The job list row of the job at the index: 2049 past the end.
    QvPacketRec* getMinimalJobDataForJobAt(uint32_t index, QvError* error);
    // The full job record (the interface's form: a cancelled job gives only its identity frames).
    QvPacketRec* getAllJobData(const char* uuid, QvError* error);
    uint32_t taskCountForJob(const char* uuid, QvError* error) const;
    QvPacketRec* getTaskAt(uint32_t index, const char* uuid, QvError* error);
    // The job with the UUID, null with 41 when none.
    JobRef getJobWith(const char* uuid, QvError* error) const;
    bool isJobActive(const char* uuid, QvError* error) const;
    // Cancels the job (nothing happens to a job that has ended).
    QvError cancelJobWithUUID(const char* uuid);
    // Takes the job off the list: 2902 while it is active. A job whose thread is still finishing
    // is freed once that thread has returned.
    QvError deleteJobWith(const char* uuid);
    // Another job than `except` (not ended and not cleaning up) has a source inside the path.
    bool isSourcePathCurrentlyBeingUsed(const std::string& path, const Job* except, QvError* error) const;
    // The same over sources and offload folders: a volume one of them lies on must stay mounted.
    bool isPathCurrentlyBeingUsed(const std::string& path, const Job* except, QvError* error) const;
    QvError writeTemplateData(const QvPlistValue& dictionary);

    // The packets of one job. The full record keeps every frame for the archive (`forArchive`);
    // for the interface a cancelled job gives only its identity frames.
    QvPacketRec* getAllJobDataFor(Job* job, bool forArchive, QvError* error);
    QvPacketRec* constructMinimalDataFor(Job* job, QvError* error);

    // ---- What jobs take turns on (JobCenterTurns.cpp) ----
    // Keeps the job's place in the queue from the moment its thread is started, so jobs take their
    // turns in the order they were made; withdrawn when the thread cannot start.
    void jobQueueReserve(const Job& job);
    void jobQueueWithdraw(const Job& job);
    // Waits for the job's turn, in queue order. False, without a turn, when the job was cancelled
    // meanwhile (it leaves the queue at once).
    bool jobQueueLock(const Job& job);
    // Gives the turn to the next waiter; only the holder's call counts.
    void jobQueueUnlock(const Job& job);
    // Wakes waiters so that a cancelled one leaves the queue.
    void jobQueueWake();
    void jobRunLock();
    void jobRunUnlock();
    void autoEjectLock();
    void autoEjectUnlock();
    // The power inhibition: held from the first active job's start to the last one's end.
    void jobHasStarted();
    void jobHasEnded();
    // Orders the list: running jobs (newest first), waiting and new jobs (oldest first), ended jobs
    // (newest first). 239 for a status outside those groups; the list is then left as it was.
    QvError sortJobArray();

    // ---- Status observer ----
    // Called after every stored status change, on the thread that stored it, outside every
    // job-center lock. For tests and the headless driver.
    void setStatusObserver(StatusObserver observer);
    void jobStatusChanged(const JobRef& job, QvStatus status);

    // ---- Archives, the archive list's (JobCenterArchives.cpp) ----
    uint32_t getArchiveListCount() const;
    QvPacketRec* getArchiveDataAt(uint32_t index, QvError* error) const;
    std::shared_ptr<JobArchive> getJobArchiveWithUUID(const char* uuid, QvError* error) const;
    // With `reportHold`, the archive is held for its job's reports (see ArchiveList).
    QvError recordArchivePath(const char* folder, std::shared_ptr<void>* reportHold = nullptr);
    QvError createReportForArchivedJobWith(const char* uuid, const char* folder);
    QvError deleteJobArchiveWith(const char* uuid);
    QvError deleteAllArchives();
    QvError checkArchiveCount();
    // The jobs that stopped before they ended, found when the archive list loaded (StoppedJobs):
    // how many; each told, which may wait for the user (never on the start-up's way); and the
    // words a space refusal adds for their hidden copies on the file system of `path`.
    size_t stoppedJobCount() const;
    void tellStoppedJobs();
    std::string stoppedJobCopiesOnFileSystemOf(const std::string& path) const;

    TemplateHandler* templateHandler() const { return fTemplateHandler.get(); }
    const JobEnvironment& jobEnvironment() const { return fEnvironment; }

private:
    explicit JobCenter(JobCenterOptions options);
    QvError startUp();

    // Job creation steps.
    QvError readJobID(const QvPlistValue& dictionary, std::string& jobID) const;
    std::string evaluateJobIDLocked(const std::string& requested) const;
    QvError setPathInfoForFrame(const QvPlistValue& dictionary, const char* frameName, PathInfoList& paths,
                                std::vector<PresetSnapshot>& presets) const;
    // The pending offload size when it was taken for exactly these sources, else a new walk
    // (JobCenterSizes.cpp).
    unsigned long long offloadSizeFor(const PathInfoList& sources, bool skipHidden);

    // Looks a job up in the list (the caller holds the list mutex).
    JobRef findLocked(const char* uuid, QvError* error) const;
    // Joins the threads of taken-off jobs that have returned; keeps the others.
    void reapRetiredJobs();
    // Waits for every job thread up to the limit; true when none is left.
    bool waitForJobThreads(double seconds);

    JobEnvironment fEnvironment;
    double fCloseWaitSeconds = 30.0;
    std::unique_ptr<TemplateHandler> fTemplateHandler;
    bool fPresetsStarted = false;
    bool fCameraSupportStarted = false;

    mutable std::mutex fListMutex;
    std::vector<JobRef> fJobs;
    // Jobs taken off the list whose thread had not returned yet.
    std::vector<JobRef> fRetiredJobs;

    ArchiveList fArchives;

    std::mutex fSizeMutex;
    unsigned long long fPendingOffloadSize = 0;
    std::vector<std::string> fPendingSources;
    bool fPendingSizeValid = false;

    std::mutex fPowerMutex;
    std::unique_ptr<PowerInhibitor> fPowerInhibitor;
    bool fPowerHeld = false;
    // The reason last logged for a hold that failed: the same reason is not logged again at every
    // later job start of the run.
    std::string fPowerFailureLogged;

    JobTurnQueue fJobQueue;
    std::mutex fJobRunMutex;
    std::mutex fAutoEjectMutex;

    std::mutex fObserverMutex;
    std::shared_ptr<const StatusObserver> fObserver;
};
