// A job's archive and its reports: the records written into its archive folder, then the reports
// made from them and copied to the destinations.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvFileSystem.h"
#include "jobcenter/archive/ArchivedOutcome.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/QvProgressor.h"
#include "jobcenter/jobs/JobCenter.h"

#include <new>

// ---- Archive and reports ----

QvError Job::cleanUpFailed(QvError code, std::string description)
{
    if (code == kQvNoError)
        return code;
    std::lock_guard<std::mutex> guard(fCleanUpTextMutex);
    fCleanUpErrorText = std::move(description);
    return code;
}

std::string Job::cleanUpErrorDescription() const
{
    const QvError code = cleanUpError();
    if (code == kQvNoError)
        return {};
    {
        std::lock_guard<std::mutex> guard(fCleanUpTextMutex);
        if (!fCleanUpErrorText.empty())
            return fCleanUpErrorText;
    }
    return QvLocalizedPrompt("kCleanUpFailedPrompt", {QvPromptErrorText(code)});
}

QvError Job::archivePacketRefWithName(const QvPlistValue& dictionary, const char* name)
{
    return archiveFileWithName(
        name, [&](PlistHandler& handler, const char* path) { return handler.setInfo(path, dictionary); });
}

QvError Job::archiveTaskRecords(const TaskRecords& records)
{
    // One task frame at a time: made, written and freed, never all of them held at once.
    QvError frameError = kQvNoError;
    const QvError code = archiveFileWithName("Task.plist", [&](PlistHandler& handler, const char* path) {
        return handler.writeFrames(path, records.count(), [&](uint32_t index, QvFrameOwner& made, QvError* error) {
            QvError code = kQvNoError;
            QvFrameRec* frame = records.frameAt(index, made, &code);
            if (frame != nullptr)
                addProgressEvents(1);
            else
                frameError = code != kQvNoError ? code : kQvJobNoMemory;
            QvErrorSet(error, frameError);
            return frame;
        });
    });
    // A task whose record cannot be made fails with its own code, as the record's.
    return frameError != kQvNoError ? frameError : code;
}

QvError Job::archiveFileWithName(const char* name, const std::function<QvError(PlistHandler&, const char*)>& write)
{
    QvError code = kQvNoError;
    const std::string folder = archiveFolderPath(&code);
    if (code != kQvNoError)
        return code;
    const std::string path = folder + "/" + name;
    if (IsDirectory(path))
        return kQvJobArchiveFileNotMade;
    PlistHandler handler;
    code = write(handler, path.c_str());
    return code != kQvNoError && !IsFile(path.c_str()) ? kQvJobArchiveFileNotMade : code;
}

QvError Job::archive()
{
    QvError code = kQvNoError;
    // Where each file goes, also when the folder cannot be made.
    const std::string folder = archiveFolderLocation(nullptr);
    const auto fileFailed = [&](QvError failure, const char* key, const char* name) {
        return cleanUpFailed(failure, QvLocalizedPrompt(key, {folder + "/" + name, QvPromptErrorText(failure)}));
    };

    // The archive keeps the full record, also for a job cancelled meanwhile.
    QvPacketRec* jobPacket = fCenter->getAllJobDataFor(this, true, &code);
    if (jobPacket == nullptr)
        return fileFailed(code != kQvNoError ? code : kQvJobNoMemory, "kJobRecordNotWrittenPrompt", "Job.plist");
    QvPacketDestroyPacket(fArchivedJobPacket);
    fArchivedJobPacket = jobPacket;
    // Until the reports are written, the record says they are not.
    code = QvSetReportPhaseFrame(fArchivedJobPacket, false, kQvNoError);
    if (code != kQvNoError)
        return fileFailed(code, "kJobRecordNotWrittenPrompt", "Job.plist");
    addProgressEvents(1);

    std::shared_ptr<const TaskRecords> taskRecords;
    try {
        taskRecords = this->taskRecords();
    } catch (const std::bad_alloc&) {
        return fileFailed(kQvJobNoMemory, "kTaskListNotWrittenPrompt", "Task.plist");
    }
    addProgressEvents(1);

    const QvPlistValue jobDictionary = QvPacketCreateCFDictionaryRef(fArchivedJobPacket, &code);
    if (code == kQvNoError)
        code = archivePacketRefWithName(jobDictionary, "Job.plist");
    if (code != kQvNoError)
        return fileFailed(code, "kJobRecordNotWrittenPrompt", "Job.plist");
    code = archiveTaskRecords(*taskRecords);
    if (code != kQvNoError)
        return fileFailed(code, "kTaskListNotWrittenPrompt", "Task.plist");
    addProgressEvents(1);

    const QvPlistValue templateDictionary = ConvertTemplateRecToDictionary(fTemplate.get(), &code);
    if (code == kQvNoError)
        code = archivePacketRefWithName(templateDictionary, "Template.plist");
    if (code != kQvNoError)
        return fileFailed(code, "kTemplateNotWrittenPrompt", "Template.plist");
    addProgressEvents(1);

    archiveFolderPath(&code);
    if (code == kQvNoError)
        code = fCenter->recordArchivePath(folder.c_str(), &fArchiveReportHold);
    if (code != kQvNoError)
        return cleanUpFailed(code, QvLocalizedPrompt("kArchiveNotListedPrompt", {folder, QvPromptErrorText(code)}));
    addProgressEvents(1);
    return code;
}

