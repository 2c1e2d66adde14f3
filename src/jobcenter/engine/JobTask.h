#pragma once
// One unit of a job's work: one source item (a folder, a file or a camera clip) with the
// destination paths it is copied to, its running checksums, byte counters and time stamps. The
// copy and verify engine drives every task through the same virtual operations from several
// worker threads at once. Abstract: JobTaskFile copies a file, JobTaskDirectory makes a folder.
//
// Also here: the naming of each destination copy, the naming-conflict exchange with the user and
// the verification fan-out (one reader thread per path).

#include "foundation/QvArray.h"
#include "foundation/QvAtomic.h"
#include "foundation/QvObject.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvStageGate.h"
#include "jobcenter/engine/CopyToolSets.h"
#include "jobcenter/engine/JobTaskPath.h"
#include "jobcenter/engine/QvChecksum.h"

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CopyFolderSyncs;
class CopyFolderTimes;
class JobEngineContext;
struct QvFolderSyncFailure;
class QvFileIO;
struct QvFrameRec;
struct QvPacketRec;
struct QvSettingsRec;
struct QvTemplateRec;

// The stage of one task.
typedef int32_t QvSubTask;
constexpr QvSubTask kQvSubTaskNotStarted = 0;
constexpr QvSubTask kQvSubTaskCopying = 2;
constexpr QvSubTask kQvSubTaskVerifying = 3;
constexpr QvSubTask kQvSubTaskDone = 4;

// The user's answer to a naming conflict.
typedef int32_t QvNamingConflictAction;
constexpr QvNamingConflictAction kQvNamingConflictRenameItem = 0;
constexpr QvNamingConflictAction kQvNamingConflictRenameAllItems = 1;
constexpr QvNamingConflictAction kQvNamingConflictCancelOffload = 2;

// Codes raised by the tasks and the engine.
constexpr QvError kQvTaskThreadFailed = 3;
constexpr QvError kQvTaskEmptySource = 7;
constexpr QvError kQvTaskNoSettings = 10;
constexpr QvError kQvTaskBufferAllocation = 51;
constexpr QvError kQvTaskEmptyDestination = 58; // a 0-byte copy of a source that is not empty
constexpr QvError kQvTaskEmptyBasePath = 64;
constexpr QvError kQvTaskMissingEntry = 68;
constexpr QvError kQvTaskNoAnswer = 71;
constexpr QvError kQvTaskNoPath = 72;
constexpr QvError kQvTaskShortRead = 79; // a read of the source failed, or the source changed size
constexpr QvError kQvTaskNoJob = 80;
constexpr QvError kQvTaskNotUnderBasePath = 82;
constexpr QvError kQvTaskNoSettingsRecord = 98;
constexpr QvError kQvTaskSizeMismatch = 116;
constexpr QvError kQvTaskCannotOpen = 137;
constexpr QvError kQvTaskUnknownVerifyKind = 140;
constexpr QvError kQvTaskTimesNotSet = 155;
constexpr QvError kQvTaskBadPath = 191;
constexpr QvError kQvTaskNoVolumeMonitor = 209;
constexpr QvError kQvTaskEmptyRoot = 213;
constexpr QvError kQvTaskCancelled = 249;
constexpr QvError kQvTaskDestinationWriteFailed = 281;
constexpr QvError kQvTaskSourceChanged = 2904;      // the source changed while it was being copied
constexpr QvError kQvTaskCopyReadBackFailed = 2905; // a copy failed or ended early as it was read back
constexpr QvError kQvTaskFolderHeld = 2906;         // another program held the copy's folder: it was not named

// Codes by which verification found a copy wrong or unreadable on its destination: its bytes or its
// size differ from the source's, it is empty, or it could not be read back in full. Such a copy is
// taken off its final name (JobTask::setAsideWrongCopies).
constexpr bool QvCopyFoundWrong(QvError code)
{
    return code == kQvChecksumMismatch || code == kQvTaskSizeMismatch || code == kQvTaskEmptyDestination ||
           code == kQvTaskCopyReadBackFailed;
}

// The naming-conflict packet.
extern const char* const kNamingConflictFrameType;
extern const char* const kNamingResolutionFrameType;
extern const char* const kConflictActionFrameType;
extern const char* const kNamingConflictCurrentPathKey;
extern const char* const kNamingConflictProposedPathKey;
extern const char* const kNamingConflictActionKey;

