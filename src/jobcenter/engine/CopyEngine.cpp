#include "jobcenter/engine/CopyEngine.h"

#include "foundation/QvBusStop.h"
#include "foundation/QvStageGate.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/QvFanOut.h"
#include "jobcenter/engine/QvProgressor.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "platform/FileIO.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr const char* kCreationDateLine =
    "Keeping original creation dates is not supported on this system; modification dates are kept when that "
    "setting is on";

// What the copy workers share.
struct CopyRun
{
    JobEngineContext& context;
    QvArray<JobTask*>& tasks;
    std::array<QvStageGate, 4> gates; // read, checksum, write, done
    std::mutex errorMutex;
    std::mutex enumerationMutex;
    QvError sharedError = kQvNoError;
    QvBusStop stop;
    bool cancelOnError = false;

    CopyRun(JobEngineContext& runContext, QvArray<JobTask*>& runTasks, QvError* error)
        : context(runContext), tasks(runTasks), stop(kQvCopyWorkerCount, error)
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

// Leaves the task. The last worker out names the finished copies, which can fail only then: with
// cancel-on-error that failure ends the run like any other. False when the run is to end.
bool LeaveTask(CopyRun& run, JobTask* task, QvCopyToolSetRecV2& record)
{
    task->cleanUpCopy(&record);
    const QvError error = task->fTaskError.get();
    if (!run.cancelOnError || error == kQvNoError)
        return true;
    std::lock_guard<std::mutex> guard(run.errorMutex);
    if (run.sharedError == kQvNoError)
        run.sharedError = error;
    return false;
}

void copyThread(CopyRun& run, QvCopyToolSetRecV2& record)
{
    // Each worker faults in its own chunk buffer before the start, all four at once: touched for
    // the first time inside the read stage, fresh pages would hold up the whole pipeline.
    std::memset(record.fBuffer.get(), 0, kQvChunkSize);
    run.stop.wait(nullptr);

    QvStageGate& done = run.gates[3];
    // A pass ends in the done stage and the next one leaves it on entering the read stage. A worker
    // that switches tasks leaves it at once instead: cleaning up one file and setting up the next
    // takes longer than moving a small file's chunk, and the other workers' chunks could not leave
    // the write stage meanwhile. It re-enters the ring at the read stage without taking the done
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
                done.release();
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
                task = CopyEngine::getNextCopyJobFromEnum(run.tasks, &cursor, &error);
                if (task == nullptr)
                    break;
                // Taken: a worker that reaches it meanwhile joins it only while chunks are left.
                task->fSubTaskState.set(kQvSubTaskCopying);
            }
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
    if (holdsDone)
        done.release();
    if (task != nullptr)
        LeaveTask(run, task, record);
}

// What the verify workers share. `decision` is written only by the last party of a meeting, so
// both workers read the same value after it whatever the other does next: they always take the
// same branch and so meet at the same steps.
struct VerifyRun
{
    JobEngineContext& context;
    QvArray<JobTask*>& tasks;
    VerifyType type;
    std::mutex mutex;
    QvError currentError = kQvNoError;
    QvError decision = kQvNoError;
    QvError result = kQvNoError;
    QvBusStop stop;
    bool cancelOnError = false;
    std::atomic<bool> abandoned{false}; // a worker could not be started

    VerifyRun(JobEngineContext& runContext, QvArray<JobTask*>& runTasks, VerifyType runType, QvError* error)
        : context(runContext), tasks(runTasks), type(runType), stop(kQvVerifyWorkerCount, error)
    {
    }

    void publish(QvError error)
    {
        if (error == kQvNoError)
            return;
        std::lock_guard<std::mutex> guard(mutex);
        if (currentError == kQvNoError)
            currentError = error;
    }

    QvError current()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return currentError;
    }

    // A meeting of both workers; the last to arrive runs `work` and takes the decision.
    QvError meet(const std::function<void()>& work)
    {
        stop.wait([&] {
            if (work)
                work();
            std::lock_guard<std::mutex> guard(mutex);
            decision = currentError;
        });
        std::lock_guard<std::mutex> guard(mutex);
        return decision;
    }

    bool stopping() const { return context.jobCancelled() || abandoned.load(); }
};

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
    for (auto* node = run.tasks.head(); node != nullptr; node = node->next()) {
        JobTask* task = node->element();
        QvError error = kQvNoError;
        if (task == nullptr)
            error = kQvTaskMissingEntry;
        else if (run.stopping())
            error = kQvTaskCancelled;
        else if ((error = run.type == kQvVerifyDestinations ? task->errorForWholeCopies() : task->fTaskError.get()) ==
                 kQvNoError)
            error = task->setupVerify(&record); // also the whole copies of a task whose other copies failed
        run.publish(error);

        if (run.meet(nullptr) == kQvNoError) {
            for (;;) {
                if (run.stopping()) {
                    run.publish(kQvTaskCancelled);
                    break;
                }
                // The partner's failure ends this task's reading at the next pass.
                if (run.current() != kQvNoError)
                    break;
                const bool finished = task->readForVerify(&record, &error);
                AccountVerifyPass(run, task, record);
                if (error != kQvNoError) {
                    run.publish(error);
                    break;
                }
                if (finished)
                    break;
            }
        }

        // The descriptors are closed whatever happened; then the copies are compared.
        run.meet([&] {
            if (task == nullptr)
                return;
            const QvError code = task->cleanUpVerify(&record);
            run.publish(code);
        });
        const QvError outcome = run.meet([&] {
            if (task == nullptr || run.current() != kQvNoError)
                return;
            const QvError code = task->runVerifications(&record);
            if (code == kQvNoError)
                task->finish();
            run.publish(code);
        });
        if (outcome == kQvNoError)
            continue;

        if (task != nullptr && outcome != kQvTaskCancelled)
            task->mergeError(outcome);
        if (firstError == kQvNoError)
            firstError = outcome;
        if (run.cancelOnError || outcome == kQvTaskCancelled || task == nullptr)
            break;
        // The error stays with its task; both go on with the next one.
        run.meet([&] {
            std::lock_guard<std::mutex> guard(run.mutex);
            run.currentError = kQvNoError;
        });
    }
    {
        std::lock_guard<std::mutex> guard(run.mutex);
        if (run.result == kQvNoError)
            run.result = firstError;
    }
    run.stop.leave();
}

} // namespace

