// One finished job's archive on disk, its records and the reports made from them.

#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/ArchiveFolderLock.h"
#include "jobcenter/archive/ArchivedOutcome.h"
#include "jobcenter/archive/ArchivedTaskRecords.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/common/SafeFileNameComponent.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "foundation/SyncedTemporaryFile.h"
#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/QvProgressor.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace {

constexpr QvAlertType kQvAlertReportFolderSpace = 29;

QvPlistValue ReadDictionary(const std::string& path, QvError* error)
{
    PlistHandler reader;
    return reader.getInfo(path.c_str(), error);
}

QvPacketRec* ReadPacket(const std::string& path, QvError* error)
{
    QvError code = 0;
    const QvPlistValue dictionary = ReadDictionary(path, &code);
    if (code != 0 || !dictionary) {
        QvErrorSet(error, code != 0 ? code : kQvPlistHandlerParseFailed);
        return nullptr;
    }
    return QvPacketCreate(dictionary, error);
}

// The text data of a stored payload; false when it is missing or not a text.
bool StoredText(const QvPlistValue& dictionary, const char* frame, const char* key, std::string* text)
{
    QvError code = 0;
    const QvPlistValue data = QvPacketDictionaryGetPayloadCFData(dictionary, frame, key, &code);
    if (code != 0 || !data.isString())
        return false;
    *text = *data.string();
    return true;
}

// The job's place in the order jobs ended (see JobArchive::endOrder); `endDate` is its stored end
// date, the whole seconds that a record without the finer time is ordered by.
JobArchive::EndOrder ReadEndOrder(const QvPlistValue& dictionary, double endDate)
{
    JobArchive::EndOrder order;
    order.microseconds = static_cast<int64_t>(std::llround(endDate)) * 1000000;
    QvError code = 0;
    const QvPlistValue microseconds =
        QvPacketDictionaryGetPayloadCFData(dictionary, kJobEndOrderFrameType, kJobEndMicrosecondsKey, &code);
    const int64_t time = code == 0 ? microseconds.int64().value_or(-1) : -1;
    const QvPlistValue sequence =
        QvPacketDictionaryGetPayloadCFData(dictionary, kJobEndOrderFrameType, kJobEndSequenceKey, &code);
    const int64_t place = code == 0 ? sequence.int64().value_or(-1) : -1;
    if (time >= 0 && place >= 0) {
        order.microseconds = time;
        order.sequence = static_cast<uint64_t>(place);
    }
    return order;
}

// The localised prompt with the byte text in place of its one argument; never used as a format.
std::string SpacePrompt()
{
    return QvLocalizedPrompt("kQvAlertTypeWarningMachineStorageSpacePrompt",
                             {QvStringGetByteConvertedNSString(Reporter::requiredSpaceForReports())});
}

// The status an archive's row shows when its job's drives lack their proof, or its job failed:
// errored.
constexpr int32_t kQvRowStatusFailed = 2;
// The status a failed job's record is written in: archiving after an error.
constexpr int64_t kQvStoredStatusFailedArchiving = 14;

// The number a stored payload dictionary holds; -1 when it holds none.
int64_t StoredStatus(const QvPlistValue& payload)
{
    const QvPlistValue* data = payload.isDictionary() ? payload.dictionary()->find("Data") : nullptr;
    return data != nullptr ? data->int64().value_or(-1) : -1;
}

// Job.plist says the job's report phase never ended (the program was killed or the job cancelled
// while it wrote its reports) or ended with a report, list or MHL missing. A record without the
// frame comes from a version that did not keep it: such archives are taken as complete.
bool ProofMissing(const QvPlistValue& dictionary)
{
    const QvPlistDictionary* frames = dictionary.dictionary();
    if (frames == nullptr || !frames->contains(kReportPhaseFrameType))
        return false;
    QvError code = 0;
    const QvPlistValue ended =
        QvPacketDictionaryGetPayloadCFData(dictionary, kReportPhaseFrameType, kReportPhaseEndedKey, &code);
    if (code != 0 || !ended.boolean().value_or(false))
        return true;
    const QvPlistValue failure =
        QvPacketDictionaryGetPayloadCFData(dictionary, kReportPhaseFrameType, kReportPhaseErrorCodeKey, &code);
    return code != 0 || failure.int64().value_or(-1) != 0;
}