// The naming-conflict question a task asks: the taken path ("kNamingConflictFrameType"), the
// proposed one ("kNamingResolutionFrameType") and the three possible actions, the first chosen
// ("kConflictActionFrameType"). The caller releases it; null with the code on failure.
QvPacketRec* CreateConflictPacket(const std::string& current, const std::string& proposed, QvError* error);

class JobTask : public QvObject
{
public:
    // A JobTaskDirectory for a folder, a file task (a camera clip when the clip formats recognise
    // it) for a file, else 191. The base path is stored in the task. `known`, when given, is the
    // source's status (kind and size) as the caller examined it; the source is then not examined again.
    static JobTask* createJobTask(const std::string& path, const std::string& basePath, JobEngineContext* job,
                                  QvError* error, const struct stat* known = nullptr);

    explicit JobTask(QvError* error);
    // Takes the source path, its extension, base name and size (bytes to read and write), a UUID.
    // `known`, when given, is the source's status already examined by the caller (not examined again).
    JobTask(const std::string& path, JobEngineContext* job, QvError* error, const struct stat* known = nullptr);
    ~JobTask() override;

    JobTask(const JobTask&) = delete;
    JobTask& operator=(const JobTask&) = delete;

    static void Delete(JobTask* task);

    // ---- Virtual operations, in slot order ----
    virtual bool isVideoFile() const { return false; }
    virtual JobTask* videoFile() { return this; }
    // What a camera clip adds; a plain task makes no metadata and no thumbnails and has no frame of
    // its own.
    virtual bool canReadMetaData() { return false; }
    virtual bool canCreateThumbnails() { return false; }
    virtual QvError generateMetaDataAndThumbnails(const std::string& /*metadataFolder*/,
                                                  const std::string& /*thumbnailFolder*/,
                                                  const QvTemplateRec* /*templateRecord*/)
    {
        return 0;
    }
    virtual QvFrameRec* createQvFrameRec(QvError* error)
    {
        if (error != nullptr)
            *error = 0;
        return nullptr;
    }
    // The destination path texts (copies), in the order they were added.
    virtual std::vector<std::string> destinationPaths(QvError* error) const;
    // The sizes measured for the destinations at verification.
    virtual std::vector<uint64_t> destinationSizes(QvError* error) const;
    // The destinations' digest texts ("" for one not computed), read under each checksum mutex.
    virtual std::vector<std::string> destinationChecksums(QvError* error) const;
    virtual JobTaskPath* source() { return &fSource; }
    virtual std::string fileBasename() const { return fFileBasename; }
    virtual JobEngineContext* jobRef() const { return fJob; }