QvError Job::recordReportPhaseEnded(QvError phaseCode)
{
    // A job that passed keeps the words its row says of what its drives lack, for the archive's row.
    std::string warning;
    if (phaseCode != kQvNoError && jobError() == kQvNoError) {
        warning = QvPassedWithoutProofLine(missedReports());
        if (warning.empty())
            warning = cleanUpErrorDescription();
    }
    QvError code = QvSetEndedReportPhaseFrame(fArchivedJobPacket, phaseCode, warning);
    QvPlistValue dictionary;
    if (code == kQvNoError)
        dictionary = QvPacketCreateCFDictionaryRef(fArchivedJobPacket, &code);
    if (code == kQvNoError)
        code = archivePacketRefWithName(dictionary, "Job.plist");
    if (code == kQvNoError)
        return code;
    const std::string path = archiveFolderLocation(nullptr) + "/Job.plist";
    log("The end of the report phase cannot be recorded in '" + path + "' (" + QvErrorCodeText(code) +
        "): the archive shows its job as failed");
    // A failed report stays the failure the user is told of.
    if (phaseCode != kQvNoError)
        return code;
    return cleanUpFailed(code, QvLocalizedPrompt("kJobRecordNotWrittenPrompt", {path, QvPromptErrorText(code)}));
}

QvError Job::generateReports()
{
    std::vector<std::string> outputs;
    outputs.reserve(fDestinations.size());
    for (const PathInfo& destination : fDestinations)
        outputs.push_back(destination.path);
    const std::shared_ptr<JobArchive> archive = fCenter->getJobArchiveWithUUID(fJobUUID.c_str(), nullptr);
    if (!archive)
        return cleanUpFailed(kQvJobArchiveNotListed,
                             QvLocalizedPrompt("kArchiveNotListedPrompt", {archiveFolderLocation(nullptr),
                                                                           QvPromptErrorText(kQvJobArchiveNotListed)}));

    const std::vector<QvReportFormat> formats = Reporter::jobReportFormats(*fTemplate);

    // Every report reads the task records that the archive phase has just written from the tasks,
    // each frame made again as a report reaches it.
    std::shared_ptr<void> taskRecord;
    try {
        taskRecord = archive->holdTaskRecord(taskRecords());
    } catch (const std::bad_alloc&) {
        taskRecord = archive->holdTaskRecord();
    }
    // Each destination is checked right before a report is copied to it.
    std::string vanishedNow;
    const auto inPlace = [&](const std::string& destination) {
        bool newlyVanished = false;
        const bool there = destinationInPlace(destination, &newlyVanished);
        if (newlyVanished && vanishedNow.empty())
            vanishedNow = destination;
        return there;
    };
    // Progress counts whole reports: a report's own counter lives only as long as its generation.
    auto progress = std::make_unique<QvProgressor>(formats.size());
    progress->startTimer();
    replaceProgressor(std::move(progress));
    // A cancel before the first report, or between two, stops the rest.
    if (jobCancelled())
        return kQvJobReportsCancelled;
    QvError first = kQvNoError;
    for (const QvReportFormat format : formats) {
        QvReportOutcome outcome;
        const QvError code = archive->generateReport(
            format, outputs, nullptr, [this] { return jobCancelled(); }, &outcome, inPlace);
        if (jobCancelled())
            return kQvJobReportsCancelled;
        recordReportOutcome(format, code, outcome);
        // A report that one drive refused leaves the others to be written, and the first failure
        // is the job's.
        if (code != kQvNoError && first == kQvNoError)
            first = cleanUpFailed(code, outcome.failure);
        addProgressEvents(1);
    }
    // Gone after the job archived itself: its reports say nothing of it, so the job does.
    if (!vanishedNow.empty() && first == kQvNoError)
        first = cleanUpFailed(kQvJobDestinationVanished,
                              QvLocalizedPrompt("kDestinationVanishedBeforeReportsPrompt", {vanishedNow}));
    return first;
}
