#pragma once
// One offload job: the user's sources and destinations, the settings and template in force when it
// was made, the tasks it derived, its counters, status and dates.
//
// A job is shared-owned (the job list, every look-up in progress and the job's own thread hold a
// reference), so it is never freed while its thread or a reader still uses it.
//
// The members live in several files by concern:
//   Job.cpp             the object, its queries, naming conflicts, folders, engine context
//   JobTaskRecords.cpp  the task records read by the task page and stored as Task.plist
//   JobAdmission.cpp    whether a job may be made, check by check:
//     JobSpaceCheck.cpp         room on each destination's file system
//     JobDestinationChecks.cpp  file sizes and names each destination's file system holds
//     JobSourceChecks.cpp       sources against destinations, sources that hold no file
//     JobPathsGivenTwiceCheck.cpp  no source or destination given twice
//   JobSweep.cpp        the sweep of the sources into items
//   JobTaskPreparation.cpp  offload folders, tasks and their folders
//   JobSourceChanges.cpp    the second sweep after the copies
//   JobRun.cpp          the run from waiting for its turn to clean-up, cancel and status
//   JobRunRecording.cpp the record of the run by which a start finds a job that stopped
//   JobOutcome.cpp      what the window tells of the job's failures, of the proof a passed job's
//                       drives lack and of what a cancel or a failure left

#include "foundation/QvArray.h"
#include "foundation/QvAtomic.h"
#include "foundation/QvError.h"
#include "foundation/QvObject.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/ArchiveFolderLock.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/common/JobPreparationCodes.h"
#include "jobcenter/common/JobStatus.h"
#include "jobcenter/config/PresetSnapshot.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CopyToolSets.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/QvChecksum.h"
#include "jobcenter/jobs/PathInfo.h"
#include "jobcenter/jobs/PathVolumes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

struct WalkedItem;

class JobCenter;
class JobTask;
class PlistHandler;
class QvFileIO;
class QvPlistValue;
class QvProgressor;
class TaskRecords;
class VolumeMonitor;
struct QvFrameRec;
struct QvMetaDataRecV2;
struct QvPacketRec;

// Codes of the job's run (the preparation's are in JobPreparationCodes.h).
constexpr QvError kQvJobNoMemory = -1;
constexpr QvError kQvJobReportsCancelled = 2;
constexpr QvError kQvJobThreadNotStarted = 3;
constexpr QvError kQvJobStartNoSources = 5;
constexpr QvError kQvJobStartNoDestinations = 6;
constexpr QvError kQvJobNullTask = 68;
constexpr QvError kQvJobArchiveFileNotMade = 128;
constexpr QvError kQvJobArchiveNotListed = 163;
constexpr QvError kQvJobGenerationNotLaunched = 245;
constexpr QvError kQvJobNoClipObject = 259;
// A destination folder no longer lies on the drive it was on when the job started (the drive was
// unmounted, pulled or replaced): nothing more was written to it.
constexpr QvError kQvJobDestinationVanished = 2907;

// What a job runs with besides its records: the volume monitor, the file layer and the clock.
// Tests and the benchmark inject their own; the defaults are the program's.
struct JobEnvironment
{
    VolumeMonitor* volumeMonitor = nullptr; // null: VolumeMonitor::shared() when the job is made
    QvFileIO* fileIO = nullptr;             // null: the POSIX layer
    std::function<double()> clock;          // empty: the wall clock, seconds since 1970
};