    virtual QvError setupCopy(QvCopyToolSetRecV2* record) = 0;
    // One pass; true when this worker has no more chunks of the task to move.
    virtual bool readWriteForCopy(QvCopyToolSetRecV2* record, QvError* error) = 0;
    virtual void cleanUpCopy(QvCopyToolSetRecV2* record) = 0;
    virtual QvError setupVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnly) = 0;
    // One chunk of one path; true when the path is finished.
    virtual bool readForVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnly, unsigned long* bytesRead,
                               QvError* error) = 0;
    virtual QvError runVerifications() = 0;
    virtual QvError runSourceIntegrity() = 0;

    // ---- Set-up by the job ----
    void setJobRef(JobEngineContext* job) { fJob = job; }
    void setSettingsRec(const QvSettingsRec* settings) { fSettings = settings; }
    void setTemplateRec(const QvTemplateRec* templateRecord) { fTemplate = templateRecord; }
    void setChecksumType(QvChecksum type) { fChecksumType = type; }
    void setBasePath(const std::string& basePath) { fBasePath = basePath; }
    // Appends the destination for a root folder (10 without a settings record).
    QvError addDestination(const std::string& root);
    // A new destination: the root followed by the leaf path (213 for an empty root).
    JobTaskPath* createFullDestinationPath(const std::string& root, QvError* error);

    // ---- Naming ----
    // The part of the source path below the base path, starting with "/" and with the top folder
    // renamed when it is taken under the root.
    std::string getLeafPathForDestination(const std::string& root, QvError* error);
    // A free variant of a taken path, asking the user unless the settings resolve it silently.
    std::string evaluatePathForConflicts(const std::string& path, QvError* error);
    // The next free automatic name for a copy whose path is taken: passes over what stands at the
    // destination and over every path an item of the job is to take ("" with the code when none).
    std::string nextFreeCopyName(const std::string& path, QvError* error) const;
    // The path is one an item of the job is to take (false without a job).
    bool plannedByJob(const std::string& path) const;
    // Makes every destination's parent folder and moves each taken destination to a free name,
    // under the copy run's naming lock (when the record has one).
    QvError evaluateDestinationPath(const QvCopyToolSetRecV2* record = nullptr);

    // ---- Verification, called by the engine ----
    QvError setupVerify(QvVerifyToolSetRec* record);
    // One pass over every path, one reader thread per path; true when every path is finished.
    bool readForVerify(QvVerifyToolSetRec* record, QvError* error);
    // One path's reader of one pass.
    struct QvJobTaskReadToolSetRec
    {
        bool fFinished = false; // the path is read to its end
        QvVerifyToolSetRec* fVerifyRecord = nullptr;
        JobTaskPath* fPath = nullptr;
        bool fSizesOnly = false;
        unsigned long fBytesRead = 0;
        QvError fError = kQvNoError;
    };
    // Reads the next chunk of the reader's path; run on the path's own reader thread.
    void readForVerifyThread(QvJobTaskReadToolSetRec* reader);
    QvError cleanUpVerify(QvVerifyToolSetRec* record);
    QvError runVerifications(QvVerifyToolSetRec* record);
    void finish() { fSubTaskState.set(kQvSubTaskDone); }
    // Once the copies are verified (by the last worker to leave the task): every copy that
    // verification found wrong or unreadable (QvCopyFoundWrong) is moved from its final name to a
    // hidden one in its folder, which is synced; nothing is deleted. A task without file copies has
    // none.
    virtual void setAsideWrongCopies() {}
    // Once the copies are verified: each copy kept under its temporary name until then
    // (JobTaskPath::fAwaitingName) takes its final name when verification found it equal to the
    // source, in its folder as `folderOf` opens it (a descriptor that stays the caller's, or the
    // negative errno), and that folder is noted in `folders` to be synced before the copy counts,
    // and in `folderTimes` to take its source folder's times again where the copy run gave them. A
    // copy found wrong or not verified keeps its hidden name. The first failure to name a copy
    // (281, or 2906 for a folder another program held; the copy given up), else 0. A task without
    // such copies has none. `later`, when given, is set where a copy's folder is held by another
    // program now: that copy still awaits its name, for the caller to try again later.
    virtual QvError nameVerifiedCopies(const std::function<int(const std::string& folder)>& /*folderOf*/,
                                       CopyFolderSyncs& /*folders*/, CopyFolderTimes& /*folderTimes*/,
                                       bool* /*later*/ = nullptr)
    {
        return kQvNoError;
    }
    // Gives the destination folder the source folder's access and modification times (155, logged,
    // when they cannot be read or given).
    QvError setFolderTimes(const std::string& source, const std::string& destination);
    // A name given in the copy `destination`'s folder after the copy run changed that folder's time:
    // where the run gave the folder its source folder's times (below the top folder, with the
    // modification dates kept), it is noted in `folders` to take them again.
    void noteFolderTimesAgain(const std::string& destination, CopyFolderTimes& folders);
    // Copies the source path into the source-integrity path and measures it (68 without a source).
    QvError setupSourceIntegrity();

    // ---- Comparisons ----
    QvError compareChecksums();
    QvError compareSourceChecksums();
    QvError compareFilesizes();
    // Sizes-only reading: the whole size counts as read in one call.
    QvError readFileSizeForVerify(QvVerifyToolSetRec* record, JobTaskPath* path, unsigned long* bytesRead,
                                  unsigned long long size);

    // ---- Queries ----
    std::string jobUUID() const;
    std::string uuid() const { return fUUID; }
    std::string basePath() const { return fBasePath; }
    std::string fileExtension() const { return fFileExtension; }
    QvChecksum checksumType() const { return fChecksumType; }
    // The user cancelled the offload in a naming question, or the job was cancelled: nothing more
    // is set up (nor asked) for the task.
    bool cancelled() const;
    size_t destinationCount() const { return static_cast<size_t>(fDestinations.count()); }
    // The destination objects, in order (owned by the task).
    std::vector<JobTaskPath*> destinations() const;
    JobTaskPath* sourceIntegrityPath() { return &fSourceIntegrity; }

    // One line "(Job ID: ...) <text>" through the job; nothing without a job.
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // Counters, stamps and state (read by the job and the interface while workers write them).
    QvAtomic<unsigned long long> fBytesToRead{0};
    QvAtomic<unsigned long long> fBytesRead{0};
    QvAtomic<unsigned long long> fBytesToWrite{0};
    QvAtomic<unsigned long long> fBytesWritten{0};
    QvAtomic<unsigned long long> fBytesToVerify{0};
    QvAtomic<unsigned long long> fBytesVerified{0};
    QvAtomic<double> fCopyStart{0};
    QvAtomic<double> fCopyEnd{0};
    QvAtomic<double> fVerifyStart{0};
    QvAtomic<double> fVerifyEnd{0};
    QvAtomic<double> fHashDate{0};
    QvAtomic<QvSubTask> fSubTaskState{kQvSubTaskNotStarted};
    QvAtomic<QvError> fTaskError{kQvNoError};
    // The stage gates of this task's chunks (read, checksum, write, done): the copy workers on the
    // task hand them round so its chunks pass every stage in file order, while workers on other
    // tasks never wait for them.
    std::array<QvStageGate, 4> fCopyGates;

    // Sets the error when the task has none yet; gives the task's error afterwards.
    QvError mergeError(QvError error);
    // A failure of the source itself (it could not be opened or read, or it changed): kept on the
    // source path with the system's reason (errno, 0 when no call failed), then merged as above.
    QvError failSource(QvError code, int systemError = 0);

    // ---- Each copy's own outcome ----
    // The task's error as it concerns its copies written whole: 0 when that error is only the
    // failure of other copies, so the whole ones are still finished and verified on their own. A
    // failure of the source must never be handed up as a copy's (copyFailureToTask).
    QvError errorForWholeCopies() const;
    // The first failed copy's error in list order; 0 when none failed.
    QvError firstCopyError() const;
    // Some copy still standing (not failed) was written whole.
    bool anyCopyWrittenWhole() const;
    // Some copy has not failed.
    bool anyCopyStanding() const;
    // Gives up each copy (or folder made) of the task, written whole, that lies in or below a folder
    // that could not be synced: its name may never reach the medium (281 with the system's reason).
    // A copy that had taken its final name is logged; one still under its hidden name is told by
    // the folder's own line and the job's account of what it leaves. True when one was given up.
    bool failCopiesInFolders(const std::vector<QvFolderSyncFailure>& failures);