JobTask* CopyEngine::getNextCopyJobFromEnum(QvArray<JobTask*>& tasks, QvArray<JobTask*>::QvArrayNode** cursor,
                                            QvError* error)
{
    if (cursor == nullptr) {
        QvErrorSet(error, kQvTaskMissingEntry);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    for (auto* node = *cursor != nullptr ? (*cursor)->next() : tasks.head(); node != nullptr; node = node->next()) {
        *cursor = node;
        JobTask* task = node->element();
        if (task == nullptr)
            return nullptr;
        const QvSubTask state = task->fSubTaskState.get();
        if (state == kQvSubTaskNotStarted)
            return task;
        // A file in progress is joined while more than one chunk of it is left unread.
        const uint64_t size = task->source()->fSize.load();
        const uint64_t read = task->fBytesRead.get();
        if (state == kQvSubTaskCopying && size > read && size - read > kQvChunkSize)
            return task;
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
        std::array<QvCopyToolSetRecV2, kQvCopyWorkerCount> records;
        std::vector<std::unique_ptr<QvFanOut>> writers;
        for (int index = 0; index < kQvCopyWorkerCount; ++index) {
            QvCopyToolSetRecV2& record = records[index];
            record.fBuffer.reset(new (std::nothrow) uint8_t[kQvChunkSize]);
            if (record.fBuffer == nullptr)
                return -1;
            writers.push_back(std::make_unique<QvFanOut>(io, "writer"));
            record.fWorkerIndex = index;
            record.fReadGate = &run.gates[0];
            record.fChecksumGate = &run.gates[1];
            record.fWriteGate = &run.gates[2];
            record.fDoneGate = &run.gates[3];
            record.fSharedError = &run.sharedError;
            record.fErrorMutex = &run.errorMutex;
            record.fEnumerationMutex = &run.enumerationMutex;
            record.fWriters = writers.back().get();
        }

        // All workers or none: when one cannot start, the run fails with 3, the parties that
        // never started leave the bus stop and the started ones are joined.
        std::array<std::thread, kQvCopyWorkerCount> threads;
        int started = 0;
        for (; started < kQvCopyWorkerCount; ++started) {
            QvCopyToolSetRecV2* record = &records[started];
            if (io.startThread(
                    threads[started], [&run, record] { copyThread(run, *record); }, "copy worker") != 0) {
                std::lock_guard<std::mutex> guard(run.errorMutex);
                run.sharedError = kQvTaskThreadFailed;
                break;
            }
        }
        for (int index = started; index < kQvCopyWorkerCount; ++index)
            run.stop.leave();
        for (int index = 0; index < started; ++index)
            threads[index].join();
        return started < kQvCopyWorkerCount ? kQvTaskThreadFailed : run.sharedError;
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
        QvError error = kQvNoError;
        VerifyRun run(context, tasks, type, &error);
        if (error != kQvNoError)
            return error;
        const QvSettingsRec* settings = context.settingsRec();
        run.cancelOnError = settings != nullptr && settings->cancelJobOnError;

        QvFileIO& io = context.fileIO();
        std::array<QvVerifyToolSetRec, kQvVerifyWorkerCount> records;
        std::vector<std::unique_ptr<QvFanOut>> readers;
        for (int index = 0; index < kQvVerifyWorkerCount; ++index) {
            readers.push_back(std::make_unique<QvFanOut>(io, "reader"));
            records[index].fSecondWorker = index == 1;
            records[index].fVerifyType = type;
            records[index].fCurrentError = &run.currentError;
            records[index].fResult = &run.result;
            records[index].fMutex = &run.mutex;
            records[index].fReaders = readers.back().get();
        }

        std::array<std::thread, kQvVerifyWorkerCount> threads;
        int started = 0;
        for (; started < kQvVerifyWorkerCount; ++started) {
            QvVerifyToolSetRec* record = &records[started];
            if (io.startThread(
                    threads[started], [&run, record] { verifyThread(run, *record); }, "verify worker") != 0) {
                run.abandoned.store(true);
                break;
            }
        }
        for (int index = started; index < kQvVerifyWorkerCount; ++index)
            run.stop.leave();
        for (int index = 0; index < started; ++index)
            threads[index].join();
        if (started < kQvVerifyWorkerCount)
            return kQvTaskThreadFailed;
        return run.result;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