class Job : public QvObject, public JobEngineContext, public std::enable_shared_from_this<Job>
{
public:
    // Makes the UUID and the creation date, takes both records. 98 without settings, 236 without a
    // template (also in error()).
    Job(const std::string& jobID, std::unique_ptr<QvSettingsRec> settings,
        std::unique_ptr<QvTemplateRec> templateRecord, const JobEnvironment& environment, QvError* error);
    ~Job() override;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // ---- The object and its queries (Job.cpp) ----
    std::string jobID() const override { return fJobID; }
    std::string jobUUID() const override { return fJobUUID; }
    double creationDate() const { return fCreationDate.load(); }
    double startDate() const { return fStartDate.load(); }
    double endDate() const { return fEndDate.load(); }
    // The order the program's jobs ended in (1 for the first; 0 before this one ended): jobs that
    // end within the clock's resolution still have an order.
    uint64_t endSequence() const { return fEndSequence.load(); }
    QvStatus statusCode() const { return fStatus.load(); }
    QvError jobError() const { return fJobError.load(); }
    QvError cleanUpError() const { return fCleanUpError.load(); }
    // What the clean-up error stands for, naming the step and the file or destination (the alert's
    // prompt and the log line); a text for the code alone when no step described it, "" while the
    // clean-up error is 0.
    std::string cleanUpErrorDescription() const;
    uint32_t taskArrayCount() const;
    unsigned long long bytesToRead() const { return fBytesToRead.get(); }
    unsigned long long bytesToWrite() const { return fBytesToWrite.get(); }
    unsigned long long bytesToVerify() const { return fBytesToVerify.get(); }
    unsigned long long bytesRead() const { return fBytesRead.get(); }
    unsigned long long bytesWritten() const { return fBytesWritten.get(); }
    unsigned long long bytesVerified() const { return fBytesVerified.get(); }
    unsigned long long metadataItemsTotal() const { return fMetadataItemsTotal.get(); }
    unsigned long long metadataItemsDone() const { return fMetadataItemsDone.get(); }
    // "HH:MM:SS" remaining in the current phase, "--:--:--" without a progress object.
    std::string hoursRemainingText() const;
    // Percentage of the current phase, 0 without a progress object.
    int32_t percentComplete() const;

    // Paths as the job center sets them while the job is made (before it becomes visible).
    void setSources(PathInfoList sources) { fSources = std::move(sources); }
    void setDestinations(PathInfoList destinations) { fDestinations = std::move(destinations); }
    // Frozen copies of the presets named by destination keys.
    void setPresetSnapshots(std::vector<PresetSnapshot> presets) { fPresets = std::move(presets); }
    void setOffloadSize(unsigned long long bytes) { fOffloadSize = bytes; }
    const PathInfoList& sources() const { return fSources; }
    const PathInfoList& destinations() const { return fDestinations; }
    // One per destination once the run has set them (empty before).
    PathInfoList offloadPaths() const;
    // The destinations found gone from their drive after the copy, in the order found.
    PathInfoList vanishedDestinations() const;
    unsigned long long offloadSize() const { return fOffloadSize; }
    const QvSettingsRec& settings() const { return *fSettings; }
    const QvTemplateRec& templateRecord() const { return *fTemplate; }

    // False for a job whose status is 1, 2, 9 or 15; otherwise true when one of its sources lies
    // within the path (whole components).
    bool isSourcePathBeingUsed(const std::string& path, QvError* error) const;
    // The same for the job's offload folders (a volume a job writes to is not ejected under it).
    bool isOffloadPathBeingUsed(const std::string& path, QvError* error) const;

    // The template record as a packet (new, destroy).
    QvPacketRec* templatePacket(QvError* error) const;
    // "<archive folder>/<job UUID>", and its "metadata" and "thumbnails" folders, created when
    // missing (170). While the job runs, the folder is held (ArchiveFolderLock) from here on.
    std::string archiveFolderPath(QvError* error) const;
    // The same path, not made when missing.
    std::string archiveFolderLocation(QvError* error) const;
    std::string metadataFolder(QvError* error) const;
    std::string thumbnailFolder(QvError* error) const;
    // "<archive folder>/<job UUID>/<name>", created (with the job's folder) when missing (170).
    std::string createFolderWithName(const std::string& name, QvError* error) const;
    // Every text field "N/A" (null accepted).
    static void initMetaDataRec(QvMetaDataRecV2* record);