protected:
    // Stamps the time when it is still 0.
    void stamp(QvAtomic<double>& time);
    bool sizesOnly() const;
    double now() const;
    const QvSettingsRec* settings() const { return fSettings; }
    const QvTemplateRec* templateRec() const { return fTemplate; }
    // The keep-date settings applied from the source to the destination and from each folder above
    // the source to the one above the destination, up to the top folder below the stop path (the
    // base path). A file takes the times of `item` (the source as the copy read it), the
    // modification time read back after it is set (checkTimeKept), by its name in `folder` (its
    // folder's descriptor; by its path when none is open), under `itemAt` when the file lies under
    // another name in that folder than its destination's; a folder takes its source folder's times,
    // at once, or through `folders` once the copy run has made every copy in it. 98 without
    // settings, 155 for a time that cannot be read or set.
    QvError RecursivelySetFileTimesFromSourceToDestination(const std::string& source, const std::string& destination,
                                                           const std::string& stopPath, const QvSettingsRec* settings,
                                                           size_t destinationIndex = 0,
                                                           const struct stat* item = nullptr,
                                                           CopyFolderTimes* folders = nullptr, int folder = -1,
                                                           const std::string& itemAt = {});
    // Applies the keep-date settings to every copy that was written whole and has its final name, or
    // keeps its temporary name only until it is verified (JobTaskPath::fAwaitingName).
    void applyFileTimes(const struct stat* item = nullptr, CopyFolderTimes* folders = nullptr);
    // Whether the file system of the destination kept the time given to the file at `at`; the job's
    // record under `path` and a log line for the first miss of each kind on the destination. The
    // time read, none when the file cannot be examined now (its verification examines it again).
    std::optional<struct timespec> checkTimeKept(int folder, const std::string& at, const std::string& path,
                                                 const struct timespec& given, size_t destinationIndex);
    // The task's own setupVerify opens each copy it reads and measures it through that descriptor,
    // so the copy need not be measured by its path first.
    virtual bool measuresCopiesWhenOpened() const { return false; }
    // Hands the failure of a copy up to the task (its error when it has none yet).
    QvError copyFailureToTask(QvError code);
    // A copy written whole that fails after all (its name could not be given, or put on the medium):
    // it fails with the code and the system's reason, no longer counts as written whole or verified
    // (nor waits for its name), and the task takes the failure. The copy keeps why it was given up
    // and whether it had been verified, so what the job leaves tells it as the whole copy it is.
    virtual void giveUpWholeCopy(JobTaskPath& copy, QvError code, int systemError, QvWholeCopyGivenUp why);
    // Records why a path read for verification failed, with the system's reason: on the copy, or,
    // for the integrity pass's path, on the source it stands for.
    void notePathFailure(JobTaskPath* path, QvError code, int systemError);

    QvAtomic<bool> fCopySetUp{false};
    QvAtomic<bool> fVerifySetUp{false};
    QvAtomic<bool> fSourceIntegritySetUp{false};

    JobTaskPathSource fSource;
    QvArray<JobTaskPath*> fDestinations{&JobTaskPath::Delete};
    JobTaskPath fSourceIntegrity;
    std::atomic<bool> fCancelled{false};
    // The code a failed copy handed up to the task (0 when none did).
    std::atomic<QvError> fCopyFailure{kQvNoError};

    // The copy workers on the task: its descriptors are closed when the last one leaves, never
    // under a worker still moving a chunk. A worker joins in setupCopy and leaves in cleanUpCopy.
    void joinCopy(const QvCopyToolSetRecV2* record);
    // True when the worker had joined and was the last one on the task.
    bool leaveCopy(const QvCopyToolSetRecV2* record);

    // Cleans up the descriptors of the destinations (and, for kind 1, the integrity path).
    void closeDescriptor(JobTaskPath& path);
    // Closes a copy's folder descriptor, when open.
    void closeFolder(JobTaskPath& path);

