#pragma once
// One finished job as it lies on disk: <jobs folder>/<job UUID> holding Job.plist, Task.plist,
// Template.plist, the "reports" made from them and the clips' "metadata" and "thumbnails".
// Reports are generated one at a time per archive (its generation mutex); the working flag is
// true while one is made, so the archive list never deletes an archive that is writing.

#include "foundation/QvAtomic.h"
#include "foundation/QvError.h"
#include "foundation/QvObject.h"
#include "foundation/QvPacket.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/TaskRecords.h"
#include "platform/QvPlistValue.h"

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QvProgressor;
class Reporter;
struct QvTemplateRec;

constexpr QvError kQvArchiveNoFolder = 2104;
constexpr QvError kQvArchiveMutex = 136;
constexpr QvError kQvArchiveNoTemplateHandler = 240;
// A job or a report of another program on this data folder still holds the archive folder.
constexpr QvError kQvArchiveHeldElsewhere = 2912;

// Where one report of a job went: the output folders it was copied into and those it could not be
// (a failed copy, a report folder that could not be made, each with its code and the system's
// reason); the first failure in words.
struct QvReportOutcome
{
    std::string failure;
    std::vector<std::string> received;
    std::vector<QvReportMiss> missed;
};

class JobArchive : public QvObject
{
public:
    // 2104 without a folder; otherwise reads the job ID from Job.plist ("kJobIDFrameType" /
    // "kJobIDKey"), whose read error stays in error().
    JobArchive(const char* folder, QvError* error);
    ~JobArchive() override;
    JobArchive(const JobArchive&) = delete;
    JobArchive& operator=(const JobArchive&) = delete;
    // Deletes an archive object (null accepted); the folder stays.
    static void Delete(JobArchive* archive) { delete archive; }

    // <data folder>/Archives/Jobs, created when missing; new string (free), null with the code.
    static char* archiveFolderPath(QvError* error);
    // Task.plist, Job.plist and Template.plist exist and the template has "kReportFormatKey" in
    // "kChecksumsAndReportsFrameType". An unreadable Template.plist answers true with its read
    // error: callers check the error first.
    static bool isArchiveDataValidAtPath(const char* folder, QvError* error);
    // -1 when a ended earlier than b, 1 later (see endOrder), 0 equal or when either end date is
    // unreadable.
    static int Compare(JobArchive* a, JobArchive* b);

    const std::string& folderPath() const { return fFolder; }
    std::string offloadDataPath() const { return fFolder + "/Job.plist"; }
    std::string taskDataPath() const { return fFolder + "/Task.plist"; }
    std::string templateDataPath() const { return fFolder + "/Template.plist"; }
    // The last component of the folder.
    std::string jobUUID() const;
    const std::string& jobID() const { return fJobID; }

    // New packets (destroy) read from the three files; the reader's code otherwise.
    QvPacketRec* createOffloadArchiveDataPacket(QvError* error) const;
    QvPacketRec* createTaskArchiveDataPacket(QvError* error) const;
    // The task record for reading only: the records held (see holdTaskRecord) while a holder
    // lives, else Task.plist read anew; null with the reader's code.
    std::shared_ptr<const TaskRecords> sharedTaskRecords(QvError* error) const;
    // While a returned holder lives, Task.plist is read once and the reports made meanwhile share
    // what was read (a job's reports come in a row); the last holder frees it. `written`, when
    // given, are the records that Task.plist was just written from: they stand for the file, which
    // is then not read back. The archive must outlive its holders.
    std::shared_ptr<void> holdTaskRecord(std::shared_ptr<const TaskRecords> written = {});
    QvPacketRec* createTemplateArchiveDataPacket(QvError* error) const;
    // The job's end date in seconds, read from Job.plist; 0 when unreadable.
    double endDate() const;
    // Where the job stands in the order jobs ended, for sorting: its end time in microseconds (from
    // kJobEndOrderFrameType, or from the end date's whole seconds in a record written before that
    // frame), then the order the program's jobs ended in (0 in such a record). An unreadable end
    // date stands before every other.
    struct EndOrder
    {
        int64_t microseconds = INT64_MIN;
        uint64_t sequence = 0;
        auto operator<=>(const EndOrder&) const = default;
    };
    EndOrder endOrder() const { return fEndOrder; }

    // The archive list's row: a frame keyed by the job UUID with copies of "kJobIDKey",
    // "kJobEndDateKey", "kUUIDKey", "kStatusCodeKey", "kReportFormatKey" and the boolean
    // "kJobArchiveReportingActivityPayloadKey" (the working flag); the first missing one ends it.
    // When the job's record says its drives lack their proof (its report phase never ended, or a
    // report, list or MHL was not made or copied out; see kReportPhaseFrameType), the status is 2,
    // errored, unless its job still writes the reports. A failed job's record (written while it
    // archived after its error, 14) lists as 2 as well, whatever its reports.
    // Job.plist is read again only when its size, modification time or identity changed since it
    // was last read here (the list asks for every row each second).
    QvFrameRec* createMinimalOffloadDataArchiveFrame(QvError* error);

