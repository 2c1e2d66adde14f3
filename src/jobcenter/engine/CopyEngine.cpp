// The copy and verify runs of a job on worker threads.

#include "jobcenter/engine/CopyEngine.h"

#include "foundation/QvBusStop.h"
#include "foundation/QvStageGate.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/CopyFolderTimes.h"
#include "jobcenter/engine/CopySyncBatches.h"
#include "jobcenter/engine/DescriptorPlan.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/QvFanOut.h"
#include "jobcenter/engine/QvProgressor.h"
#include "jobcenter/engine/VerifiedCopyNames.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "platform/FileIO.h"
#include "platform/OpenFileLimit.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr int kQvCopyWorkers = kQvCopyWorkerCount + kQvSmallFileCopyWorkerCount;
constexpr int kQvVerifyWorkers = kQvVerifyWorkerCount + kQvSmallFileVerifyWorkerCount;

constexpr const char* kCreationDateLine =
    "Keeping original creation dates is not supported on this system; modification dates are kept when that "
    "setting is on";

// What the copy workers share.
struct CopyRun
{
    JobEngineContext& context;
    QvArray<JobTask*>& tasks;
    std::mutex errorMutex;
    std::mutex enumerationMutex;
    QvError sharedError = kQvNoError;
    QvBusStop stop;
    bool cancelOnError = false;

    CopyRun(JobEngineContext& runContext, QvArray<JobTask*>& runTasks, QvError* error)
        : context(runContext), tasks(runTasks), stop(kQvCopyWorkers, error)
    {
    }
};

void AccountCopyPass(JobEngineContext& context, JobTask* task, const QvCopyToolSetRecV2& record)
{
    if (record.fBytesRead > 0) {
        context.addBytesRead(record.fBytesRead);
        if (VolumeItem* volume = task->source()->fVolume.load())
            volume->addBytesRead(record.fBytesRead);
    }
    if (record.fBytesWritten > 0) {
        context.addBytesWritten(record.fBytesWritten);
        CopyEngine::RecordWrittenBytesForDestinations(task, record.fBytesWritten);
        if (QvProgressor* progressor = context.progressor())
            progressor->addCompletedEvents(record.fBytesWritten);
    }
}

// The most destinations of any task.
size_t MostDestinations(QvArray<JobTask*>& tasks)
{
    size_t most = 0;
    for (JobTask* task : tasks)
        if (task != nullptr)
            most = std::max(most, task->destinationCount());
    return most;
}

// With cancel-on-error, a task's error ends the run. False when the run is to end.
bool NoteTaskError(CopyRun& run, JobTask* task)
{
    const QvError error = task->fTaskError.get();
    if (!run.cancelOnError || error == kQvNoError)
        return true;
    std::lock_guard<std::mutex> guard(run.errorMutex);
    if (run.sharedError == kQvNoError)
        run.sharedError = error;
    return false;
}

// Leaves the task. The last worker out names the finished copies, which can fail only then (or,
// for copies synced in batches, once their batch is synced): with cancel-on-error that failure ends
// the run like any other. False when the run is to end.
bool LeaveTask(CopyRun& run, JobTask* task, QvCopyToolSetRecV2& record)
{
    task->cleanUpCopy(&record);
    return NoteTaskError(run, task);
}