private:
    void initFields();
    // The answer to a taken path given its free variant (and the code of finding it): the variant,
    // or the user's choice when the settings ask.
    // A name typed in that another job's open question offers is refused by asking again, with a
    // free variant of `kind`. `typed`: the answer is a name the user typed, not the one offered.
    std::string resolveNamingConflict(const std::string& path, const std::string& variant, QvError code,
                                      QvFileSystemType kind, QvError* error, bool* typed = nullptr);
    // Whether a name counts as taken for a new top folder though nothing may be there yet: given to
    // another source of the job, or offered in an open question.
    bool takenForNewFolders(const std::string& path) const;
    // The top folder's name is taken at the destination: its folder under a free name (or the user's
    // answer), made there at once.
    std::string makeTopFolderUnderFreeName(const std::string& topPath, QvError* error);
    static constexpr int kFolderNameAttempts = 100;
    // The answer packet's proposed path and action (71 no packet, 191 no path, 68 no action).
    QvError copyConflictData(QvPacketRec* answer, std::string& path, QvNamingConflictAction& action);
    // Measures one copy and opens it for the verification; the copy's failure code (a copy that had
    // failed already is only measured).
    QvError setupVerifyOfCopy(QvVerifyToolSetRec* record, JobTaskPath& destination, QvFileIO& io, bool sizesOnlyMode);
    // The verification paths and the sizes-only flag for the kind (140 for an unknown kind).
    QvError verifyPaths(const QvVerifyToolSetRec* record, std::vector<JobTaskPath*>& paths, bool& sizesOnly);

    std::mutex fCopyUsersMutex;
    uint32_t fCopyUsers = 0; // a bit per copy worker

    std::string fUUID;
    const QvSettingsRec* fSettings = nullptr;
    const QvTemplateRec* fTemplate = nullptr;
    JobEngineContext* fJob = nullptr;
    QvChecksum fChecksumType = kQvChecksumXXHash64;
    std::string fBasePath;
    std::string fFileExtension;
    std::string fFileBasename;
};