// Its stored status is a passed job's (1 finished, 7 reports, 13 archiving).
bool StoredAsPassed(const QvPlistValue& dictionary)
{
    QvError code = 0;
    const QvPlistValue status =
        QvPacketDictionaryGetPayloadCFData(dictionary, "kStatusCodeFrameType", "kStatusCodeKey", &code);
    return code == 0 && QvArchivedStatusPassed(status.int64().value_or(-1));
}

// The words of a job that passed but whose drives lack some proof: its stored status is a passed
// job's and its report phase ended in a failure. Records of earlier versions kept no words: they get
// the general ones. Empty for every other record.
std::string PassedWithWarning(const QvPlistValue& dictionary)
{
    if (!StoredAsPassed(dictionary))
        return {};
    QvError code = 0;
    const QvPlistValue ended =
        QvPacketDictionaryGetPayloadCFData(dictionary, kReportPhaseFrameType, kReportPhaseEndedKey, &code);
    if (code != 0 || !ended.boolean().value_or(false))
        return {};
    const QvPlistValue failure =
        QvPacketDictionaryGetPayloadCFData(dictionary, kReportPhaseFrameType, kReportPhaseErrorCodeKey, &code);
    if (code != 0 || failure.int64().value_or(-1) == 0)
        return {};
    const QvPlistValue words =
        QvPacketDictionaryGetPayloadCFData(dictionary, kReportPhaseFrameType, kReportPhaseWarningKey, &code);
    if (code == 0 && words.isString() && !words.string()->empty())
        return *words.string();
    return QvLocalizedPrompt("kArchivePassedWithoutProof", {});
}

// The words of a job that passed but whose copies on some drive were read back from the computer's
// memory, not from the drive: its stored status is a passed job's and Job.plist keeps those words
// per destination. Empty for every other record.
std::string ReadBackWarning(const QvPlistValue& dictionary)
{
    if (!StoredAsPassed(dictionary))
        return {};
    QvError code = 0;
    const QvPlistValue notes =
        QvPacketDictionaryGetPayloadDictionary(dictionary, kDestinationNotesFrameType, kReadBackNotesKey, &code);
    const QvPlistArray* list = code == 0 && notes.isDictionary() ? notes.dictionary()->get("List").array() : nullptr;
    if (list == nullptr)
        return {};
    std::string words;
    for (const QvPlistValue& note : *list)
        if (note.isString() && !note.string()->empty())
            words += (words.empty() ? "" : "\n") + *note.string();
    return words;
}

// The job's template had a report format other than none.
bool OwnReport(const QvPlistValue& dictionary)
{
    QvError code = 0;
    const QvPlistValue format =
        QvPacketDictionaryGetPayloadCFData(dictionary, "kChecksumsAndReportsFrameType", "kReportFormatKey", &code);
    return code != 0 || format.int64().value_or(0) != 0;
}

// The job's template had a checksum list or the MHL on.
bool ListsOn(const QvPlistValue& dictionary)
{
    QvError code = 0;
    const QvPlistValue option = QvPacketDictionaryGetPayloadCFData(dictionary, "kChecksumsAndReportsFrameType",
                                                                   "kChecksumStorageOptionsKey", &code);
    if (code == 0 && option.int64().value_or(0) != 0)
        return true;
    const QvPlistValue mhl =
        QvPacketDictionaryGetPayloadCFData(dictionary, "kChecksumsAndReportsFrameType", "kGenerateMHLReportKey", &code);
    return code == 0 && mhl.boolean().value_or(false);
}

void DescribeFailure(QvReportOutcome* outcome, const char* key, const std::vector<std::string>& values)
{
    if (outcome != nullptr)
        outcome->failure = QvLocalizedPrompt(key, values);
}