    // ---- The engine's view of the job (Job.cpp) ----
    void log(const std::string& text) override;
    bool jobCancelled() const override { return fStatus.load() == kQvStatusCancelled; }
    const QvSettingsRec* settingsRec() const override { return fSettings.get(); }
    const QvTemplateRec* templateRec() const override { return fTemplate.get(); }
    void addBytesRead(unsigned long long bytes) override { fBytesRead += bytes; }
    void addBytesWritten(unsigned long long bytes) override { fBytesWritten += bytes; }
    void addBytesVerified(unsigned long long bytes) override { fBytesVerified += bytes; }
    QvProgressor* progressor() override;
    VolumeMonitor* volumeMonitor() override { return fMonitor; }
    QvPacketRec* warnDuplicateDestinationFiles(QvPacketRec* conflicts, QvError* error) override;
    QvError recordResolvedNamingConflict(const std::string& path) override;
    bool wasNamingConflictAlreadyResolved(const std::string& path, QvError* error) override;
    bool renameAll() const override { return fRenameAll.load(); }
    void setRenameAll(bool renameAll) override { fRenameAll.store(renameAll); }
    QvFileIO& fileIO() override { return *fIO; }
    double currentTime() override;
    // The job verifies its copies by reading them back unless its template verifies sizes only.
    bool copiesNamedOnceVerified() const override;
    // While the job makes its tasks, each top folder is looked up once (see createTasks).
    bool destinationFolderExists(const std::string& path) override;
    // Asks the destination that holds the folder (see destinationInPlace).
    bool destinationFolderInPlace(const std::string& folder) override;

    // ---- Task records (JobTaskRecords.cpp) ----
    // Every task's frame in one packet ("kTaskFrameType_<index>"), one progress event per frame.
    QvPacketRec* getTaskInfo(QvError* error);
    // The same frames, each made when it is asked for (the tasks as they are then).
    std::shared_ptr<const TaskRecords> taskRecords();
    // The record of the task at the index as the window reads it (getFrameForJobTask forWindow).
    QvPacketRec* getTaskInfoAtIndex(uint32_t index, QvError* error);
    // The task's record; `forWindow` adds what only the window reads (kFailureDescriptionKey), never
    // stored in an archive.
    QvFrameRec* getFrameForJobTask(JobTask* task, const char* frameKey, QvError* error, bool forWindow = false);

    // ---- What the window tells (JobOutcome.cpp); any thread ----
    // Why the task failed, in words: a sentence per failed path (the source, or each copy that
    // failed) naming its drive or card, the system's reason and the path, and which reports a
    // failed copy's drive did not receive. "" for a task without error.
    std::string taskFailureDescription(JobTask* task) const;
    // Why the job failed: the place of its error in words (the source or destination the user
    // chose, where the rows name the files) and the reports each drive did not receive. For a job
    // that finished, what passedJobWarning says. "" for a job without either, and while it runs.
    std::string failureDescription() const;
    // The line the job's page shows above its rows: for a failed job why it failed, what holds and
    // what it left at each destination, for a finished one what passedJobWarning says, for a
    // cancelled one what it left at each destination, and for any job the folders a card went to
    // under another name because its own was taken; "" when none applies.
    std::string resultLine() const;
    // A finished job whose closing steps failed: which drive did not receive which reports and
    // lists and why ("Passed, but SHUTTLE did not receive its MHL file: ..."), or, when every drive
    // received them, what the failed step says; "" for a job that finished cleanly or has not
    // finished. The alert and the log say the same.
    std::string passedJobWarning() const;
    // One text per destination, in their order: for one whose copies were read back from the
    // computer's memory, not from the drive (DriveReadBack), the words that say so and how the user
    // checks the drive itself; "" for the others.
    std::vector<std::string> readBackWarnings() const;
    // Those words together for a job that has ended (finished or failed); "" otherwise.
    std::string readBackWarning() const;

