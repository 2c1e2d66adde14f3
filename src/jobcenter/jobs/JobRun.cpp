// The run of a job, from waiting for its turn to clean-up, with cancel and status.

#include "jobcenter/jobs/Job.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/ArchivedOutcome.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/common/FailureTexts.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/config/PlistHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CopyEngine.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/JobTaskPath.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "jobcenter/engine/QvProgressor.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

namespace {

constexpr QvAlertType kQvAlertCleanUpFailed = 10;

// This thread holds the job center's run turn: its job sets up its folders and tasks.
thread_local bool tHoldsRunTurn = false;

bool Inactive(QvStatus status)
{
    return status == kQvStatusFinished || status == kQvStatusErrored || status == kQvStatusCancelled;
}

// The job thread's entry: the job's run (the thread holds the job, so it is never freed under it).
void RunMainQueue(const JobRef& job)
{
    if (job)
        job->run();
}

std::string ErrorLine(const char* head, QvError code)
{
    return std::string(head) + ": " + QvErrorCodeText(code);
}

} // namespace

// ---- Status and cancel ----

bool Job::isActive() const
{
    return !Inactive(statusCode());
}

void Job::setStatusCode(QvStatus status)
{
    // One compare-and-set: a cancel that lands meanwhile is never overwritten.
    QvStatus current = fStatus.load();
    bool stored = false;
    while (current != kQvStatusCancelled) {
        if (fStatus.compare_exchange_weak(current, status)) {
            stored = true;
            break;
        }
    }
    if (fCenter == nullptr)
        return;
    fCenter->sortJobArray();
    if (stored)
        fCenter->jobStatusChanged(weak_from_this().lock(), status);
}

void Job::cancelJob()
{
    QvStatus current = fStatus.load();
    do {
        // An ended job stays as it ended.
        if (Inactive(current))
            return;
    } while (!fStatus.compare_exchange_weak(current, kQvStatusCancelled));
    if (fCenter == nullptr)
        return;
    // A job waiting for its turn leaves the queue at once.
    fCenter->jobQueueWake();
    if (current == kQvStatusReports) {
        const std::shared_ptr<JobArchive> archive = fCenter->getJobArchiveWithUUID(fJobUUID.c_str(), nullptr);
        if (archive)
            archive->cancelGeneratingReport();
    }
    fCenter->jobStatusChanged(weak_from_this().lock(), kQvStatusCancelled);
}

// ---- Thread ----

QvError Job::start(JobCenter* center)
{
    if (fDestinations.empty())
        return kQvJobStartNoDestinations;
    if (fSources.empty())
        return kQvJobStartNoSources;
    fCenter = center;
    const bool oneAtATime = !fSettings->jobExecutionType;
    if (oneAtATime)
        fCenter->jobQueueReserve(*this);
    std::lock_guard<std::mutex> guard(fJoinMutex);
    QvError code = kQvNoError;
    try {
        JobRef self = shared_from_this();
        fThreadRunning.store(true);
        fThread = std::thread(RunMainQueue, std::move(self));
    } catch (const std::system_error&) {
        code = kQvJobThreadNotStarted;
    } catch (const std::bad_weak_ptr&) {
        code = kQvJobThreadNotStarted;
    } catch (const std::bad_alloc&) {
        code = kQvJobNoMemory;
    }
    if (code != kQvNoError) {
        fThreadRunning.store(false);
        if (oneAtATime)
            fCenter->jobQueueWithdraw(*this);
    }
    return code;
}

void Job::join()
{
    std::lock_guard<std::mutex> guard(fJoinMutex);
    if (fThread.joinable() && fThread.get_id() != std::this_thread::get_id())
        fThread.join();
}

// ---- The run ----

