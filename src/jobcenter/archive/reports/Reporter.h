#pragma once
// The base of every report writer. A reporter is built from an archived job: it reads the job's
// three stored packets (Job.plist, Task.plist, Template.plist), writes one report file
// <archive>/reports/<name>.<extension>, and then copies that file into each output folder it was
// given. Reporter::createReporter picks the concrete class by QvReportFormat. The report is written
// under a hidden temporary name beside its own (see QvAtomicFileReplacement) and takes its name only
// once whole and synced, so a kill never leaves part of a report under a report's name.
//
// One thread uses a reporter at a time; cancelReport() and the flags may be used from any thread.

#include "foundation/AtomicFileWrite.h"
#include "foundation/QvAtomic.h"
#include "foundation/QvError.h"
#include "foundation/QvObject.h"
#include "foundation/QvPacket.h"
#include "jobcenter/archive/ArchiveFolderLock.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/TaskRecords.h"
#include "jobcenter/archive/reports/ReportDateTexts.h"
#include "jobcenter/config/TemplateHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class JobArchive;

// QvSubTask: the stage of one task.
constexpr int32_t kQvSubTaskFinished = 4;
// A copy's own QvSubTask once it was written whole (before its verification).
constexpr int32_t kQvSubTaskWrittenWhole = 3;

constexpr QvError kQvReportCancelled = 2;
constexpr QvError kQvReportShortWrite = 9;
constexpr QvError kQvReportNoOffloadPacket = 71;
constexpr QvError kQvReportNoDestinationList = 75;
constexpr QvError kQvReportListLengths = 116;
constexpr QvError kQvReportOldReportNotRemovable = 121;
constexpr QvError kQvReportNotOpenable = 137;
constexpr QvError kQvReportNoRecord = 151;
constexpr QvError kQvReportFolderNotMade = 170;
constexpr QvError kQvReportNotEnoughSpace = 172;
constexpr QvError kQvReportNoVolumeMonitor = 209;
constexpr QvError kQvReportNoTemplate = 236;
constexpr QvError kQvReportSyncFailed = 274;
constexpr QvError kQvReportNoArchive = 2104;
constexpr QvError kQvReportFormatOutOfRange = 2174;
// A report file could not be read back while it was copied out.
constexpr QvError kQvReportReadFailed = 9;
constexpr QvError kQvReportNoMemory = 94;
constexpr QvError kQvReportThreadFailed = 136;

// The record the writers fill from one task frame. Texts are whole (never cut); the ten texts
// start as "N/A".
struct QvTaskInfoRecV2
{
    std::string sourcePath;
    std::string sourceChecksum;
    std::string basePath;
    std::string copyStartTime; // "%B %e, %Y-%H_%M_%S" in local time, or "N/A"
    std::string copyEndTime;
    std::string verifyStartTime;
    std::string verifyEndTime;
    std::string hashDate;
    std::string taskUUID;
    std::string metadataFilename;
    std::vector<std::string> thumbnailPaths; // at most four
    int32_t thumbnailCount = 0;
    uint64_t sourceFileSize = 0;
    int32_t errorCode = 0;
    int32_t subTaskState = 0;            // QvSubTask; 0 when the frame does not say
    bool sourceRemovedAfterCopy = false; // the check after the copy found the source gone from its card
    int32_t destinationCount = -1;
    std::vector<uint64_t> destinationFileSizes;
    std::vector<std::string> destinationChecksums;
    std::vector<std::string> destinationPaths;
    // Each copy's own QvSubTask and error; empty in archives written before copies had their own
    // outcome (the task's then stands for every copy).
    std::vector<int32_t> destinationStates;
    std::vector<QvError> destinationErrorCodes;
    // Where each copy that never took its final name lies ("" for the others; empty when none did).
    std::vector<std::string> destinationTemporaryPaths;
};

// The text form of the task record's times.
constexpr const char* kQvTaskInfoTimeFormat = "%B %e, %Y-%H_%M_%S";

// Writes every byte to the descriptor, again after a short write or an interruption; 0 or the
// short-write code.
QvError QvReportWriteAll(int descriptor, const char* bytes, size_t length);

class Reporter : public QvObject
{
public:
    using ProgressBlock = std::function<void(unsigned long long completed)>;