// What the reporter's last copy-out reached and missed.
void TakeCopyOut(QvReportOutcome* outcome, const Reporter& reporter)
{
    if (outcome == nullptr)
        return;
    outcome->received.insert(outcome->received.end(), reporter.sentOutputs().begin(), reporter.sentOutputs().end());
    outcome->missed.insert(outcome->missed.end(), reporter.unsentOutputs().begin(), reporter.unsentOutputs().end());
}

} // namespace

JobArchive::JobArchive(const char* folder, QvError* error)
{
    if (folder == nullptr || folder[0] == '\0') {
        *fErrorRef = kQvArchiveNoFolder;
    } else {
        fFolder = folder;
        *fErrorRef = readArchiveData();
    }
    QvErrorSet(error, fError);
}

JobArchive::~JobArchive() = default;

QvError JobArchive::readArchiveData()
{
    QvError code = 0;
    const QvPlistValue dictionary = ReadDictionary(offloadDataPath(), &code);
    if (code != 0)
        return code;
    if (!StoredText(dictionary, "kJobIDFrameType", "kJobIDKey", &fJobID))
        return kQvReportMissingPayload;
    std::string end;
    if (StoredText(dictionary, "kJobTimeStampFrameType", "kJobEndDateKey", &end)) {
        QvError parse = 0;
        fEndDate = QvDateTimeGetTimeFromString(end.c_str(), kQvStoredDateFormat, &parse);
        fHasEndDate = parse == 0;
    }
    if (fHasEndDate)
        fEndOrder = ReadEndOrder(dictionary, fEndDate);
    return 0;
}

char* JobArchive::archiveFolderPath(QvError* error)
{
    QvError code = 0;
    char* archives = TopMavrelArchiveFolder(&code);
    if (archives == nullptr) {
        QvErrorSet(error, code);
        return nullptr;
    }
    const std::string jobs = std::string(archives) + "/Jobs";
    std::free(archives);
    if (!CreateDirectory(jobs.c_str(), true, &code)) {
        QvErrorSet(error, code != 0 ? code : kQvReportFolderNotMade);
        return nullptr;
    }
    return QvStringCopyString(jobs.c_str(), error);
}

bool JobArchive::isArchiveDataValidAtPath(const char* folder, QvError* error)
{
    QvErrorSet(error, 0);
    if (folder == nullptr)
        return false;
    const std::string base(folder);
    for (const char* name : {"/Task.plist", "/Job.plist", "/Template.plist"})
        if (!IsFile((base + name).c_str()))
            return false;
    QvError code = 0;
    const QvPlistValue dictionary = ReadDictionary(base + "/Template.plist", &code);
    if (code != 0) {
        QvErrorSet(error, code);
        return true;
    }
    return QvPacketDictionaryContainsAccessPath(dictionary, "kChecksumsAndReportsFrameType", "kReportFormatKey",
                                                nullptr);
}

int JobArchive::Compare(JobArchive* a, JobArchive* b)
{
    if (a == nullptr || b == nullptr || !a->fHasEndDate || !b->fHasEndDate || a->fEndOrder == b->fEndOrder)
        return 0;
    return a->fEndOrder < b->fEndOrder ? -1 : 1;
}

std::string JobArchive::jobUUID() const
{
    return std::string(QvPathLastComponent(fFolder));
}

QvPlistValue JobArchive::jobRecord(QvError* error)
{
    const std::string path = offloadDataPath();
    std::lock_guard<std::mutex> guard(fJobRecordMutex);
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0) {
        // Gone or out of reach: asked as before, and nothing is kept.
        fJobRecordStamp.reset();
        return ReadDictionary(path, error);
    }
    const FileStamp stamp{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                          static_cast<int64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
                          static_cast<int64_t>(status.st_mtim.tv_nsec)};
    if (fJobRecordStamp != stamp) {
        fJobRecordError = 0;
        fJobRecord = ReadDictionary(path, &fJobRecordError);
        fJobRecordStamp = stamp;
    }
    QvErrorSet(error, fJobRecordError);
    return fJobRecord;
}