    // One report of the format into the archive, copied into each output folder (the writer's
    // rule decides where inside it). With a progress slot, a progressor counts the report's
    // items; it is valid only until this call returns. Format 0: nothing, no error.
    // `cancelled` is the caller's own cancellation (a job's): asked once the generation is
    // reachable by cancelGeneratingReport, so a cancel landing just before the call is never lost
    // (2, nothing written). `outcome` (when given) receives the folders the report was copied into
    // and those it could not be, and on failure names the report and whether it could not be made
    // or which output folder it could not be copied to. `outputInPlace`, when given, is asked for
    // each output folder once the report is made, right before it is copied there; a folder it
    // refuses receives nothing (the caller says why).
    QvError generateReport(QvReportFormat format, const std::vector<std::string>& outputPaths,
                           QvProgressor** progressSlot = nullptr, const std::function<bool()>& cancelled = {},
                           QvReportOutcome* outcome = nullptr,
                           const std::function<bool(const std::string&)>& outputInPlace = {});
    // The template's report into <folder>/<job ID>_Reports: 172 and alert 29 when the folder's
    // volume has 2 GiB or less free (nothing written); format 0: nothing, no error; 2912 (nothing
    // written) while a job or a report of another program on this data folder holds the archive.
    // When the job's drives lack some of their proof (the row shows it errored: see
    // createMinimalOffloadDataArchiveFrame), every report the job was to write is made into that
    // folder: its report, and where the template had them on, the checksum list and the MHL of each
    // destination, each in a subfolder named after the destination's offload folder and naming the
    // copies as the job would have on that drive. Once all are made, the job record says its report
    // phase ended, and the row shows the stored status again.
    QvError generateReportsToPath(const char* folder);
    // Tells the reporter being generated, if any, to stop; returns 0.
    QvError cancelGeneratingReport();
    bool isWorking() const { return fWorking.get(); }

    // Keeps the archive from being removed while the returned holder lives: its job has archived
    // itself and is still to write its reports, which read the archive one after the other. The
    // archive must outlive its holders.
    std::shared_ptr<void> holdForReports();
    // A job holds the archive for its reports: in this program (holdForReports) or in another on the
    // same data folder (its folder lock).
    bool heldForReports() const;

    // For the archive list before it removes the folder: false while a report is being made or a
    // job holds the archive for its reports (nothing changes); otherwise the archive is marked
    // removed, so no report starts on it any more (those calls give 2104).
    bool beginRemoval();

private:
    // Where a report goes once it is made.
    struct ReportOutputs
    {
        // The job's destination folders: each takes the report as its writer places it there, and
        // a report that names each destination's copies (the checksum list, the MHL) is made for
        // each alone.
        const std::vector<std::string>* destinations = nullptr;
        // With the destinations, one folder per destination that takes that destination's own
        // report straight, in the destination's place.
        const std::vector<std::string>* destinationStandIns = nullptr;
        // Asked for each destination once the report is made, right before it is copied there; a
        // folder it refuses receives nothing (the caller says why).
        std::function<bool(const std::string&)> inPlace;
        // A folder chosen by the user: the report goes into a "<job ID>_Reports" folder made in it.
        const char* chosenFolder = nullptr;
        // A folder that takes the report straight.
        const char* folder = nullptr;
    };

    QvError readArchiveData();
    // Job.plist's dictionary for the row, read when the file changed (see the row's frame).
    QvPlistValue jobRecord(QvError* error);
    // Keeps the reporter reachable for a cancel while it runs (null when none runs).
    void setCurrentReporter(Reporter* reporter);
    // Builds, runs and destroys one reporter; the generation mutex is held by the caller.
    QvError runReporter(QvReportFormat format, const ReportOutputs& outputs, QvProgressor** progressSlot,
                        QvReportOutcome* outcome = nullptr);
    // The report made for each destination folder alone and copied there (or to its stand-in); the
    // first failure to make one ends it, a copy that fails lets the next destination have its own.
    QvError sendOutPerDestination(Reporter& reporter, const ReportOutputs& outputs, QvReportFormat format,
                                  QvReportOutcome* outcome);
    // Every report the job was to write, into <folder>/<job ID>_Reports (see generateReportsToPath);
    // the generation mutex is held by the caller.
    QvError remakeProof(const char* folder, const QvTemplateRec& record);
    // Job.plist says the report phase ended without a failure.
    QvError recordProofMade();

    std::string fFolder;
    std::string fJobID;
    double fEndDate = 0; // read once: an archived job's record never changes
    bool fHasEndDate = false;
    EndOrder fEndOrder;
    QvAtomic<bool> fWorking{false};
    std::mutex fGenerationMutex;
    bool fRemoved = false; // under the generation mutex
    std::atomic<int> fReportHolds{0};
    // Guards only the current reporter, so a cancel never waits for a generation.
    std::mutex fReporterMutex;
    Reporter* fCurrentReporter = nullptr;
    // Set by a cancel while a generation runs; cleared only when the next one starts, after
    // which the caller's own cancellation is asked (see generateReport).
    std::atomic<bool> fCancelRequested{false};
    // Task.plist's records while holders exist (see holdTaskRecord).
    mutable std::mutex fTaskRecordMutex;
    size_t fTaskRecordHolds = 0;
    mutable std::shared_ptr<const TaskRecords> fTaskRecord;
    // Job.plist as last read for the row, with what the file was then.
    struct FileStamp
    {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = -1;
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    std::mutex fJobRecordMutex;
    std::optional<FileStamp> fJobRecordStamp;
    QvPlistValue fJobRecord;
    QvError fJobRecordError = 0;
};