void copyThread(CopyRun& run, QvCopyToolSetRecV2& record)
{
    // The chunk buffer is not cleared: a worker that moves small files touches only what it reads.
    run.stop.wait(nullptr);

    // Each task has its own ring of stage gates: the workers on one large file hand its chunks on
    // in order, while workers on different files never wait for one another.
    //
    // A pass ends in the done stage and the next one leaves it on entering the read stage. A worker
    // that switches tasks leaves it at once instead: cleaning up one file and setting up the next
    // takes longer than moving a chunk, and the other workers' chunks of the file could not leave
    // the write stage meanwhile. A worker enters a ring at the read stage without taking the done
    // stage (only a worker leaving the write stage takes it), so the read holder's release of the
    // done stage still always follows the done holder's take and the ring cannot lock up.
    bool holdsDone = false;
    QvArray<JobTask*>::QvArrayNode* cursor = nullptr;
    JobTask* task = nullptr;
    bool needTask = true;
    for (;;) {
        QvError error;
        {
            std::lock_guard<std::mutex> guard(run.errorMutex);
            error = run.sharedError;
        }
        if (error != kQvNoError)
            break;
        if (needTask) {
            if (holdsDone) {
                task->fCopyGates[3].release();
                holdsDone = false;
            }
            // A task guards its own clean-up against the workers still on it, so the other
            // workers' task switches need not wait for it.
            JobTask* previous = task;
            task = nullptr;
            if (previous != nullptr && !LeaveTask(run, previous, record))
                break;
            {
                std::lock_guard<std::mutex> guard(run.enumerationMutex);
                // A cancelled job sets up nothing more (and asks the user nothing more).
                if (run.context.jobCancelled()) {
                    std::lock_guard<std::mutex> errorGuard(run.errorMutex);
                    if (run.sharedError == kQvNoError)
                        run.sharedError = kQvTaskCancelled;
                    break;
                }
                const uint64_t largest = record.fBufferSize < kQvChunkSize ? record.fBufferSize : UINT64_MAX;
                task = CopyEngine::getNextCopyJobFromEnum(run.tasks, &cursor, &error, largest);
                if (task == nullptr)
                    break;
                // Taken: a worker that reaches it meanwhile joins it only while chunks are left.
                task->fSubTaskState.set(kQvSubTaskCopying);
            }
            record.fReadGate = &task->fCopyGates[0];
            record.fChecksumGate = &task->fCopyGates[1];
            record.fWriteGate = &task->fCopyGates[2];
            record.fDoneGate = &task->fCopyGates[3];
            // Set up outside the lock: opening a file can take long (or, for a FIFO swapped in,
            // would never end), and the other workers must still switch tasks meanwhile. The task
            // takes the lock itself for the naming of its copies.
            error = task->fTaskError.get();
            if (error == kQvNoError)
                error = task->setupCopy(&record);
            needTask = false;
        }
        if (run.context.jobCancelled()) {
            error = kQvTaskCancelled;
        } else if (error == kQvNoError) {
            needTask = task->readWriteForCopy(&record, &error);
            holdsDone = true;
            AccountCopyPass(run.context, task, record);
        }
        if (error != kQvNoError && error != kQvTaskCancelled) {
            task->mergeError(error);
        } else if (error == kQvNoError) {
            error = task->fTaskError.get();
        }
        if (error != kQvNoError && error != kQvTaskCancelled && !run.cancelOnError) {
            // The error stays with its task; the worker goes on with the next one.
            error = kQvNoError;
            needTask = true;
        }
        {
            std::lock_guard<std::mutex> guard(run.errorMutex);
            if (run.sharedError == kQvNoError)
                run.sharedError = error;
        }
        if (error != kQvNoError)
            break;
    }
    if (holdsDone && task != nullptr)
        task->fCopyGates[3].release();
    if (task != nullptr)
        LeaveTask(run, task, record);
}

// What the verify workers share. A worker takes the next task nobody has taken or, when none is
// left, joins one that the other worker is reading while more than one chunk of a copy is left (the
// two then read its chunks in turn, one hashing while the other reads). The last worker to leave a task closes its
// files and compares its checksums, so no worker waits for the other at a task's steps.
struct VerifyRun
{
    struct Entry
    {
        bool taken = false;
        bool closed = false; // the last worker has left: nobody joins any more
        uint8_t users = 0;
        QvError error = kQvNoError; // the first failure of any worker on the task
    };

    JobEngineContext& context;
    VerifyType type;
    std::vector<JobTask*> tasks;
    std::vector<Entry> entries;
    std::mutex mutex;                  // guards the entries and the two values below
    QvError currentError = kQvNoError; // the first failure of the run
    QvError result = kQvNoError;
    bool cancelOnError = false;
    std::atomic<bool> abandoned{false}; // a worker could not be started
    // Names the copies kept under their temporary names until verified (null when none are).
    VerifiedCopyNames* names = nullptr;