double JobArchive::endDate() const
{
    return fHasEndDate ? fEndDate : 0;
}

QvPacketRec* JobArchive::createOffloadArchiveDataPacket(QvError* error) const
{
    return ReadPacket(offloadDataPath(), error);
}

QvPacketRec* JobArchive::createTaskArchiveDataPacket(QvError* error) const
{
    return ReadPacket(taskDataPath(), error);
}

std::shared_ptr<const TaskRecords> JobArchive::sharedTaskRecords(QvError* error) const
{
    std::lock_guard<std::mutex> guard(fTaskRecordMutex);
    if (fTaskRecordHolds > 0 && fTaskRecord) {
        QvErrorSet(error, 0);
        return fTaskRecord;
    }
    std::shared_ptr<const TaskRecords> shared = ArchivedTaskRecords::read(taskDataPath(), error);
    if (!shared)
        return nullptr;
    if (fTaskRecordHolds > 0)
        fTaskRecord = shared;
    return shared;
}

std::shared_ptr<void> JobArchive::holdTaskRecord(std::shared_ptr<const TaskRecords> written)
{
    std::lock_guard<std::mutex> guard(fTaskRecordMutex);
    if (++fTaskRecordHolds == 1 || !fTaskRecord)
        fTaskRecord = std::move(written);
    return std::shared_ptr<void>(nullptr, [this](void*) {
        std::lock_guard<std::mutex> release(fTaskRecordMutex);
        if (--fTaskRecordHolds == 0)
            fTaskRecord.reset();
    });
}

QvPacketRec* JobArchive::createTemplateArchiveDataPacket(QvError* error) const
{
    return ReadPacket(templateDataPath(), error);
}

QvFrameRec* JobArchive::createMinimalOffloadDataArchiveFrame(QvError* error)
{
    QvError code = 0;
    const QvPlistValue dictionary = jobRecord(&code);
    if (code != 0) {
        QvErrorSet(error, code);
        return nullptr;
    }
    QvFrameRec* frame = QvFrameCreate(6, &code);
    if (frame == nullptr) {
        QvErrorSet(error, code);
        return nullptr;
    }
    static const char* const kCopied[][2] = {
        {"kJobFrameType", "kJobIDKey"},
        {"kJobTimeStampFrameType", "kJobEndDateKey"},
        {"kUUIDFrameType", "kUUIDKey"},
        {"kStatusCodeFrameType", "kStatusCodeKey"},
        {"kChecksumsAndReportsFrameType", "kReportFormatKey"},
    };
    // While its job (in this program or another) still writes the reports, the record cannot say yet.
    const bool proofMissing = ProofMissing(dictionary) && !heldForReports();
    // A job that passed stays passed, with the warning its row gave; only a job whose report phase
    // never ended, or that failed, lists as failed.
    const std::string proofWarning = proofMissing ? PassedWithWarning(dictionary) : std::string();
    const bool listedFailed = proofMissing && proofWarning.empty();
    std::string warning = listedFailed ? std::string() : proofWarning;
    if (!listedFailed)
        if (const std::string readBack = ReadBackWarning(dictionary); !readBack.empty())
            warning += (warning.empty() ? "" : "\n") + readBack;
    code = QvFrameSetKey(frame, jobUUID().c_str());
    for (const auto& path : kCopied) {
        if (code != 0)
            break;
        const QvPlistValue stored = QvPacketDictionaryGetPayloadDictionary(dictionary, path[0], path[1], &code);
        if (code != 0)
            break;
        QvPayloadRec* payload = QvPayloadCreate(stored, &code);
        if (payload == nullptr)
            break;
        if (std::string_view(path[1]) == "kStatusCodeKey") {
            // A failed job's record is written while it archives after its error (14): it lists as
            // failed whatever its reports, also once they were made again.
            if (listedFailed || StoredStatus(stored) == kQvStoredStatusFailedArchiving)
                code = QvPayloadSetIntegerData(payload, kQvRowStatusFailed);
            else if (!warning.empty())
                code = QvPayloadSetDescription(payload, warning.c_str());
        }
        // The row's format says what Make Reports Again makes: for a job without a report of its
        // own whose lists are missing, those.
        if (code == 0 && proofMissing && std::string_view(path[1]) == "kReportFormatKey" && !OwnReport(dictionary) &&
            ListsOn(dictionary))
            code = QvPayloadSetIntegerData(payload, kQvReportFormatChecksumList);
        if (code == 0)
            code = QvFrameAppendPayload(frame, payload);
        if (code != 0)
            QvPayloadDestroyPayload(payload);
    }
    if (code == 0) {
        QvPayloadRec* activity = QvPayloadCreate(kQvDataTypeBoolean, &code);
        if (activity != nullptr) {
            code = QvPayloadSetKey(activity, "kJobArchiveReportingActivityPayloadKey");
            if (code == 0)
                code = QvPayloadSetBooleanData(activity, isWorking());
            if (code == 0)
                code = QvFrameAppendPayload(frame, activity);
            if (code != 0)
                QvPayloadDestroyPayload(activity);
        }
    }
    if (code != 0) {
        QvFrameDestroyFrame(frame);
        QvErrorSet(error, code);
        return nullptr;
    }
    QvErrorSet(error, 0);
    return frame;
}

