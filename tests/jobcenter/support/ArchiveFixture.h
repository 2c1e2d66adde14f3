#pragma once
// Builds a finished job's archive folder from a compact description, laid out as a job writes it:
// <jobs folder>/<UUID>/Job.plist, Task.plist (one frame "kTaskFrameType_<n>" per task),
// Template.plist, and the clips' "metadata" and "thumbnails" folders. The source files and every
// destination copy are written for real (seeded content), so reference tools can check them; the
// stored checksums are computed from those bytes.
//
// Plain code over the job center's libraries (no GoogleTest), so a benchmark can use it too.

#include "foundation/QvError.h"
#include "foundation/QvPacket.h"
#include "jobcenter/archive/reports/ReportEnvironment.h"
#include "jobcenter/config/TemplateHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mavrel::test {

// What lies in the clip's metadata file.
enum class FixtureMetadata
{
    None,         // not a clip: no "kMetadataFilenameKey" in the task frame
    Valid,        // the file with every value below
    Missing,      // the task names a file that is not there (its generation failed)
    Damaged,      // the file holds bytes that are no property list
    WithoutFrame, // a property list without "kVideoInfomationFrameType"
};

enum class FixtureThumbnail
{
    Jpeg,     // a small JPEG image
    Noise,    // the largest a clip's thumbnail gets: 176 x 98 pixels of noise, JPEG quality 90 (as the
              // clip tasks write them), seeded by the task and the thumbnail's place
    Missing,  // listed in the task frame but not on disk
    NotImage, // a file that is no image
};

struct FixtureClip
{
    FixtureMetadata metadata = FixtureMetadata::None;
    // Shared by the tasks of one clip; "" gives "task<index>.plist".
    std::string metadataFilename;
    // "kSourcePathKey" in the metadata file; "" is the task's source path.
    std::string clipSourcePath;
    std::string frameRate = "24";
    std::string timeCode = "01:00:00:00";
    std::string camera = "Fixture Camera";
    std::string dimension = "1920x1080";
    std::string duration = "00:00:10:00";
    std::string codec = "Fixture RAW";
    // Thumbnails written into "thumbnails" and listed in "kThumbnailListKey" (none: no payload).
    std::vector<FixtureThumbnail> thumbnails;
};

struct FixtureTask
{
    // Below the job's source folder and below each destination folder.
    std::string relativePath;
    uint64_t size = 1000;
    bool folder = false;      // a folder task: no content, no checksums, size 0
    int32_t subTaskState = 4; // QvSubTask: 0 not started, 2 copying, 3 verifying, 4 finished
    QvError error = 0;        // the task's error code
    // The copy computed the source checksum ("kSourceChecksumKey" present). False also leaves the
    // destination copies unwritten, as a copy that never started.
    bool copied = true;
    // The destinations' checksums were computed (verification by checksums re-read them); false
    // stores "" for each, as sizes-only verification and unverified copies do.
    bool destinationChecksums = true;
    // This destination's bytes differ from the source's (its stored checksum is of its own bytes).
    int corruptDestination = -1;
    // Copy, verify and hash times are written (each from the job's start date onwards).
    bool times = true;
    // Each copy's own stage and error, stored when not empty (records written before copies had
    // their own outcome have neither).
    std::vector<int32_t> copyStates;
    std::vector<QvError> copyErrors;
    // Where each copy that never took its final name lies ("" for the others); stored when not empty.
    std::vector<std::string> temporaryPaths;
    FixtureClip clip;
    // Runs on the finished frame before it is stored: damage it, add or drop payloads.
    std::function<void(QvFrameRec* frame)> adjustFrame;
};