    // A new reporter of the format, ready to generate: null with 2104 without an archive, with
    // the archive's read errors, with 2174 for a format above 5, and with no error for format 0.
    // A reporter whose offload packet could not be read comes back with that code (delete it).
    static Reporter* createReporter(QvReportFormat format, JobArchive* archive, QvError* error);
    // The reports a job of the template writes, in the order it writes them and copies them out:
    // the checksum list and the MHL, the proof of the copies, before the TXT, CSV or PDF report
    // (whose thumbnails can take far more room), so a drive that fills during the reports still has
    // its proof.
    static std::vector<QvReportFormat> jobReportFormats(const QvTemplateRec& record);
    // Waits for a generation started by asyncGenerateReport, then deletes the reporter (null
    // accepted). Always delete through this (or ReporterOwner): the generating thread calls the
    // writer's own operations, so it must end before any part of the writer is destroyed.
    static void Delete(Reporter* reporter);

    ~Reporter() override;
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    // ---- Operations the writers override ----
    // Appends the folder to the output paths when it is an existing directory; ignored otherwise.
    virtual void addOutputPath(const char* folder);
    virtual QvError writeReport() = 0;
    // The file extension without the dot.
    virtual std::string extension() = 0;
    // New string (free): the template's custom report name when not empty, else the job ID.
    virtual char* filename(QvError* error);
    // 236 without a template record, else the report file in the archive's "reports" folder.
    virtual QvError setupReport();
    // Syncs the report file (274), closes it and gives it its name (15 when that fails).
    virtual QvError cleanupReport();
    // 51 for null bytes; writes all of them to the report file (9 when that fails).
    virtual QvError writeBuffer(const char* bytes, unsigned long long length);
    virtual unsigned long long calculateItemsToWrite() = 0;

    // ---- Generation ----
    // setupReport, writeReport, cleanupReport while each succeeds; the result is reportError().
    // The report file is closed whatever happens; a failed one is removed, and none is then left
    // under the report's name.
    void generateReport();
    // Runs generateReport on a thread of its own; the thread creation result.
    QvError asyncGenerateReport();
    bool isFinished() const { return fFinished.get(); }
    // Joins the thread of asyncGenerateReport, if any.
    void waitForGeneration();
    void cancelReport() { fCancelled.set(true); }
    bool cancelled() const { return fCancelled.get(); }
    QvError reportError() const { return fReportError.get(); }
    void setProgressBlock(ProgressBlock block) { fProgressBlock = std::move(block); }
    void recordCompletedItems(unsigned long long count);

    // ---- Copying out ----
    // Copies the report into every output path in order, also past a folder that fails (another
    // drive still gets its copy); the first failure is the result and is named by failedOutputPath().
    QvError sendOutReport();
    const std::string& failedOutputPath() const { return fFailedOutputPath; }
    // The output folders the last sendOutReport copied the report into, and those it could not
    // (a copy that failed, a report folder that could not be made) with the code and the system's
    // reason, in order.
    const std::vector<std::string>& sentOutputs() const { return fSentOutputs; }
    const std::vector<QvReportMiss>& unsentOutputs() const { return fUnsentOutputs; }
    // One copy into the folder under the report's name, or the first free "_<n>" variant. The
    // copy is written to a hidden temporary file, synced and renamed without replacing anything,
    // so no half-written copy ever carries a report's name.
    // `systemError`, when given, receives the errno of the call that failed (0 when none did).
    QvError sendOutReportToPath(const char* folder, int* systemError = nullptr);
    // Adds <folder>/<job ID>_Reports (see createJobReportsFolder) as an output path. Not added (and
    // logged) when it cannot be made.
    void addJobReportsFolder(const char* folder);
    // Makes <folder>/<job ID>_Reports, or its first free "_<n>" variant; the job ID passes through
    // QvSafeFileNameComponent. The folder made, or "" with the code (logged) and, when asked, the
    // system's reason.
    static std::string createJobReportsFolder(const char* folder, const std::string& jobID, QvError* error,
                                              int* systemError = nullptr);
    // Removes a report folder made for a report that did not reach it, when nothing is in it (a
    // full drive keeps no empty "<job ID>_Reports"), and syncs the folder above it. Logged.
    static void removeEmptyReportsFolder(const std::string& folder);

    // The space a report into a chosen folder needs: 2 GiB.
    static uint64_t requiredSpaceForReports() { return uint64_t(2147483648ull); }
    // True when the volume holding the path has more than 2 GiB available (exactly 2 GiB is not
    // enough); false with the lookup's code when the volume cannot be examined.
    static bool canExportToPath(const char* path, QvError* error);