void Job::run()
{
    const QvJobThreadScope jobThread; // no alert raised here waits for the user
    const auto keepFirst = [this](QvError code) {
        QvError none = kQvNoError;
        if (code != kQvNoError && fJobError.compare_exchange_strong(none, code))
            fJobErrorStatus.store(statusCode());
    };

    // A clean-up error of an earlier run is forgotten; the machine stays awake while a job runs.
    fCleanUpError.store(kQvNoError);
    fCenter->jobHasStarted();

    // One job at a time: wait for the turn, unless cancelled meanwhile.
    const bool oneAtATime = !fSettings->jobExecutionType;
    bool holdsTurn = false;
    if (oneAtATime) {
        log("Waiting for turn");
        setStatusCode(kQvStatusWaiting);
        holdsTurn = fCenter->jobQueueLock(*this);
    }

    // Where each destination lies now: a drive that leaves under the job receives nothing more.
    // A job cancelled before its turn never started: it ends cancelled with nothing done.
    fStartDate.store(currentTime());
    if (oneAtATime && !holdsTurn) {
        log("Cancelled while waiting for its turn");
        keepFirst(kQvJobCancelledWhilePreparing);
    } else {
        log("Job started");
        std::vector<std::string> destinations;
        for (const PathInfo& destination : fDestinations)
            destinations.push_back(destination.path);
        std::vector<std::string> sources;
        for (const PathInfo& source : fSources)
            sources.push_back(source.path);
        const PathVolumes::NameOf nameOf = [this](const std::string& path) { return volumeNameOf(path); };
        fDestinationVolumes.record(destinations, true, nameOf);
        fSourceVolumes.record(sources, false, nameOf);
    }

    // The sources are swept; the job keeps the swept list.
    if (jobError() == kQvNoError && !jobCancelled()) {
        setStatusCode(kQvStatusPreparing);
        keepFirst(sweepAllSourcePaths(nullptr));
    }

    // The offload folders, the tasks and the destination folders; two jobs never set up at once.
    fCenter->jobRunLock();
    tHoldsRunTurn = true;
    if (jobError() == kQvNoError && !jobCancelled()) {
        QvError code = setOffloadDestinations();
        if (code == kQvNoError && !jobCancelled())
            code = createTasks();
        if (code == kQvNoError && !jobCancelled())
            code = createAllDestinationDirectories();
        keepFirst(code);
    }
    tHoldsRunTurn = false;
    fCenter->jobRunUnlock();

    // Copy, verify and the source checks. The figures count what the engine does: each source byte
    // is read once for all drives, then written and verified once per drive, and the source check
    // reads it once more; a folder moves no bytes. So a job that passes ends with every done
    // figure equal to its planned one, and the progress with its total.
    if (jobError() == kQvNoError && !jobCancelled()) {
        unsigned long long source = 0;
        {
            std::lock_guard<std::mutex> guard(fTaskListMutex);
            for (JobTask* task : fTasks)
                if (dynamic_cast<JobTaskFile*>(task) != nullptr)
                    source += task->source()->fSize.load();
        }
        const unsigned long long copies = static_cast<unsigned long long>(offloadPaths().size()) * source;
        fBytesRead.set(0);
        fBytesWritten.set(0);
        fBytesVerified.set(0);
        fBytesToRead.set(source);
        fBytesToWrite.set(copies);
        fBytesToVerify.set(fSettings->sourceIntegrityVerification ? copies + source : copies);
        replaceProgressor(std::make_unique<QvProgressor>(fBytesToWrite.get() + fBytesToVerify.get()));
        launchGenerationThread();

        QvError copyResult = kQvNoError;
        if (!jobCancelled()) {
            if (QvProgressor* progress = progressor())
                progress->startTimer();
            log("Copying");
            setStatusCode(kQvStatusCopying);
            copyResult = copy();
            keepFirst(copyResult);
        }
        bool verified = false;
        if ((!fSettings->cancelJobOnError || copyResult == kQvNoError) && !jobCancelled()) {
            log("Verifying");
            setStatusCode(kQvStatusVerifying);
            keepFirst(verifyForType(kQvVerifyDestinations));
            fVerifiedAtDestinations = fBytesVerified.get();
            verified = true;
        }
        if (fSettings->sourceIntegrityVerification && jobError() == kQvNoError && !jobCancelled()) {
            setStatusCode(kQvStatusSourceIntegrity);
            log("Running Source integrity");
            keepFirst(verifyForType(kQvVerifySourceIntegrity));
        }
        // After a failure too, once copies were verified: a file changed or removed on the card
        // after its copy must not stay "Verified" on its row because another file failed.
        if (fSettings->alertOnSourceChanges && (jobError() == kQvNoError || verified) && !jobCancelled()) {
            log("Checking for source changes");
            setStatusCode(kQvStatusSourceChanges);
            keepFirst(examineSourcesForChanges());
        }
        if (QvProgressor* progress = progressor())
            progress->stopTimer();
    }

    // The clip work, started with the copy, is waited for in every case.
    setStatusCode(kQvStatusMetadata);
    keepFirst(waitForGenerationThreadToFinish());
    fEndDate.store(currentTime());

    // Nothing is written to a destination after the copy without this check. A drive that left
    // is the job's error even after another: it explains every failure on that drive, and the
    // user must learn first that a drive is gone.
    if (!jobCancelled()) {
        const QvError code = checkDestinationsInPlace();
        if (code != kQvNoError) {
            fJobErrorStatus.store(statusCode());
            fJobError.store(code);
        }
        checkSourcesInPlace();
    }

    // A cancelled job is neither archived nor reported.
    if (jobCancelled()) {
        removeClipWorkOfCancelledJob();
        log("Cleaning up job");
        setStatusCode(kQvStatusCleaningUp);
        fCleanUpError.store(cleanUp());
    } else {
        replaceProgressor(std::make_unique<QvProgressor>(static_cast<unsigned long long>(taskArrayCount()) + 5));
        if (QvProgressor* progress = progressor())
            progress->startTimer();
        log("Archiving");
        setStatusCode(jobError() != kQvNoError ? kQvStatusArchivingAfterError : kQvStatusArchiving);
        QvError code = archive();
        if (QvProgressor* progress = progressor())
            progress->stopTimer();
        fCleanUpError.store(code);
        if (code == kQvNoError) {
            log("Exporting reports");
            setStatusCode(kQvStatusReports);
            code = generateReports();
            // Before the archive is released: from then on the archive list reads the record.
            // A cancelled phase stays unended, so the archive shows its drives lack their proof.
            if (code != kQvJobReportsCancelled) {
                const QvError recorded = recordReportPhaseEnded(code);
                if (code == kQvNoError)
                    code = recorded;
            }
            fCleanUpError.store(code);
        }
        // The report phase is over: the archive is the history trim's like any other.
        fArchiveReportHold.reset();
        if (code == kQvNoError) {
            log("Cleaning up job");
            setStatusCode(kQvStatusCleaningUp);
            fCleanUpError.store(cleanUp());
        }
    }
    replaceProgressor(nullptr);

    // The job's end state and its log line. A failed job's page lists what it left, from the moment
    // it shows as failed.
    const QvError jobCode = jobError();
    if (jobCode != kQvNoError && !jobCancelled())
        recordWhatTheJobLeaves(false);
    if (jobCode != kQvNoError) {
        log(ErrorLine("Job Errored", jobCode));
        setStatusCode(kQvStatusErrored);
    } else {
        log("Job finished");
        setStatusCode(kQvStatusFinished);
    }

    // A clean-up failure is alerted unless the job failed already. The user's own cancel during the
    // reports is no failure to alert about. The prompt and the log line name the step and the file,
    // and for a job that passed, which drive lacks which reports and why, so a job without its
    // reports or archive never passes for a plain success.
    // The alert itself comes last, once the job has ended in every other respect.
    const QvError cleanUpCode = cleanUpError();
    std::optional<std::string> cleanUpAlert;
    if (cleanUpCode != kQvNoError) {
        const bool cancelledReports = jobCancelled() && cleanUpCode == kQvJobReportsCancelled;
        const std::string passed = passedJobWarning();
        const std::string description = !passed.empty() ? passed : cleanUpErrorDescription();
        if (jobCode == kQvNoError && !cancelledReports)
            cleanUpAlert = description;
        log("Clean up error: " + std::to_string(cleanUpCode) + " (" + description + ")");
    }

    // A cancelled job logs what it leaves behind on the destinations.
    if (jobCancelled()) {
        recordWhatTheJobLeaves(true);
        log("Job Cancelled");
    }

    // Planned traffic that did not happen no longer counts against the volumes.
    withdrawPlannedBytes();

    // 12 to 14.
    externallyNotifyStatus();
    if (holdsTurn)
        fCenter->jobQueueUnlock(*this);
    fCenter->jobHasEnded();
    releaseArchiveFolder();
    // Only now: however long the alert stays open, the next job has its turn and this one's end is
    // logged, announced and archived.
    if (cleanUpAlert)
        Alert(kQvAlertCleanUpFailed, cleanUpAlert->c_str(), cleanUpCode);
    fThreadRunning.store(false);
}