// ---- Reports ----

void JobArchive::setCurrentReporter(Reporter* reporter)
{
    std::lock_guard<std::mutex> guard(fReporterMutex);
    fCurrentReporter = reporter;
    if (reporter != nullptr && fCancelRequested)
        reporter->cancelReport();
}

QvError JobArchive::cancelGeneratingReport()
{
    std::lock_guard<std::mutex> guard(fReporterMutex);
    fCancelRequested = true;
    if (fCurrentReporter != nullptr)
        fCurrentReporter->cancelReport();
    return 0;
}

std::shared_ptr<void> JobArchive::holdForReports()
{
    ++fReportHolds;
    return std::shared_ptr<void>(nullptr, [this](void*) { --fReportHolds; });
}

bool JobArchive::heldForReports() const
{
    if (fReportHolds.load() > 0)
        return true;
    // A job of another program on the same data folder holds the folder itself until its run ends.
    ArchiveFolderLock probe;
    return PathExists(fFolder) && !probe.tryHoldAlone(fFolder);
}

bool JobArchive::beginRemoval()
{
    std::unique_lock<std::mutex> generation(fGenerationMutex, std::try_to_lock);
    if (!generation.owns_lock() || fReportHolds.load() > 0)
        return false;
    fRemoved = true;
    return true;
}