    // ---- Preparation and source checks (JobAdmission.cpp and the files it names) ----
    // False exactly when the code is 250 (a check failed and the user was told).
    bool canJobRun(QvError* error);
    // The sources as a flat list of items. With `recordBytesToRead` the job keeps the list (for the
    // tasks and the later check for changes) and records the bytes to read; `swept`, when given,
    // receives a copy. Without it, `swept` receives the list and nothing is recorded.
    QvError sweepAllSourcePaths(SourceInfoList* swept, bool recordBytesToRead = true);
    QvError setOffloadDestinations();
    QvError createTasks();
    QvError createAllDestinationDirectories();
    QvError checkForNoIntersectionsForSourceAndDestinationPaths();
    QvError examineSourcesForChanges();
    std::string getOffloadNameFromPresetWithUUID(const std::string& uuid, QvError* error) const;

    // ---- The run (JobRun.cpp) ----
    // 6 without destinations, 5 without sources; otherwise starts the job's thread (3 when it
    // cannot be started). The center must own the job through a shared_ptr.
    QvError start(JobCenter* center);
    void run();
    // On an inactive job nothing happens; otherwise the status becomes 15 at once (and a report
    // being written is told to stop).
    void cancelJob() override;
    // Stores the status unless it is 15 (one compare-and-set), then tells the center.
    void setStatusCode(QvStatus status);
    bool isActive() const;
    bool jobCanContinue() const { return jobError() == kQvNoError && !jobCancelled(); }
    bool threadRunning() const { return fThreadRunning.load(); }
    // Waits for the job's thread, when it has one and it is not the caller.
    void join();

private:
    friend class JobCenter;

    // Task list access for the engine and the records (appends and reads under fTaskListMutex).
    QvError appendTask(JobTask* task);

    // Run steps (JobRun.cpp).
    // Takes the end date and the place in the order jobs ended, together.
    void markEnded();
    QvError copy();
    QvError verifyForType(VerifyType type);
    QvError launchGenerationThread();
    QvError waitForGenerationThreadToFinish();
    QvError generateMetaDataAndThumbnails();
    QvError archive();
    QvError archivePacketRefWithName(const QvPlistValue& dictionary, const char* name);
    // Task.plist written from the records, one frame at a time; a frame that cannot be made gives
    // its own code.
    QvError archiveTaskRecords(const TaskRecords& records);
    QvError archiveFileWithName(const char* name, const std::function<QvError(PlistHandler&, const char*)>& write);
    QvError generateReports();
    // Rewrites Job.plist with the report phase ended and its first failure (0 when none); a record
    // that cannot be written is a clean-up failure.
    QvError recordReportPhaseEnded(QvError phaseCode);
    // After the copy: every destination that no longer lies on the drive it was on when the job
    // started is logged and kept as vanished; 2907 when there is one.
    QvError checkDestinationsInPlace();
    // Whether the destination may still be written to; one found gone now is logged and kept as
    // vanished (`newlyVanished` set).
    bool destinationInPlace(const std::string& destination, bool* newlyVanished = nullptr);
    QvError cleanUp();
    // Records what a closing step failed at (see cleanUpErrorDescription) and gives the code back.
    QvError cleanUpFailed(QvError code, std::string description);
    // The run has ended: the archive folder is complete, or half-made for the next start to remove.
    void releaseArchiveFolder();
    // The record of the run in the archive folder (JobRunRecording.cpp): written before the first
    // copy, written again once every copy is whole, removed when the run ends, so that only a run
    // that stopped (killed, crashed, the power cut) leaves it, for the next start to tell what it
    // left under hidden names (StoppedJobs). One that cannot be written is logged; the job goes on.
    void recordRun(bool copiesWhole);
    void endRunRecord();
    // Every file task's copies were written whole and synced.
    bool everyCopyWrittenWhole() const;
    // A cancelled job is not archived: the clip metadata and thumbnails made for it would stay in
    // the archives as a folder that no list shows and nothing removes. Logs what it cannot remove.
    void removeClipWorkOfCancelledJob();
    // A cancelled job (cancelled by the user, or by quitting) or a failed one deletes nothing it
    // wrote: it logs, per destination, which copies it leaves whole under their names but not
    // verified, and which hidden temporary files of incomplete copies it leaves, with their sizes,
    // and keeps the account for its page (resultLine). A failed job that left nothing logs nothing.
    void recordWhatTheJobLeaves(bool cancelled);
    // After the copy side of the run: every source that no longer lies where it lay when the job
    // started (its card was unmounted or removed) is kept as vanished, so the words for its
    // failures say so.
    void checkSourcesInPlace();
    // A failure of the source checks (preparation's sweep, the check for changes) on the path.
    void recordSourceCheckFailure(const std::string& path, int systemError);
    // The items the check for changes found removed from the sources, and those it found new in
    // them, each in the order of its sweep: their rows and the job's words name them. `neverCopied`
    // holds the removed ones no copy of which was written whole (they were gone before their copy).
    void recordSourceItemsChanged(std::vector<std::string> removed, std::set<std::string> neverCopied,
                                  std::vector<std::string> added);
    // Whether the check for changes found the item removed from its source.
    bool removedFromSource(const std::string& path) const;
    // "3 items were removed from CARD after their copy: ..." for each card, then the same for new
    // items; "" when the check found neither.
    std::string sourceItemsChangedWords() const;
    // The alert the job raises once it has ended when its sources changed: for a job that failed
    // because a file changed during or after its copy (40), else when the check for changes found
    // items new (25) or missing (26) since the job was prepared; none otherwise, and for a
    // cancelled job.
    std::optional<QvAlertType> sourceChangeAlertType() const;