    // ---- What was read ----
    const std::string& filePath() const { return fFilePath; }
    const std::string& archivePath() const { return fArchivePath; }
    // "unknown" while not read.
    std::string jobID() const { return fJobID.empty() && !fHasJobID ? "unknown" : fJobID; }
    std::string jobUUID() const { return fJobUUID.empty() ? "unknown" : fJobUUID; }
    std::string jobStartDate() const { return fJobStartDate.empty() ? "unknown" : fJobStartDate; }
    std::string jobEndDate() const { return fJobEndDate.empty() ? "unknown" : fJobEndDate; }
    uint64_t totalOffloadSize() const { return fTotalOffloadSize; }
    QvError finalJobError() const { return fFinalJobError; }
    unsigned long long itemsToWrite() const { return fItemsToWrite; }
    unsigned long long itemsWritten() const { return fItemsWritten; }
    const std::vector<std::string>& outputPaths() const { return fOutputPaths; }
    const std::vector<std::string>& sourcePaths() const { return fSourcePaths; }
    const std::vector<std::string>& destinationPaths() const { return fDestinationPaths; }
    // The destinations whose drive was gone after the copy (nothing more was written to them).
    const std::vector<std::string>& vanishedDestinationPaths() const { return fVanishedDestinationPaths; }
    // Per destination, what its file system did not keep of the copies' modification times ("" when
    // it kept them; empty for a job whose destinations all kept them).
    const std::vector<std::string>& modificationTimesNotes() const { return fModificationTimesNotes; }
    // Per destination, the words that its copies were read back from the computer's memory, not from
    // the drive ("" for one read back from the drive; empty when every one was).
    const std::vector<std::string>& readBackNotes() const { return fReadBackNotes; }
    QvPacketRec* offloadPacket() const { return fOffloadPacket; }
    // The number of task frames (0 without task records).
    uint32_t taskFrameCount() const { return fTaskRecords ? fTaskRecords->count() : 0; }
    // The task frame at the index, valid until the next call; 67 when it is missing.
    QvFrameRec* taskFrameAt(uint32_t index, QvError* error) const;

    const QvTemplateRec* templateRecord() const { return fTemplate.get(); }
    QvTemplateRec templateRec() const { return fTemplate ? *fTemplate : QvTemplateRec(); }
    int32_t checksumType() const { return fTemplate ? fTemplate->checksumType : 0; }
    // "xxHash-64", "MD5", "SHA-1", "SHA-2 256", "SHA-2 512"; "unknown" above 4.
    std::string checksumTypeString() const;
    // "xxhash64", "md5", "sha1", "sha256", "sha512"; "unknown" above 4.
    std::string checksumShortNameString() const;

    // New string (free): <archive>/metadata.
    char* metadataFolderPath(QvError* error) const;

    // ---- Task records ----
    static void initTaskInfoRec(QvTaskInfoRecV2* record);
    static void deinitTaskInfoRec(QvTaskInfoRecV2* record);
    // 151 without a record, 67 without a frame; 26 a missing payload slot, 51 a payload without
    // data, 116 destination lists of different lengths. With `dates`, each distinct time is
    // converted once.
    static QvError parseTaskFrame(QvFrameRec* frame, QvTaskInfoRecV2* record, ReportDateTexts* dates = nullptr);
    // The metadata file name is not "N/A".
    static bool isTaskAVideo(const QvTaskInfoRecV2& record);
    // The copies were checked by the verification and found good: it finished (sub-task state 4)
    // with no error. Only such copies are listed with a checksum to check against.
    static bool isTaskVerified(const QvTaskInfoRecV2& record);
    // The copy ended (the task reached verification or finished).
    static bool isTaskCopied(const QvTaskInfoRecV2& record);
    // Some copy of the task was written whole: by its own outcome, or by the task's in an archive
    // without one.
    static bool anyCopyWrittenWhole(const QvTaskInfoRecV2& record);
    // The copy at the index was found good by the verification: by its own outcome, or by the
    // task's in an archive without one.
    static bool isCopyVerified(const QvTaskInfoRecV2& record, size_t index);
    // The code that tells why the copy at the index is not verified: its own error, else the
    // task's; 0 for a verified copy.
    static QvError copyErrorCode(const QvTaskInfoRecV2& record, size_t index);