QvError JobArchive::runReporter(QvReportFormat format, const ReportOutputs& outputs, QvProgressor** progressSlot,
                                QvReportOutcome* outcome)
{
    QvError code = 0;
    ReporterOwner reporter(Reporter::createReporter(format, this, &code));
    if (!reporter || code != 0) {
        if (code != 0)
            DescribeFailure(outcome, "kReportNotMadePrompt", {QvReportDisplayName(format), QvPromptErrorText(code)});
        return code;
    }
    if (outputs.chosenFolder != nullptr)
        QvLog("Generating report for job: %s", fJobID.c_str());

    std::unique_ptr<QvProgressor> progressor;
    if (progressSlot != nullptr) {
        progressor = std::make_unique<QvProgressor>(reporter->itemsToWrite());
        QvProgressor* counter = progressor.get();
        *progressSlot = counter;
        reporter->setProgressBlock([counter](unsigned long long count) { counter->addCompletedEvents(count); });
        progressor->startTimer();
    }
    setCurrentReporter(reporter.get());
    const bool eachDestination = outputs.destinations != nullptr && reporter->describesEachDestination();
    // Each destination gets the list of the copies on it; the archive keeps the list of every copy.
    QvError sent = eachDestination ? sendOutPerDestination(*reporter, outputs, format, outcome) : 0;
    reporter->setDestinationScope("");
    reporter->generateReport();
    setCurrentReporter(nullptr);
    if (progressor)
        progressor->stopTimer();
    code = reporter->reportError();

    if (outputs.chosenFolder != nullptr) {
        if (code == 0)
            QvLog("Successfully created report from job archive: %s", fJobID.c_str());
        else
            QvLog("An error occurred while generating report from job archive: %s", fJobID.c_str());
    }
    if (code != 0)
        DescribeFailure(outcome, "kReportNotMadePrompt", {QvReportDisplayName(format), QvPromptErrorText(code)});
    if (code == 0 && !eachDestination) {
        if (outputs.chosenFolder != nullptr) {
            reporter->addJobReportsFolder(outputs.chosenFolder);
        } else if (outputs.folder != nullptr) {
            reporter->Reporter::addOutputPath(outputs.folder);
        } else if (outputs.destinations != nullptr) {
            for (const std::string& path : *outputs.destinations)
                if (!outputs.inPlace || outputs.inPlace(path))
                    reporter->addOutputPath(path.c_str());
        }
        sent = reporter->sendOutReport();
        TakeCopyOut(outcome, *reporter);
        if (sent != 0)
            DescribeFailure(outcome, "kReportNotCopiedPrompt",
                            {QvReportDisplayName(format), reporter->failedOutputPath(), QvPromptErrorText(sent)});
    }
    if (progressSlot != nullptr)
        *progressSlot = nullptr;
    return code != 0 ? code : sent;
}

QvError JobArchive::sendOutPerDestination(Reporter& reporter, const ReportOutputs& outputs, QvReportFormat format,
                                          QvReportOutcome* outcome)
{
    QvError first = 0;
    const std::vector<std::string>& destinations = *outputs.destinations;
    for (size_t index = 0; index < destinations.size(); ++index) {
        const std::string& destination = destinations[index];
        if (outputs.inPlace && !outputs.inPlace(destination))
            continue; // its drive left: nothing more is written there
        reporter.setDestinationScope(destination);
        reporter.generateReport();
        const QvError made = reporter.reportError();
        if (made != 0) {
            DescribeFailure(outcome, "kReportNotMadePrompt", {QvReportDisplayName(format), QvPromptErrorText(made)});
            return made;
        }
        reporter.clearOutputPaths();
        if (outputs.destinationStandIns != nullptr)
            reporter.Reporter::addOutputPath(outputs.destinationStandIns->at(index).c_str());
        else
            reporter.addOutputPath(destination.c_str());
        // A drive that refuses its list does not keep the next drive from getting its own.
        const QvError code = reporter.sendOutReport();
        TakeCopyOut(outcome, reporter);
        if (code != 0 && first == 0) {
            first = code;
            DescribeFailure(outcome, "kReportNotCopiedPrompt",
                            {QvReportDisplayName(format), reporter.failedOutputPath(), QvPromptErrorText(code)});
        }
    }
    reporter.clearOutputPaths();
    return first;
}

QvError JobArchive::generateReport(QvReportFormat format, const std::vector<std::string>& outputPaths,
                                   QvProgressor** progressSlot, const std::function<bool()>& cancelled,
                                   QvReportOutcome* outcome,
                                   const std::function<bool(const std::string&)>& outputInPlace)
{
    std::lock_guard<std::mutex> generation(fGenerationMutex);
    if (fRemoved)
        return kQvArchiveNoFolder;
    {
        // A cancel left from an earlier generation is not for this one. One that lands from here
        // on sets the flag again; one that landed before is the caller's, asked just below.
        std::lock_guard<std::mutex> guard(fReporterMutex);
        fCancelRequested = false;
    }
    if (cancelled && cancelled())
        return kQvReportCancelled;
    fWorking.set(true);
    QvError code = 0;
    try {
        ReportOutputs outputs;
        outputs.destinations = &outputPaths;
        outputs.inPlace = outputInPlace;
        code = runReporter(format, outputs, progressSlot, outcome);
    } catch (const std::bad_alloc&) {
        code = kQvReportNoMemory;
    }
    fWorking.set(false);
    if (code != 0 && outcome != nullptr && outcome->failure.empty())
        DescribeFailure(outcome, "kReportNotMadePrompt", {QvReportDisplayName(format), QvPromptErrorText(code)});
    return code;
}