QvError Job::copy()
{
    return CopyEngine::copy(*this, fTasks);
}

QvError Job::verifyForType(VerifyType type)
{
    return CopyEngine::verifyForType(*this, fTasks, type);
}

void Job::externallyNotifyStatus()
{
    NotifyJobFinishedWith(statusCode(), fJobID.c_str(), fJobUUID.c_str());
}

// ---- Metadata and thumbnails ----

QvError Job::launchGenerationThread()
{
    if (fTemplate->reportFormat == 0)
        return kQvNoError;
    try {
        fGenerationThread = std::thread([this] { fGenerationResult.store(generateMetaDataAndThumbnails()); });
    } catch (const std::system_error&) {
        return kQvJobNoMemory;
    }
    fGenerationLaunched = true;
    return kQvNoError;
}

QvError Job::waitForGenerationThreadToFinish()
{
    if (fTemplate->reportFormat == 0)
        return kQvNoError;
    // A job cancelled before its copy owed no clip work: it ends as cancelled, not as missing it.
    if (!fGenerationLaunched)
        return jobCancelled() ? kQvJobCancelledWhilePreparing : kQvJobGenerationNotLaunched;
    auto progress = std::make_unique<QvProgressor>(fMetadataItemsTotal.get());
    progress->startTimer();
    progress->addCompletedEvents(fMetadataItemsDone.get());
    replaceProgressor(std::move(progress));
    log("Waiting for metadata/thumbnail generation to finish");
    if (fGenerationThread.joinable())
        fGenerationThread.join();
    const QvError result = fGenerationResult.load();
    log(result != kQvNoError ? "Metadata/Thumbnail generation failed" : "Finished metadata/thumbnail generation");
    if (QvProgressor* current = progressor())
        current->stopTimer();
    return result;
}