struct FixtureJob
{
    std::string jobID = "Card A";
    std::string uuid = "5A1E0C4D-0000-4000-8000-000000000001";
    int32_t status = 1;        // QvStatus the job ended with
    QvError error = 0;         // the job's final error
    QvTemplateRec templateRec; // checksum type, report format, options
    // Destination folders; relative names are placed under the files root. Created when missing.
    std::vector<std::string> destinations = {"Destination 1"};
    // The job's one source folder; relative to the files root when not absolute.
    std::string source = "Card";
    // Stored dates, seconds since 1970 (written "%Y-%m-%d %H:%M:%S" in local time; 0 leaves one out).
    double creationDate = 1767225600; // 2026-01-01 00:00:00 UTC
    double startDate = 1767225610;
    double endDate = 1767229272; // 1 h 1 min 2 s after the start
    std::vector<FixtureTask> tasks;
    // Per destination, what its file system did not keep of the copies' times (none: no such frame).
    std::vector<std::string> modificationTimesNotes;
    // Per destination, that its copies were read back from the computer's memory (none: no such list).
    std::vector<std::string> readBackNotes;
    // Job.plist's record of the report phase (see kReportPhaseFrameType): none, as in archives
    // written before jobs kept it, or whether the phase ended and with which failure.
    struct ReportPhase
    {
        ReportPhase(bool endedPhase = true, QvError phaseError = 0, std::string words = {})
            : ended(endedPhase), error(phaseError), warning(std::move(words))
        {
        }
        bool ended;
        QvError error;
        // The words of a job that passed with a warning (none: not kept, as before they were).
        std::string warning;
    };
    std::optional<ReportPhase> reportPhase;
    // False writes only the records (no source or destination bytes; checksums are made up).
    bool writeFiles = true;
    uint64_t seed = 1;
};

// What was built, for the test's expectations.
struct BuiltArchive
{
    std::string folder;       // <jobs folder>/<UUID>
    std::string sourceFolder; // absolute
    std::vector<std::string> destinationFolders;
    std::vector<std::string> sourcePaths;                       // per task
    std::vector<std::vector<std::string>> destinationPaths;     // per task, per destination
    std::vector<std::string> sourceChecksums;                   // per task ("" when none)
    std::vector<std::vector<std::string>> destinationChecksums; // as stored
};

// Writes the archive; throws std::runtime_error naming what failed.
BuiltArchive BuildArchive(const FixtureJob& job, const std::string& jobsFolder, const std::string& filesRoot);

// The lower-case hexadecimal checksum of the bytes for a QvChecksum type (xxHash-64 big-endian).
std::string FixtureChecksum(int32_t type, const std::string& bytes);

// `count` plain file tasks "file_<n>.bin" of `size` bytes, finished and verified.
std::vector<FixtureTask> FixturePlainTasks(size_t count, uint64_t size);

// Fixed machine facts for reports: a clock, host facts and a volume's free space that tests set.
class FixedReportEnvironment : public QvReportEnvironment
{
public:
    double now() override;
    QvError hostFacts(QvReportHostFacts* facts) override;
    uint64_t availableBytes(const std::string& path, QvError* error) override;
    QvFileIO& fileIO() override;

    void setNow(double now);
    // The layer report copies take their names through (not owned; null: POSIX).
    void setFileIO(QvFileIO* io);
    void setHostFacts(QvReportHostFacts facts, QvError code = 0);
    void setAvailableBytes(uint64_t bytes, QvError code = 0);

private:
    std::mutex fMutex;
    double fNow = 1767229500; // 2026-01-01 01:05:00 UTC
    QvReportHostFacts fFacts{"Dana Loader", "dana", "cart-mac"};
    QvError fHostCode = 0;
    uint64_t fAvailable = uint64_t(1) << 40;
    QvError fSpaceCode = 0;
    QvFileIO* fIO = nullptr;
};

// Installs the environment for the scope and puts the previous one back at its end.
class ScopedReportEnvironment
{
public:
    explicit ScopedReportEnvironment(std::shared_ptr<QvReportEnvironment> environment);
    ~ScopedReportEnvironment();
    ScopedReportEnvironment(const ScopedReportEnvironment&) = delete;
    ScopedReportEnvironment& operator=(const ScopedReportEnvironment&) = delete;

private:
    std::shared_ptr<QvReportEnvironment> fPrevious;
};

} // namespace mavrel::test