    VerifyRun(JobEngineContext& runContext, QvArray<JobTask*>& runTasks, VerifyType runType)
        : context(runContext), type(runType)
    {
        for (auto* node = runTasks.head(); node != nullptr; node = node->next())
            tasks.push_back(node->element());
        entries.resize(tasks.size());
    }

    void publish(QvError error)
    {
        if (error == kQvNoError)
            return;
        std::lock_guard<std::mutex> guard(mutex);
        if (currentError == kQvNoError)
            currentError = error;
    }

    bool stopping() const { return context.jobCancelled() || abandoned.load(); }
};

// More than one chunk of some path of the task is left to read (a path not measured yet counts with
// the source's size): worth a second reader.
bool WorthJoining(JobTask* task, VerifyType type)
{
    const uint64_t whole = task->source()->fSize.load();
    if (whole <= kQvChunkSize)
        return false;
    const auto left = [whole](JobTaskPath* path) {
        const uint64_t size = path->fSize.load() != 0 ? path->fSize.load() : whole;
        const uint64_t offset = path->fOffset.get();
        return size > offset && size - offset > kQvChunkSize;
    };
    if (type == kQvVerifySourceIntegrity)
        return left(task->sourceIntegrityPath());
    for (JobTaskPath* destination : task->destinations())
        if (destination != nullptr && destination->copyError() == kQvNoError && left(destination))
            return true;
    return false;
}

void AccountVerifyPass(VerifyRun& run, JobTask* task, const QvVerifyToolSetRec& record)
{
    const uint64_t bytes = record.fBytesHandled;
    if (bytes == 0)
        return;
    if (QvProgressor* progressor = run.context.progressor())
        progressor->addCompletedEvents(bytes);
    if (run.type == kQvVerifySourceIntegrity) {
        if (VolumeItem* volume = task->source()->fVolume.load())
            volume->addBytesVerified(bytes);
    } else {
        const std::vector<JobTaskPath*> destinations = task->destinations();
        for (JobTaskPath* destination : destinations)
            if (VolumeItem* volume = destination->fVolume.load())
                volume->addBytesVerified(bytes / destinations.size());
    }
    run.context.addBytesVerified(bytes);
}