QvError Job::generateMetaDataAndThumbnails()
{
    QvError code = kQvNoError;
    const std::string metadata = metadataFolder(&code);
    if (code != kQvNoError)
        return code;
    const std::string thumbnails = thumbnailFolder(&code);
    if (code != kQvNoError)
        return code;
    log("Starting metadata/thumbnail generation");
    // The tasks are complete once copying starts: the list is read as it stands.
    std::vector<JobTask*> tasks;
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        tasks.assign(fTasks.begin(), fTasks.end());
    }
    fMetadataItemsTotal.set(tasks.size());
    fMetadataItemsDone.set(0);
    for (JobTask* task : tasks) {
        if (code != kQvNoError || fMetadataItemsDone.get() >= fMetadataItemsTotal.get())
            break;
        // A cancelled job is not archived, so its clip work is of no use: a card of many clips
        // would otherwise hold the cancel for minutes.
        if (jobCancelled())
            break;
        if (task == nullptr)
            code = kQvJobNullTask;
        else if (task->isVideoFile()) {
            JobTask* clip = task->videoFile();
            if (clip == nullptr)
                code = kQvJobNoClipObject;
            else if (clipMakesMetadataAndThumbnails(clip)) {
                const QvError clipCode = clipGenerateMetaDataAndThumbnails(clip, metadata, thumbnails, fTemplate.get());
                // A clip without metadata is still copied and verified.
                if (clipCode != kQvNoError)
                    QvLog("Could not generate metadata/thumbnails for: '%s'", clip->source()->path().c_str());
            }
        }
        fMetadataItemsDone += 1;
        if (statusCode() == kQvStatusMetadata)
            addProgressEvents(1);
    }
    return code;
}

void Job::removeClipWorkOfCancelledJob()
{
    // Only the clip work makes the job's folder before archiving. An empty UUID would name the
    // folder of all archives.
    if (!fGenerationLaunched || fJobUUID.empty() || fJobUUID.find('/') != std::string::npos)
        return;
    QvError code = kQvNoError;
    const std::string folder = archiveFolderLocation(&code);
    if (folder.empty() || !PathExists(folder) || PathExists(folder + "/Job.plist"))
        return;
    code = RecursivelyRemovePath(folder.c_str());
    if (code != kQvNoError)
        log("The clip metadata of the cancelled job cannot be removed from '" + folder + "' (" + std::to_string(code) +
            ")");
}