QvError JobArchive::generateReportsToPath(const char* folder)
{
    std::lock_guard<std::mutex> generation(fGenerationMutex);
    if (fRemoved)
        return kQvArchiveNoFolder;
    // The generation mutex keeps this program's own reports apart (its job holds the folder until
    // its run ends). Across programs on this data folder, a remake holds the archive's "reports"
    // folder alone from this check until its last report is written, so a second one is refused
    // instead of writing the same report files at the same time; another program's job, or its
    // report being made, holds the archive folder itself, and the report files are its own meanwhile.
    ArchiveFolderLock remaking;
    const std::string reportsFolder = fFolder + "/reports";
    if (::mkdir(reportsFolder.c_str(), 0755) != 0 && errno != EEXIST)
        QvLog("The reports folder '%s' of job %s cannot be made (%s)", reportsFolder.c_str(), fJobID.c_str(),
              std::strerror(errno));
    const bool remadeElsewhere = !remaking.tryHoldAlone(reportsFolder) && remaking.heldByAnother();
    // Only the remake that holds the reports folder probes the archive folder: a refused one's probe
    // holds it alone for a moment, and the other would take that for another program's job.
    const bool held = !remadeElsewhere && heldForReports();
    if (remadeElsewhere || (fReportHolds.load() == 0 && !ArchiveFolderLock::heldHere(fFolder) && held)) {
        QvLog("The reports of job %s are not made again into '%s': another Mavrel on this data folder is "
              "still making them",
              fJobID.c_str(), folder != nullptr ? folder : "");
        return kQvArchiveHeldElsewhere;
    }
    if (!remaking.held())
        QvLog("The reports folder '%s' of job %s cannot be locked: its reports are made again without keeping "
              "another program's remake away",
              reportsFolder.c_str(), fJobID.c_str());
    // Held shared to the end, so no other program's trim removes the archive between two reports.
    ArchiveFolderLock whole;
    whole.holdShared(fFolder);
    {
        std::lock_guard<std::mutex> guard(fReporterMutex);
        fCancelRequested = false;
    }
    fWorking.set(true);
    QvError code = 0;
    try {
        const bool enough = Reporter::canExportToPath(folder, &code);
        if (code == 0 && !enough) {
            code = kQvReportNotEnoughSpace;
            // Only this archive's generation mutex is held: the main thread never takes it. The
            // alert names the job: it may follow other jobs' alerts.
            Alert(kQvAlertReportFolderSpace, QvLocalizedPrompt("kJobAlertPrompt", {fJobID, SpacePrompt()}).c_str(),
                  code);
        } else if (code == 0) {
            TemplateHandler* handler = TemplateHandler::shared();
            std::unique_ptr<QvTemplateRec> record(
                handler != nullptr ? handler->templateRec(templateDataPath().c_str(), &code) : nullptr);
            QvError recordCode = 0;
            // While its job (here or in another program) still writes the reports, they are its own.
            const bool proofMissing =
                code == 0 && record && ProofMissing(jobRecord(&recordCode)) && recordCode == 0 && !held;
            if (handler == nullptr) {
                code = kQvArchiveNoTemplateHandler;
            } else if (proofMissing) {
                code = remakeProof(folder, *record);
            } else if (record && code == 0 && record->reportFormat != kQvReportFormatNone) {
                ReportOutputs outputs;
                outputs.chosenFolder = folder;
                code = runReporter(record->reportFormat, outputs, nullptr);
            } else if (!record && code == 0) {
                code = kQvReportNoTemplate;
            }
        }
    } catch (const std::bad_alloc&) {
        code = kQvReportNoMemory;
    }
    fWorking.set(false);
    return code;
}

// ---- Proof made again ----