    // The window's words (JobOutcome.cpp).
    // The failed paths of the task: the source first, then each failed copy; the task's code alone
    // when no path recorded it.
    std::vector<QvFailurePlace> failurePlaces(JobTask* task) const;
    // Where the job error was raised.
    QvFailurePlace jobFailurePlace() const;
    // The drive or card of the place's path (its recorded name, or the given folder's name) and
    // whether it is gone; the source or destination the user chose that holds the path ("" when
    // none does).
    std::string placeVolume(QvFailurePlace& place) const;
    // The name of the drive of destination `index` (see placeVolume); "" when it has none.
    std::string destinationVolumeName(size_t index) const;
    // The drive of destination `index` as the words name it (QvDriveName).
    std::string destinationDriveName(size_t index) const;
    // Per destination that did not receive every report and list, which ones and why.
    std::vector<QvMissedReports> missedReports() const;
    // Every destination's copies and reports, for the line of a failed job.
    std::vector<QvDestinationOutcome> destinationOutcomes() const;
    // The reports destination `index` did not receive (empty before the report phase).
    std::vector<QvReportFormat> reportsMissingAt(size_t index) const;
    // Records where the report of the format went: per destination, received or missed (a folder
    // of the destination missed it, its drive left, or the report could not be made at all), and
    // for a destination's first miss, why.
    void recordReportOutcome(QvReportFormat format, QvError code, const QvReportOutcome& outcome);
    // The name of the drive or card holding the path; "" when it lies on no mounted volume (the
    // system disk) or the volume has no name.
    std::string volumeNameOf(const std::string& path) const;
    std::vector<QvRenamedFolder> renamedFolders() const;
    QvError unmountExternalVolumes();
    void withdrawPlannedBytes();
    void externallyNotifyStatus();
    void replaceProgressor(std::unique_ptr<QvProgressor> progressor);
    // Counts events on the current progress object, if any (safe against a replacement).
    void addProgressEvents(unsigned long long count);

    // What the job asks of a camera clip (a task whose isVideoFile() is true, through videoFile()).
    static bool clipMakesMetadataAndThumbnails(JobTask* clip);
    static QvError clipGenerateMetaDataAndThumbnails(JobTask* clip, const std::string& metadataFolder,
                                                     const std::string& thumbnailFolder, const QvTemplateRec* record);
    // The clip's own frame for its task record (null with 0 when it has none).
    static QvFrameRec* clipCreateFrame(JobTask* clip, QvError* error);