void verifyThread(VerifyRun& run, QvVerifyToolSetRec& record)
{
    QvError firstError = kQvNoError;
    size_t next = 0; // this worker's cursor: every task is visited once
    for (;;) {
        size_t index = run.tasks.size();
        {
            std::lock_guard<std::mutex> guard(run.mutex);
            if (run.cancelOnError && run.currentError != kQvNoError)
                break;
            // A task nobody has taken comes first; one in progress is joined when none is left.
            size_t joinable = run.tasks.size();
            for (size_t at = next; at < run.tasks.size(); ++at) {
                const VerifyRun::Entry& entry = run.entries[at];
                JobTask* candidate = run.tasks[at];
                if (candidate != nullptr && candidate->source()->fSize.load() > record.fLargestFile)
                    continue; // left to the workers for files of any size
                if (candidate == nullptr || !entry.taken) {
                    index = at;
                    break;
                }
                if (joinable == run.tasks.size() && !entry.closed && entry.users > 0 && entry.error == kQvNoError &&
                    WorthJoining(candidate, run.type))
                    joinable = at;
            }
            if (index == run.tasks.size())
                index = joinable;
            if (index != run.tasks.size()) {
                run.entries[index].taken = true;
                ++run.entries[index].users;
                next = index + 1;
            }
        }
        if (index == run.tasks.size())
            break;
        JobTask* task = run.tasks[index];
        VerifyRun::Entry& entry = run.entries[index];
        if (task == nullptr) {
            firstError = kQvTaskMissingEntry;
            run.publish(firstError);
            break;
        }

        QvError error = kQvNoError;
        if (run.stopping())
            error = kQvTaskCancelled;
        else if ((error = run.type == kQvVerifyDestinations ? task->errorForWholeCopies() : task->fTaskError.get()) ==
                 kQvNoError)
            error = task->setupVerify(&record); // also the whole copies of a task whose other copies failed
        while (error == kQvNoError) {
            if (run.stopping()) {
                error = kQvTaskCancelled;
                break;
            }
            {
                // The partner's failure on this task (or, with cancel-on-error, anywhere) ends the
                // reading at the next pass.
                std::lock_guard<std::mutex> guard(run.mutex);
                if (entry.error != kQvNoError || (run.cancelOnError && run.currentError != kQvNoError))
                    break;
            }
            const bool finished = task->readForVerify(&record, &error);
            AccountVerifyPass(run, task, record);
            if (finished)
                break;
        }

        bool last = false;
        bool interrupted = false;
        QvError taskError = kQvNoError;
        {
            std::lock_guard<std::mutex> guard(run.mutex);
            if (entry.error == kQvNoError)
                entry.error = error;
            last = --entry.users == 0;
            entry.closed = entry.closed || last;
            taskError = entry.error;
            interrupted = run.cancelOnError && run.currentError != kQvNoError;
        }
        QvError outcome = error;
        if (last) {
            // The descriptors are closed whatever happened; then the copies are compared, unless the
            // reading was cut short.
            const QvError code = task->cleanUpVerify(&record);
            outcome = taskError != kQvNoError ? taskError : code;
            if (outcome == kQvNoError && !interrupted) {
                outcome = task->runVerifications(&record);
                if (outcome == kQvNoError)
                    task->finish();
            }
            if (outcome != kQvNoError && outcome != kQvTaskCancelled)
                task->mergeError(outcome);
            // Whatever ended the reading, a copy found wrong or unreadable leaves the card's name; a
            // copy still under its temporary name takes its name only when found equal.
            if (run.type == kQvVerifyDestinations) {
                task->setAsideWrongCopies();
                if (run.names != nullptr)
                    run.names->add(task);
            }
        }
        if (outcome == kQvNoError)
            continue;
        run.publish(outcome);
        if (firstError == kQvNoError)
            firstError = outcome;
        // Without cancel-on-error the error stays with its task and the worker goes on.
        if (run.cancelOnError || outcome == kQvTaskCancelled)
            break;
    }
    std::lock_guard<std::mutex> guard(run.mutex);
    if (run.result == kQvNoError)
        run.result = firstError;
}

} // namespace