    // ---- One destination's lists ----
    // Whether the report names, for each drive, only that drive's copies (the checksum list and
    // the MHL); the job then writes it once per destination folder besides the archive's whole one.
    virtual bool describesEachDestination() const { return false; }
    // Limits the listed copies to those below the destination folder ("" lists every copy).
    void setDestinationScope(const std::string& folder) { fDestinationScope = folder; }
    // The copies' paths of the task frame as bytes: each destination path of the record whose bytes
    // differ from its stored text (a name that is not UTF-8) is replaced by those bytes.
    static void takeDestinationBytes(QvFrameRec* frame, std::vector<std::string>& destinationPaths);
    // The record's names as bytes: its source path, its copies' paths and their temporary paths,
    // each replaced by the bytes the frame keeps beside its stored text (a name that is not text).
    static void takeNameBytes(QvFrameRec* frame, QvTaskInfoRecV2& record);
    // The copy lies in the scope's destination folder: among the job's destination folders, the
    // deepest one holding the copy (on whole path components) is the scope's. Always true without a scope.
    bool inDestinationScope(const std::string& copyPath) const;
    // Some copy of the job lies in the folder or below it (a card's folder of that name was copied
    // there). Reads every task frame until one does.
    bool copiesLieIn(const std::string& folder) const;
    // Drops the output paths added so far.
    void clearOutputPaths()
    {
        fOutputPaths.clear();
        fMadeOutputPaths.clear();
        fUnmadeOutputs.clear();
    }

protected:
    Reporter() = default;
    QvError setupInternalReportFile();
    // Tests the cancelled flag: 2 when set.
    QvError cancelledError() const { return cancelled() ? kQvReportCancelled : 0; }
    // This report's converted task times (see ReportDateTexts).
    ReportDateTexts* dateTexts() const { return &fDateTexts; }
    // An output folder the report should have gone to but that could not be made: the copy-out
    // reports it, so a drive that got no report never passes for one that did.
    void outputFolderNotMade(const std::string& folder, QvError code, int systemError)
    {
        fUnmadeOutputs.push_back({folder, code, systemError});
    }

private:
    QvError readOffloadPacket();
    void closeReportFile();
    // One copy into the folder; `systemError` receives the errno of the call that failed (0 when
    // none failed with one).
    QvError copyReportTo(const std::string& folder, int& systemError);

    std::string fFilePath;
    std::string fArchivePath;
    QvPacketRec* fOffloadPacket = nullptr;
    // Read only: the archive may share them with the other reports of the job.
    std::shared_ptr<const TaskRecords> fTaskRecords;
    // The last frame taskFrameAt handed out when it was made for it.
    mutable QvFrameOwner fMadeTaskFrame;
    mutable ReportDateTexts fDateTexts;
    std::unique_ptr<QvTemplateRec> fTemplate;
    std::vector<std::string> fOutputPaths;
    // The output folders addJobReportsFolder made: removed again when the report does not reach
    // them and they stay empty.
    std::vector<std::string> fMadeOutputPaths;
    // Report folders that could not be made, each with its code and reason: the copy-out reports
    // them too.
    std::vector<QvReportMiss> fUnmadeOutputs;
    std::string fFailedOutputPath;
    std::vector<std::string> fSentOutputs;
    std::vector<QvReportMiss> fUnsentOutputs;
    std::string fDestinationScope;
    std::vector<std::string> fSourcePaths;
    std::vector<std::string> fDestinationPaths;
    std::vector<std::string> fVanishedDestinationPaths;
    std::vector<std::string> fModificationTimesNotes;
    std::vector<std::string> fReadBackNotes;
    std::string fJobID;
    bool fHasJobID = false;
    std::string fJobUUID;
    std::string fJobStartDate;
    std::string fJobEndDate;
    uint64_t fTotalOffloadSize = 0;
    QvError fFinalJobError = 0;
    unsigned long long fItemsToWrite = 0;
    unsigned long long fItemsWritten = 0;
    ProgressBlock fProgressBlock;
    QvAtomic<QvError> fReportError{0};
    QvAtomic<bool> fFinished{false};
    QvAtomic<bool> fCancelled{false};
    // The report file being written, under its temporary name.
    QvAtomicFileReplacement fReportFile;
    // Held while the report file is open, so that the next start of another program on the same
    // data folder never takes it for one left by a kill.
    ArchiveFolderLock fArchiveFolderHold;
    std::thread fThread;
};

struct ReporterDeleter
{
    void operator()(Reporter* reporter) const { Reporter::Delete(reporter); }
};
// Owns a reporter and deletes it through Reporter::Delete.
using ReporterOwner = std::unique_ptr<Reporter, ReporterDeleter>;