    // Records and identity.
    std::string fJobID;
    std::string fJobUUID;
    std::unique_ptr<QvSettingsRec> fSettings;
    std::unique_ptr<QvTemplateRec> fTemplate;
    QvChecksum fChecksumType = 0;
    VolumeMonitor* fMonitor = nullptr;
    QvFileIO* fIO = nullptr;
    std::function<double()> fClock;
    JobCenter* fCenter = nullptr;

    // Paths: set before the job is visible (sources, destinations, presets, size), offload paths
    // and the sweep by the job's own thread.
    PathInfoList fSources;
    PathInfoList fDestinations;
    std::vector<PresetSnapshot> fPresets;
    unsigned long long fOffloadSize = 0;
    mutable std::mutex fOffloadPathsMutex;
    PathInfoList fOffloadPaths;
    std::unique_ptr<SourceInfoList> fSweptSources;
    // Where the destinations and the sources lay when the run started, and those found gone since.
    PathVolumes fDestinationVolumes;
    PathVolumes fSourceVolumes;
    mutable std::mutex fVanishedMutex;
    PathInfoList fVanishedDestinations;
    std::vector<std::string> fVanishedSources;

    // Tasks: appended by the job's thread while the interface may read them.
    mutable std::mutex fTaskListMutex;
    QvArray<JobTask*> fTasks; // frees its tasks (set by the constructor)
    // Top folders at the destinations looked up while createTasks runs: thousands of tasks share a
    // few, and nothing is made at the destinations until every task is made.
    std::mutex fTopFoldersMutex;
    bool fMakingTasks = false;
    std::unordered_map<std::string, bool> fTopFolders;

    // Naming conflicts.
    mutable std::mutex fNamingMutex;
    std::vector<std::string> fResolvedNamingConflicts;
    std::atomic<bool> fRenameAll{false};

    // Progress of the current phase, replaced between phases by the job's thread.
    mutable std::mutex fProgressMutex;
    std::unique_ptr<QvProgressor> fOwnedProgressor;

    // Counters (the three totals start at 1 so that a ratio is defined before counting).
    QvAtomic<unsigned long long> fBytesToRead{1};
    QvAtomic<unsigned long long> fBytesToWrite{1};
    QvAtomic<unsigned long long> fBytesToVerify{1};
    QvAtomic<unsigned long long> fBytesRead{0};
    QvAtomic<unsigned long long> fBytesWritten{0};
    QvAtomic<unsigned long long> fBytesVerified{0};
    QvAtomic<unsigned long long> fMetadataItemsTotal{0};
    QvAtomic<unsigned long long> fMetadataItemsDone{0};

    // Status, errors and dates.
    std::atomic<QvStatus> fStatus{kQvStatusNew};
    std::atomic<QvError> fJobError{kQvNoError};
    // The status the job had when its error was set: a source gone during the final check is told so.
    std::atomic<QvStatus> fJobErrorStatus{kQvStatusNew};
    std::atomic<QvError> fCleanUpError{kQvNoError};
    mutable std::mutex fArchiveFolderMutex;
    mutable ArchiveFolderLock fArchiveFolderLock;
    mutable std::mutex fCleanUpTextMutex;
    std::string fCleanUpErrorText; // the failing step's own description
    std::atomic<double> fCreationDate{0};
    std::atomic<double> fStartDate{0};
    std::atomic<double> fEndDate{0};
    std::atomic<uint64_t> fEndSequence{0};

    // The job's thread and the metadata-and-thumbnail work.
    std::mutex fJoinMutex;
    std::thread fThread;
    std::atomic<bool> fThreadRunning{false};
    std::thread fGenerationThread;
    bool fGenerationLaunched = false;
    std::atomic<QvError> fGenerationResult{kQvNoError};
    // Bytes verified at the destinations (before source integrity restarts the count).
    unsigned long long fVerifiedAtDestinations = 0;
    // The run's record was written (the job's thread only).
    bool fRunRecorded = false;