void Job::recordWhatTheJobLeaves(bool cancelled)
{
    const PathInfoList destinations = offloadPaths();
    if (destinations.empty()) {
        // The job never reached its destinations.
        std::lock_guard<std::mutex> guard(fOutcomeMutex);
        fLeftovers.emplace();
        return;
    }
    struct Leftovers
    {
        std::vector<std::string> wholeCopies;
        std::vector<std::pair<std::string, uint64_t>> unverifiedCopies;
        uint64_t unverifiedBytes = 0;
        std::vector<std::pair<std::string, uint64_t>> temporaryFiles;
        uint64_t temporaryBytes = 0;
        std::vector<std::pair<std::string, uint64_t>> wrongCopies;
        uint64_t wrongBytes = 0;
    };
    std::vector<Leftovers> left(destinations.size());
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        for (JobTask* task : fTasks) {
            // Folders are made whole at once; only file copies are written under temporary names.
            if (dynamic_cast<JobTaskFile*>(task) == nullptr)
                continue;
            const std::vector<JobTaskPath*> copies = task->destinations();
            for (size_t index = 0; index < copies.size() && index < left.size(); ++index) {
                const JobTaskPath* copy = copies[index];
                if (copy == nullptr)
                    continue;
                const std::string temporary = copy->temporaryPath();
                struct stat info = {};
                if (!temporary.empty()) {
                    if (jobtask::StatInItsFolder(fileIO(), temporary, &info) == 0 && S_ISREG(info.st_mode)) {
                        // A copy its verification found wrong, moved off its name, is whole but not
                        // the card's file; one written whole that waits for its verification to take
                        // its name is the card's file, not verified: each told apart from an
                        // unfinished one.
                        const uint64_t size = static_cast<uint64_t>(info.st_size);
                        if (copy->setAside()) {
                            left[index].wrongCopies.emplace_back(temporary, size);
                            left[index].wrongBytes += size;
                        } else if (copy->fAwaitingName.load()) {
                            left[index].unverifiedCopies.emplace_back(temporary, size);
                            left[index].unverifiedBytes += size;
                        } else {
                            left[index].temporaryFiles.emplace_back(temporary, size);
                            left[index].temporaryBytes += size;
                        }
                    }
                } else if (copy->fWrittenWhole.load() && !copy->fVerified.load()) {
                    left[index].wholeCopies.push_back(copy->path());
                }
            }
        }
    }
    // Listed by path, as a person looks for them in the folder.
    for (Leftovers& leftovers : left) {
        std::sort(leftovers.wholeCopies.begin(), leftovers.wholeCopies.end());
        std::sort(leftovers.unverifiedCopies.begin(), leftovers.unverifiedCopies.end());
        std::sort(leftovers.temporaryFiles.begin(), leftovers.temporaryFiles.end());
        std::sort(leftovers.wrongCopies.begin(), leftovers.wrongCopies.end());
    }
    const bool leftSomething = std::any_of(left.begin(), left.end(), [](const Leftovers& leftovers) {
        return !leftovers.wholeCopies.empty() || !leftovers.unverifiedCopies.empty() ||
               !leftovers.temporaryFiles.empty() || !leftovers.wrongCopies.empty();
    });
    for (size_t index = 0; index < left.size() && (cancelled || leftSomething); ++index) {
        const Leftovers& leftovers = left[index];
        log("Left at '" + destinations[index].path + (cancelled ? "' by the cancel" : "' by the failed job") +
            ", nothing deleted: whole copies under their names, not verified: " +
            std::to_string(leftovers.wholeCopies.size()) +
            (leftovers.unverifiedCopies.empty() ? std::string()
                                                : "; whole copies under hidden names, not verified: " +
                                                      std::to_string(leftovers.unverifiedCopies.size()) + " (" +
                                                      std::to_string(leftovers.unverifiedBytes) + " bytes)") +
            "; hidden temporary files of incomplete copies: " + std::to_string(leftovers.temporaryFiles.size()) + " (" +
            std::to_string(leftovers.temporaryBytes) + " bytes)" +
            (leftovers.wrongCopies.empty() ? std::string()
                                           : "; copies that failed verification, moved to hidden names: " +
                                                 std::to_string(leftovers.wrongCopies.size()) + " (" +
                                                 std::to_string(leftovers.wrongBytes) + " bytes)"));
        for (const std::string& copy : leftovers.wholeCopies)
            log("Whole copy, not verified: '" + copy + "'");
        for (const auto& [file, size] : leftovers.unverifiedCopies)
            log("Whole copy under a hidden name, not verified: '" + file + "' (" + std::to_string(size) + " bytes)");
        for (const auto& [file, size] : leftovers.temporaryFiles)
            log("Temporary file of an incomplete copy: '" + file + "' (" + std::to_string(size) + " bytes)");
        for (const auto& [file, size] : leftovers.wrongCopies)
            log("Copy that failed verification, under a hidden name: '" + file + "' (" + std::to_string(size) +
                " bytes)");
    }

    // The same account for the job's page, each hidden file named below its destination folder.
    std::vector<QvLeftovers> told(left.size());
    for (size_t index = 0; index < left.size(); ++index) {
        const std::string& folder = destinations[index].path;
        told[index].volumeName = index < fDestinations.size() ? destinationVolumeName(index) : volumeNameOf(folder);
        told[index].folder = folder;
        told[index].wholeCopies = left[index].wholeCopies.size();
        const auto belowFolder = [&folder](const std::string& file) {
            const bool below = file.size() > folder.size() + 1 && file.compare(0, folder.size(), folder) == 0 &&
                               file[folder.size()] == '/';
            return below ? file.substr(folder.size() + 1) : file;
        };
        for (const auto& [file, size] : left[index].unverifiedCopies)
            told[index].unverifiedCopies.emplace_back(belowFolder(file), size);
        for (const auto& [file, size] : left[index].temporaryFiles)
            told[index].temporaryFiles.emplace_back(belowFolder(file), size);
        for (const auto& [file, size] : left[index].wrongCopies)
            told[index].wrongCopies.emplace_back(belowFolder(file), size);
    }
    std::lock_guard<std::mutex> guard(fOutcomeMutex);
    fLeftovers = std::move(told);
}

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