QvError JobArchive::remakeProof(const char* folder, const QvTemplateRec& record)
{
    QvLog("Making every report of job %s again into '%s': its drives lack some of their proof", fJobID.c_str(), folder);
    // Task.plist is read once for all the reports, not once per report.
    const std::shared_ptr<void> taskRecord = holdTaskRecord();
    QvError code = 0;
    const QvPacketOwner job(createOffloadArchiveDataPacket(&code));
    std::vector<std::string> destinations;
    if (job)
        code = CopyPathsFromFrameToPathArray(QvPacketGetFrameForKey(job.get(), "kDestinationFrameType", nullptr),
                                             &destinations);
    const std::vector<QvReportFormat> formats = Reporter::jobReportFormats(record);
    const std::string reports =
        code == 0 && !formats.empty() ? Reporter::createJobReportsFolder(folder, fJobID, &code) : std::string();

    // Each destination's lists go into a folder of their own, named after its offload folder.
    std::vector<std::string> standIns;
    const bool lists = record.checksumStorageOption != 0 || record.generateMHLReport;
    for (size_t index = 0; code == 0 && lists && index < destinations.size(); ++index) {
        const std::string offload = QvStoredJobPathBytes(job.get(), "kOffloadPathsFrameType", index);
        const std::string name(QvPathLastComponent(offload.empty() ? destinations[index] : offload));
        const std::string wanted = reports + "/" + QvSafeFileNameComponent(name);
        char* available = EvaluatePath(wanted.c_str(), &code, false, kQvFileSystemTypeDirectory);
        if (available == nullptr || !CreateDirectory(available, true, &code)) {
            QvLog("The folder '%s' cannot be made (%d)", wanted.c_str(), code);
            code = kQvReportFolderNotMade;
        } else {
            standIns.emplace_back(available);
            QvLog("The checksum list and MHL of the destination '%s' are made again into '%s'",
                  destinations[index].c_str(), available);
        }
        std::free(available);
    }
    // The names of the folders just made live in the reports folder.
    if (code == 0 && !standIns.empty()) {
        if (const int failed = QvSyncFolder(reports); failed != 0) {
            QvLog("The folder '%s' could not be synced: %s", reports.c_str(), std::strerror(failed));
            code = kQvReportSyncFailed;
        }
    }

    for (const QvReportFormat format : formats) {
        if (code != 0)
            break;
        ReportOutputs outputs;
        if (format == kQvReportFormatChecksumList || format == kQvReportFormatMHL) {
            outputs.destinations = &destinations;
            outputs.destinationStandIns = &standIns;
        } else {
            outputs.folder = reports.c_str();
        }
        code = runReporter(format, outputs, nullptr);
    }
    if (code == 0)
        code = recordProofMade();
    // A full drive keeps no empty folders of a remake that did not reach it.
    if (code != 0) {
        for (const std::string& standIn : standIns)
            Reporter::removeEmptyReportsFolder(standIn);
        if (!reports.empty())
            Reporter::removeEmptyReportsFolder(reports);
    }
    if (code == 0)
        QvLog("Successfully created report from job archive: %s", fJobID.c_str());
    else
        QvLog("An error occurred while generating report from job archive: %s (%s)", fJobID.c_str(),
              QvErrorCodeText(code).c_str());
    return code;
}

QvError JobArchive::recordProofMade()
{
    QvError code = 0;
    const QvPacketOwner job(createOffloadArchiveDataPacket(&code));
    if (job)
        code = QvSetReportPhaseFrame(job.get(), true, 0);
    QvPlistValue dictionary;
    if (code == 0)
        dictionary = QvPacketCreateCFDictionaryRef(job.get(), &code);
    if (code == 0) {
        PlistHandler writer;
        code = writer.setInfo(offloadDataPath().c_str(), dictionary);
    }
    if (code != 0)
        QvLog("The end of the report phase cannot be recorded in '%s' (%s): the archive still shows its job as failed",
              offloadDataPath().c_str(), QvErrorCodeText(code).c_str());
    return code;
}