    // What the window tells beyond the codes (JobOutcome.cpp), under fOutcomeMutex: where a source
    // check failed, the reports each destination received and those it did not (empty until the
    // report phase ran; one list per destination) with why the first one missed it, and what a
    // cancel or a failure left at each destination (none until known).
    mutable std::mutex fOutcomeMutex;
    std::optional<QvFailurePlace> fSourceCheckFailure;
    std::vector<std::string> fSourceItemsRemoved;
    std::set<std::string> fSourceItemsRemovedSet;
    std::set<std::string> fSourceItemsNeverCopied;
    std::vector<std::string> fSourceItemsAdded;
    // The check for changes found items new or missing (which the alert of the job's end tells).
    bool fSourceItemsChanged = false;
    std::vector<std::vector<QvReportFormat>> fReportsReceived;
    std::vector<std::vector<QvReportFormat>> fReportsMissing;
    std::vector<std::optional<QvFailurePlace>> fReportMissReasons;
    std::optional<std::vector<QvLeftovers>> fLeftovers;

    // The job record written by the archive phase.
    QvPacketRec* fArchivedJobPacket = nullptr;
    // From the moment the archive is listed until the report phase ends, no other job's history
    // trim (and no deletion) may remove it.
    std::shared_ptr<void> fArchiveReportHold;

    // Preparation helpers (JobSweep.cpp, JobTaskPreparation.cpp and the admission checks).
    // What preparation planned on the volume monitor, so that the run can take back what did not
    // happen. Written by the job's own thread before the workers start.
    struct PlannedBytes
    {
        std::string path;
        unsigned long long bytes = 0;
    };
    std::vector<PlannedBytes> fPlannedReads;  // per swept source on a mounted volume: bytes to read
    std::vector<PlannedBytes> fPlannedWrites; // per destination on a mounted volume: bytes to write and verify
    using TaskPointer = std::unique_ptr<JobTask, void (*)(JobTask*)>;
    QvError sweepSourcePath(const std::string& source, bool recordBytesToRead, SourceInfoList& swept);
    // The walked items (moved from) as swept items kept in place relative to `basePath`.
    QvError createSourceInfoArrayFromPaths(std::vector<WalkedItem>& items, const std::string& basePath,
                                           SourceInfoList& swept) const;
    std::vector<TaskPointer> createTaskArrayFor(const SourceInfo& item, const PathInfoList& offloadPaths,
                                                QvError* error);
    // The admission checks on the items the job would copy (`items`: the sources swept, null when
    // the sweep failed, which the run reports).
    // Each destination volume has room for the copies it takes: each file's size rounded up to the
    // volume's block or cluster and each folder the job makes one of them (never less than the job's
    // byte count), with the margin; and, on a file system with a fixed number of file entries, one
    // entry per file and folder. Else alert 28 naming the destinations on it and what is short (250).
    QvError checkDestinationSpace(const SourceInfoList* items);
    // Every file of the sources fits the file system of each destination (FAT holds none of 4 GiB
    // or more); a job that could not hold one is refused with alert 38 naming the file and the
    // destination (250).
    QvError checkDestinationFileSizes(const SourceInfoList* items);
    // Every name the copies would take is one each destination's file system can hold (FAT and
    // exFAT refuse ":" among others); a job with one that cannot is refused with alert 38 naming the
    // file or folder, the destination and the characters (250). The log names every such name.
    QvError checkDestinationNames(const SourceInfoList* items);
    // No source, and no destination, is given twice: one place by two paths (the same text, a link,
    // a bind mount, an overlay and its upper folder) or one inside the other (on whole components,
    // through any such view). Else alert 19 naming both (250): a card would be copied twice, and
    // two destinations on one place would be counted as two copies.
    QvError checkPathsGivenOnce(const PathInfoList& list, bool sources);
    // A source that holds no file to copy (an empty folder, or only empty folders: the mount point
    // of a card that is not mounted looks so) is named in question 209; No refuses the job (250).
    QvError checkSourcesHoldFiles(const SourceInfoList* items);
};

using JobRef = std::shared_ptr<Job>;