JobTask* CopyEngine::getNextCopyJobFromEnum(QvArray<JobTask*>& tasks, QvArray<JobTask*>::QvArrayNode** cursor,
                                            QvError* error, uint64_t largest)
{
    if (cursor == nullptr) {
        QvErrorSet(error, kQvTaskMissingEntry);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    // A task nobody has started comes before joining one in progress: workers on different files
    // work side by side, each with its own writers, where workers on one file take turns in every
    // stage. A file in progress is joined (while more than one chunk of it is left unread) when no
    // task after it is waiting.
    QvArray<JobTask*>::QvArrayNode* joinable = nullptr;
    for (auto* node = *cursor != nullptr ? (*cursor)->next() : tasks.head(); node != nullptr; node = node->next()) {
        JobTask* task = node->element();
        if (task == nullptr)
            break;
        const uint64_t size = task->source()->fSize.load();
        if (size > largest)
            continue;
        const QvSubTask state = task->fSubTaskState.get();
        if (state == kQvSubTaskNotStarted) {
            *cursor = node;
            return task;
        }
        const uint64_t read = task->fBytesRead.get();
        if (joinable == nullptr && state == kQvSubTaskCopying && size > read && size - read > kQvChunkSize)
            joinable = node;
    }
    if (joinable != nullptr) {
        *cursor = joinable;
        return joinable->element();
    }
    // Nothing left for this worker: its cursor rests at the end.
    for (auto* node = *cursor != nullptr ? *cursor : tasks.head(); node != nullptr; node = node->next()) {
        *cursor = node;
        if (node->element() == nullptr)
            break;
    }
    return nullptr;
}

QvError CopyEngine::RecordWrittenBytesForDestinations(JobTask* task, unsigned long long bytes)
{
    if (task == nullptr)
        return kQvTaskMissingEntry;
    const std::vector<JobTaskPath*> destinations = task->destinations();
    if (destinations.empty())
        return kQvNoError;
    const unsigned long long share = bytes / destinations.size();
    for (JobTaskPath* destination : destinations)
        if (VolumeItem* volume = destination->fVolume.load())
            volume->addBytesWritten(share);
    return kQvNoError;
}

QvError CopyEngine::copy(JobEngineContext& context, QvArray<JobTask*>& tasks)
{
    if (context.volumeMonitor() == nullptr)
        return kQvTaskNoVolumeMonitor;
    const QvSettingsRec* settings = context.settingsRec();
    if (settings != nullptr && settings->keepOriginalFileCreationDate)
        context.log(kCreationDateLine);
    try {
        QvError error = kQvNoError;
        CopyRun run(context, tasks, &error);
        if (error != kQvNoError)
            return error;
        run.cancelOnError = settings != nullptr && settings->cancelJobOnError;

        QvFileIO& io = context.fileIO();
        CopyFolderTimes folderTimes;
        // As many workers, and as many copies in the syncer's hands, as the process may keep open:
        // where it may open few files, the workers for any file run first and those for small
        // files only with what is left.
        const QvCopyDescriptorPlan plan = QvPlanCopyDescriptors(kQvCopyWorkers, MostDestinations(tasks));
        std::vector<int> running;
        for (int index = 0; index < kQvCopyWorkers && running.size() < plan.workers; ++index)
            running.push_back(index);
        if (plan.workers < static_cast<size_t>(kQvCopyWorkers))
            context.log("The process may open " + std::to_string(QvOpenFileLimit()) +
                        " files: " + std::to_string(plan.workers) + " of " + std::to_string(kQvCopyWorkers) +
                        " copy workers run, and " + std::to_string(plan.syncerCopies) +
                        " copies at most wait for their sync");
        // The syncer starts first: without it no copy of a small file could take its name.
        CopySyncBatches batches(
            context, &folderTimes, [&run](JobTaskFile* task) { NoteTaskError(run, task); }, plan.syncerCopies);
        if (batches.start() != kQvNoError)
            return kQvTaskThreadFailed;
        std::array<QvCopyToolSetRecV2, kQvCopyWorkers> records;
        std::vector<std::unique_ptr<QvFanOut>> writers;
        for (const int index : running) {
            QvCopyToolSetRecV2& record = records[index];
            record.fBufferSize = index < kQvCopyWorkerCount ? kQvChunkSize : kQvSmallFile;
            record.fBuffer.reset(new (std::nothrow) uint8_t[record.fBufferSize]);
            if (record.fBuffer == nullptr)
                return -1;
            writers.push_back(std::make_unique<QvFanOut>(io, "writer"));
            record.fWorkerIndex = index;
            record.fSharedError = &run.sharedError;
            record.fErrorMutex = &run.errorMutex;
            record.fEnumerationMutex = &run.enumerationMutex;
            record.fWriters = writers.back().get();
            record.fFolderTimes = &folderTimes;
            record.fSyncBatches = &batches;
        }

        // All planned workers or none: when one cannot start, the run fails with 3. The parties
        // that never start (not planned, or not started) leave the bus stop and the started ones
        // are joined.
        std::array<std::thread, kQvCopyWorkers> threads;
        size_t started = 0;
        for (; started < running.size(); ++started) {
            QvCopyToolSetRecV2* record = &records[running[started]];
            if (io.startThread(
                    threads[started], [&run, record] { copyThread(run, *record); }, "copy worker") != 0) {
                std::lock_guard<std::mutex> guard(run.errorMutex);
                run.sharedError = kQvTaskThreadFailed;
                break;
            }
        }
        for (size_t index = started; index < static_cast<size_t>(kQvCopyWorkers); ++index)
            run.stop.leave();
        for (size_t index = 0; index < started; ++index)
            threads[index].join();
        // The last batches are synced and named; after a cancel, the copies no batch had taken keep
        // their temporary names, and the run did not copy everything.
        const bool cut = batches.finish();
        // Every copy is made (or will not be): the folders take their times for good, and are
        // synced. A folder that cannot be synced, and a folder made for the copies whose name could
        // not be synced, fails the copies in and below it.
        folderTimes.apply(context.madeFolderSyncs());
        QvFanOut lanes(io, "syncer");
        const std::vector<QvFolderSyncFailure> failures = context.madeFolderSyncs().sync(io, &context, &lanes);
        if (!failures.empty())
            for (JobTask* task : tasks)
                if (task != nullptr && task->failCopiesInFolders(failures))
                    NoteTaskError(run, task);
        std::lock_guard<std::mutex> guard(run.errorMutex);
        if (cut && run.sharedError == kQvNoError)
            run.sharedError = kQvTaskCancelled;
        return started < running.size() ? kQvTaskThreadFailed : run.sharedError;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

QvError CopyEngine::verifyForType(JobEngineContext& context, QvArray<JobTask*>& tasks, VerifyType type)
{
    if (type != kQvVerifyDestinations && type != kQvVerifySourceIntegrity)
        return kQvTaskUnknownVerifyKind;
    if (context.volumeMonitor() == nullptr)
        return kQvTaskNoVolumeMonitor;
    try {
        VerifyRun run(context, tasks, type);
        const QvSettingsRec* settings = context.settingsRec();
        run.cancelOnError = settings != nullptr && settings->cancelJobOnError;

        QvFileIO& io = context.fileIO();
        // Each worker holds a descriptor per path it reads: as many workers as the limit of open
        // files allows, those for files of any size first.
        const size_t paths = type == kQvVerifySourceIntegrity ? 1 : MostDestinations(tasks);
        const int workers = static_cast<int>(QvPlanVerifyWorkers(kQvVerifyWorkers, paths));
        std::array<QvVerifyToolSetRec, kQvVerifyWorkers> records;
        std::vector<std::unique_ptr<QvFanOut>> readers;
        for (int index = 0; index < workers; ++index) {
            readers.push_back(std::make_unique<QvFanOut>(io, "reader"));
            records[index].fSecondWorker = index == 1;
            records[index].fVerifyType = type;
            records[index].fCurrentError = &run.currentError;
            records[index].fResult = &run.result;
            records[index].fMutex = &run.mutex;
            records[index].fReaders = readers.back().get();
            if (index >= kQvVerifyWorkerCount)
                records[index].fLargestFile = kQvSmallFile;
        }

        // Every copy is synced: the cached pages of the block devices behind FUSE drives go before
        // any copy is read back (DriveReadBack).
        if (type == kQvVerifyDestinations)
            context.driveReadBack().reachDrives(context, tasks);
        else
            context.driveReadBack().reachSources(context, tasks);

        // Started before the workers, so it names a batch while they read the next copies.
        std::unique_ptr<VerifiedCopyNames> names;
        if (type == kQvVerifyDestinations && context.copiesNamedOnceVerified()) {
            names = std::make_unique<VerifiedCopyNames>(context);
            run.names = names.get();
            if (names->start() != kQvNoError)
                context.log("The namer of the verified copies could not be started; they are named once "
                            "verification ends");
        }

        std::array<std::thread, kQvVerifyWorkers> threads;
        int started = 0;
        for (; started < workers; ++started) {
            QvVerifyToolSetRec* record = &records[started];
            if (io.startThread(
                    threads[started], [&run, record] { verifyThread(run, *record); }, "verify worker") != 0) {
                run.abandoned.store(true);
                break;
            }
        }
        for (int index = 0; index < started; ++index)
            threads[index].join();
        const QvError naming = names != nullptr ? names->finish() : kQvNoError;
        if (started < workers)
            return kQvTaskThreadFailed;
        return run.result != kQvNoError ? run.result : naming;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
