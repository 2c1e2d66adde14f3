// The run of a job, from waiting for its turn to clean-up, with cancel and status.

#include "jobcenter/jobs/Job.h"

#include "jobcenter/common/LocalizedPrompt.h"
#include "jobcenter/engine/CopyEngine.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/QvProgressor.h"
#include "jobcenter/jobs/JobCenter.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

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

void Job::markEnded()
{
    // Under one lock, so a job that ends later never takes an earlier place than one that ended
    // before it within the clock's resolution.
    static std::mutex endings;
    static uint64_t lastSequence = 0;
    std::lock_guard<std::mutex> guard(endings);
    fEndDate.store(currentTime());
    fEndSequence.store(++lastSequence);
}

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
            // Before the first copy: from here on a stop leaves copies under hidden names carrying
            // the job's UUID, which the next start finds by this record.
            recordRun(false);
            if (QvProgressor* progress = progressor())
                progress->startTimer();
            log("Copying");
            setStatusCode(kQvStatusCopying);
            copyResult = copy();
            keepFirst(copyResult);
        }
        bool verified = false;
        if ((!fSettings->cancelJobOnError || copyResult == kQvNoError) && !jobCancelled()) {
            // What a stop leaves from here on is whole copies.
            if (everyCopyWrittenWhole())
                recordRun(true);
            log("Verifying");
            setStatusCode(kQvStatusVerifying);
            keepFirst(verifyForType(kQvVerifyDestinations));
            fVerifiedAtDestinations = fBytesVerified.get();
            verified = true;
            for (const std::string& words : readBackWarnings())
                if (!words.empty())
                    log(words);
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
    markEnded();
    // The copies' times a drive cannot hold, once per drive (its reports say it too).
    for (size_t index = 0; index < fDestinations.size(); ++index)
        if (const std::string text = copyTimeChecks().outOfRangeText(index, true); !text.empty())
            log("The destination '" + QvLogPath(fDestinations[index].path) + "': " + text);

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
    // reports or archive never passes for a plain success. A job that failed because its sources
    // changed says so in the words of its page, naming the file where one file did it. Every alert
    // names the job: several jobs' alerts are shown one after another.
    // The alert itself comes last, once the job has ended in every other respect.
    const QvError cleanUpCode = cleanUpError();
    std::optional<std::pair<QvAlertType, std::string>> endAlert;
    if (cleanUpCode != kQvNoError) {
        const bool cancelledReports = jobCancelled() && cleanUpCode == kQvJobReportsCancelled;
        const std::string passed = passedJobWarning();
        const std::string description = !passed.empty() ? passed : cleanUpErrorDescription();
        if (jobCode == kQvNoError && !cancelledReports)
            endAlert.emplace(kQvAlertCleanUpFailed, QvLocalizedPrompt("kJobAlertPrompt", {fJobID, description}));
        log("Clean up error: " + std::to_string(cleanUpCode) + " (" + description + ")");
    }
    if (const std::optional<QvAlertType> type = sourceChangeAlertType())
        endAlert.emplace(*type, QvLocalizedPrompt("kJobFailedAlertPrompt", {fJobID, failureDescription()}));

    // A cancelled job logs what it leaves behind on the destinations.
    if (jobCancelled()) {
        recordWhatTheJobLeaves(true);
        log("Job Cancelled");
    }

    // Planned traffic that did not happen no longer counts against the volumes.
    withdrawPlannedBytes();

    // The run has ended and told what it leaves: no start takes it for a job that stopped.
    endRunRecord();

    // 12 to 14.
    externallyNotifyStatus();
    if (holdsTurn)
        fCenter->jobQueueUnlock(*this);
    fCenter->jobHasEnded();
    releaseArchiveFolder();
    // Only now: however long the alert stays open, the next job has its turn and this one's end is
    // logged, announced and archived.
    if (endAlert)
        Alert(endAlert->first, endAlert->second.c_str(),
              endAlert->first == kQvAlertCleanUpFailed ? cleanUpCode : jobCode);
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