QvPacketRec* Job::warnDuplicateDestinationFiles(QvPacketRec* conflicts, QvError* error)
{
    if (!tHoldsRunTurn)
        return WarnDuplicatesForJobWithUUID(fJobUUID.c_str(), conflicts, error);
    // The user may take a while: other jobs set up meanwhile and ask their own questions, each
    // beside its own row, instead of waiting unseen behind this one. The names offered stay taken.
    fCenter->jobRunUnlock();
    QvPacketRec* answer = WarnDuplicatesForJobWithUUID(fJobUUID.c_str(), conflicts, error);
    fCenter->jobRunLock();
    return answer;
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

    std::vector<QvReportFormat> formats{static_cast<QvReportFormat>(fTemplate->reportFormat)};
    if (fTemplate->checksumStorageOption != 0)
        formats.push_back(4);
    if (fTemplate->generateMHLReport)
        formats.push_back(5);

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
    QvError first = kQvNoError;
    for (const QvReportFormat format : formats) {
        // A cancel between two reports, or before the first, stops the rest.
        if (jobCancelled())
            return kQvJobReportsCancelled;
        QvReportOutcome outcome;
        const QvError code = archive->generateReport(
            format, outputs, nullptr, [this] { return jobCancelled(); }, &outcome, inPlace);
        if (jobCancelled())
            return kQvJobReportsCancelled;
        recordReportOutcome(format, code, outcome);
        // A report that one drive refused leaves the proof of the others to be written: the
        // checksum list and the MHL still follow, and the first failure is the job's.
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

// ---- Destinations after the copy ----

QvError Job::checkDestinationsInPlace()
{
    QvError code = kQvNoError;
    for (const PathInfo& destination : fDestinations)
        if (!destinationInPlace(destination.path))
            code = kQvJobDestinationVanished;
    return code;
}

bool Job::destinationInPlace(const std::string& destination, bool* newlyVanished)
{
    // One lock over the look-up and the record, so engine workers asking at once log a drive once.
    std::lock_guard<std::mutex> guard(fVanishedMutex);
    for (const PathInfo& vanished : fVanishedDestinations)
        if (vanished.path == destination)
            return false;
    if (fDestinationVolumes.inPlace(destination))
        return true;
    // Missing when the job started: nothing of this job went there, and nothing will.
    if (!fDestinationVolumes.wasPresent(destination))
        return false;
    log("The destination '" + destination +
        "' no longer lies on the drive it was on when the job started (it was unmounted or replaced): nothing "
        "more is written to it");
    fVanishedDestinations.push_back({destination, kDefaultFileSystemKey});
    if (newlyVanished != nullptr)
        *newlyVanished = true;
    return false;
}

bool Job::destinationFolderInPlace(const std::string& folder)
{
    // The innermost destination holding the folder answers for it.
    const PathInfo* holder = QvInnermostPathInfoHolding(fDestinations, folder);
    return holder == nullptr || destinationInPlace(holder->path);
}

// ---- Clean-up ----

QvError Job::cleanUp()
{
    if (fSettings->autoEjectCards) {
        const QvError code = unmountExternalVolumes();
        if (code != kQvNoError)
            return code;
    }
    const QvError code = fCenter->checkArchiveCount();
    if (code != kQvNoError)
        cleanUpFailed(code, QvLocalizedPrompt("kArchiveHistoryNotTrimmedPrompt", {QvPromptErrorText(code)}));
    return code;
}

QvError Job::unmountExternalVolumes()
{
    if (fMonitor == nullptr)
        return kQvJobNoVolumeMonitor;
    fCenter->autoEjectLock();
    QvError result = kQvNoError;
    for (const PathInfo& source : fSources) {
        if (source.path.empty()) {
            result = kQvJobNullSourcePath;
            break;
        }
        QvError code = kQvNoError;
        if (!fMonitor->okayToUnmountVolumeAtPath(source.path, &code)) {
            if (code != kQvNoError) {
                result = code;
                break;
            }
            continue;
        }
        const std::string volume = fMonitor->volumePathForSomePath(source.path, &code);
        if (volume.empty())
            continue;
        // Another job still reading from the volume, or writing to it, keeps it mounted.
        if (fCenter->isPathCurrentlyBeingUsed(volume, this, &code))
            continue;
        code = fMonitor->unmountVolumeItemAtPath(source.path, true);
        if (code != kQvNoError) {
            result =
                cleanUpFailed(code, QvLocalizedPrompt("kSourceNotEjectedPrompt", {volume, QvPromptErrorText(code)}));
            break;
        }
        if (!IsAnOnGoingJobDisplaying())
            RemovePathFromFileSystemStacks(source.path.c_str());
    }
    fCenter->autoEjectUnlock();
    return result;
}

void Job::withdrawPlannedBytes()
{
    if (fMonitor == nullptr)
        return;
    // What each planned source gave to its tasks' reads.
    std::vector<unsigned long long> read(fPlannedReads.size(), 0);
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        for (JobTask* task : fTasks) {
            const std::string path = task->source()->path();
            for (size_t index = 0; index < fPlannedReads.size(); ++index) {
                QvError code = kQvNoError;
                if (CFURLIsWithinURL(fPlannedReads[index].path, path, &code)) {
                    read[index] += task->fBytesRead.get();
                    break;
                }
            }
        }
    }
    for (size_t index = 0; index < fPlannedReads.size(); ++index) {
        const PlannedBytes& planned = fPlannedReads[index];
        fMonitor->withdrawBytesToReadForSomePath(planned.bytes - std::min(planned.bytes, read[index]), planned.path);
    }

    // Every destination gets an equal share of each pass.
    const unsigned long long destinations = std::max<size_t>(offloadPaths().size(), 1);
    const unsigned long long written = fBytesWritten.get() / destinations;
    const unsigned long long verified = fVerifiedAtDestinations / destinations;
    for (const PlannedBytes& planned : fPlannedWrites)
        fMonitor->withdrawBytesToWriteAndVerifyForSomePath(planned.bytes - std::min(planned.bytes, written),
                                                           planned.bytes - std::min(planned.bytes, verified),
                                                           planned.path);
}
