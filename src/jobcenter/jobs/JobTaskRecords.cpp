// The task records of a job: the rows of the task page and the frames of Task.plist.

#include "jobcenter/jobs/Job.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvPacket.h"
#include "foundation/QvStoredText.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/RawBytesKeys.h"
#include "jobcenter/archive/TaskRecords.h"
#include "jobcenter/common/JobPacketBuilder.h"
#include "jobcenter/engine/JobTask.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Error codes this file's record builders return, alongside the shared job codes.
constexpr QvError kQvTaskRecordNoPath = 72;
constexpr QvError kQvTaskRecordNullEntry = 52;
constexpr QvError kQvTaskRecordIndex = 65;

using PacketOwner = QvPacketOwner;

// A time of 0 means "not set", so its key is left out of the frame.
void AddTime(JobFrameBuilder& frame, const char* key, double time)
{
    if (time != 0)
        frame.addStoredDate(key, time);
}

// A packet holding the one frame; null with the code.
QvPacketRec* PacketWithFrame(QvFrameRec* frame, QvError* error)
{
    QvError code = kQvNoError;
    PacketOwner packet(QvPacketCreate(1u, &code));
    if (packet)
        code = QvPacketAppendFrame(packet.get(), frame);
    // On any failure the frame is destroyed here, so the caller gives it up either way; on success
    // the packet keeps it. A null packet reported with kQvNoError becomes kQvJobNoMemory.
    if (!packet || code != kQvNoError) {
        QvFrameDestroyFrame(frame);
        QvErrorSet(error, code != kQvNoError ? code : kQvJobNoMemory);
        return nullptr;
    }
    QvErrorSet(error, kQvNoError);
    return packet.release();
}

// A copy's stage as its own QvSubTask: 4 verified, 3 written whole, 2 begun, 0 not begun.
QvSubTask CopyState(const JobTaskPath* copy)
{
    if (copy == nullptr)
        return kQvSubTaskNotStarted;
    // Stages are tested from the furthest back. A verified copy reports done even though its
    // written-whole flag is also set.
    if (copy->fVerified.load())
        return kQvSubTaskDone;
    if (copy->fWrittenWhole.load())
        return kQvSubTaskVerifying;
    if (copy->fOpenedForCopy.get() || copy->fBytesTransferred.get() > 0)
        return kQvSubTaskCopying;
    return kQvSubTaskNotStarted;
}

} // namespace

// A frame requires a source path, a base path and a UUID; without any of them nothing is built.
// Codes from the task's list getters are handed to frame.fail while building goes on, and
// release(error) reports the outcome.
QvFrameRec* Job::getFrameForJobTask(JobTask* task, const char* frameKey, QvError* error, bool forWindow)
{
    if (task == nullptr) {
        QvErrorSet(error, kQvJobNullTask);
        return nullptr;
    }
    try {
        JobTaskPath* source = task->source();
        const std::string sourcePath = source != nullptr ? source->path() : std::string();
        const std::string basePath = task->basePath();
        const std::string uuid = task->uuid();
        if (sourcePath.empty() || basePath.empty() || uuid.empty()) {
            QvErrorSet(error, kQvTaskRecordNoPath);
            return nullptr;
        }
        JobFrameBuilder frame(frameKey);
        QvError code = kQvNoError;
        const std::vector<std::string> destinations = task->destinationPaths(&code);
        frame.fail(code);
        frame.addPath("kSourcePathKey", kSourcePathRawBytesKey, sourcePath);
        frame.addPathList("kJobTaskDestinationListKey", kJobTaskDestinationListRawBytesKey, destinations);
        frame.addPath("kBasePathKey", kBasePathRawBytesKey, basePath);
        frame.addText("kUUIDKey", uuid);
        frame.addCount("kBytesWrittenKey", task->fBytesWritten.get());
        frame.addCount("kBytesToWriteKey", task->fBytesToWrite.get());
        frame.addCount("kBytesVerifiedKey", task->fBytesVerified.get());
        frame.addCount("kBytesToVerifyKey", task->fBytesToVerify.get());
        frame.addInteger("kSubTaskStateKey", task->fSubTaskState.get());
        // Each checksum text is read under its path's checksum mutex, so a worker may finish it meanwhile.
        const std::string sourceChecksum = source->checksumText();
        if (!sourceChecksum.empty())
            frame.addText("kSourceChecksumKey", sourceChecksum);
        std::vector<std::string> checksums = task->destinationChecksums(&code);
        frame.fail(code);
        // The list is padded with "" or cut to the destination count, so the lists line up index
        // by index. With 3 destinations and 2 checksums, the third is "".
        checksums.resize(destinations.size());
        frame.addTextList("kJobTaskDestinationChecksumKey", checksums);
        frame.addInteger("kChecksumTypeKey", fChecksumType);
        frame.addCount("kSourceFileSizeKey", source->fSize.load());
        std::vector<uint64_t> sizes = task->destinationSizes(&code);
        frame.fail(code);
        // Sizes are aligned the same way, with 0 filling missing entries.
        sizes.resize(destinations.size(), 0);
        frame.addSizeList("kJobTaskDestinationFileSizeKey", sizes);
        // Each copy's own outcome, so one drive's failure leaves the other drives' copies theirs.
        std::vector<uint64_t> states;
        std::vector<uint64_t> errors;
        for (const JobTaskPath* copy : task->destinations()) {
            states.push_back(static_cast<uint64_t>(CopyState(copy)));
            // A null copy counts as not started with error 0.
            errors.push_back(copy != nullptr ? QvStoredCopyError(copy->copyError()) : 0);
        }
        states.resize(destinations.size(), kQvSubTaskNotStarted);
        errors.resize(destinations.size(), 0);
        frame.addSizeList(kQvCopyStatesKey, states);
        frame.addSizeList(kQvCopyErrorsKey, errors);
        // Where a copy that never took its name lies, so its reports can say so.
        std::vector<std::string> temporaryPaths;
        for (const JobTaskPath* copy : task->destinations())
            temporaryPaths.push_back(copy != nullptr ? copy->temporaryPath() : std::string());
        temporaryPaths.resize(destinations.size());
        // The key is written only when at least one copy has a temporary path.
        if (std::any_of(temporaryPaths.begin(), temporaryPaths.end(),
                        [](const std::string& path) { return !path.empty(); }))
            frame.addPathList(kQvCopyTemporaryPathsKey, kJobTaskDestinationTemporaryPathRawBytesKey, temporaryPaths);
        AddTime(frame, "kCopyStartTimeKey", task->fCopyStart.get());
        AddTime(frame, "kCopyEndTimeKey", task->fCopyEnd.get());
        AddTime(frame, "kVerifyStartTimeKey", task->fVerifyStart.get());
        AddTime(frame, "kVerifyEndTimeKey", task->fVerifyEnd.get());
        AddTime(frame, "kHashDateKey", task->fHashDate.get());
        frame.addInteger("kErrorCodeKey", task->fTaskError.get());
        // The flag is written only when true; a missing key means the source was not removed.
        if (removedFromSource(sourcePath))
            frame.addInteger(kQvSourceRemovedAfterCopyKey, 1);
        // Only the single-task record from getTaskInfoAtIndex asks for this text; frameAt does not
        // request it.
        if (forWindow) {
            const std::string why = taskFailureDescription(task);
            if (!why.empty())
                frame.addText(kFailureDescriptionKey, QvStoredText(why));
        }
        // The clip's frame is merged only while no earlier error is recorded.
        if (task->isVideoFile() && frame.error() == kQvNoError) {
            JobTask* clip = task->videoFile();
            if (clip == nullptr)
                frame.fail(kQvJobNoClipObject);
            else {
                QvFrameRec* clipFrame = clipCreateFrame(clip, &code);
                frame.mergeFrame(clipFrame);
                frame.fail(code);
            }
        }
        return frame.release(error);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvJobNoMemory);
        return nullptr;
    }
}

namespace {

// The job's task frames made from its tasks when asked, as Task.plist holds them.
class JobTaskRecordsOfTasks final : public TaskRecords
{
public:
    JobTaskRecordsOfTasks(Job& job, std::shared_ptr<Job> keepAlive, std::vector<JobTask*> tasks)
        : fJob(job), fKeepAlive(std::move(keepAlive)), fTasks(std::move(tasks))
    {
    }

    uint32_t count() const override { return static_cast<uint32_t>(fTasks.size()); }

    // `made` owns the new frame, and the returned pointer is borrowed from it. Each frame is keyed
    // by its index, e.g. "kTaskFrameType_2" for index 2. An index out of range or a null task
    // yields kQvTaskRecordNullEntry.
    QvFrameRec* frameAt(uint32_t index, QvFrameOwner& made, QvError* error) const override
    {
        made.reset();
        if (index >= fTasks.size() || fTasks[index] == nullptr) {
            QvErrorSet(error, kQvTaskRecordNullEntry);
            return nullptr;
        }
        const std::string key = "kTaskFrameType_" + std::to_string(index);
        made.reset(fJob.getFrameForJobTask(fTasks[index], key.c_str(), error));
        return made.get();
    }

private:
    Job& fJob;
    // The tasks live as long as their job.
    std::shared_ptr<Job> fKeepAlive;
    std::vector<JobTask*> fTasks;
};

} // namespace

// A snapshot of the task list at call time; tasks appended later are not in it.
std::shared_ptr<const TaskRecords> Job::taskRecords()
{
    std::vector<JobTask*> tasks;
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        tasks.assign(fTasks.begin(), fTasks.end());
    }
    return std::make_shared<const JobTaskRecordsOfTasks>(*this, weak_from_this().lock(), std::move(tasks));
}

QvPacketRec* Job::getTaskInfo(QvError* error)
{
    const std::shared_ptr<const TaskRecords> records = taskRecords();
    const uint32_t count = records->count();
    QvError code = kQvNoError;
    // QvPacketCreate is asked for 1 rather than 0 when there are no tasks.
    PacketOwner packet(QvPacketCreate(count == 0 ? 1u : count, &code));
    if (!packet) {
        QvErrorSet(error, code != kQvNoError ? code : kQvJobNoMemory);
        return nullptr;
    }
    for (uint32_t index = 0; index < count; ++index) {
        QvFrameOwner frame;
        // The first failing frame ends the call. `packet` then frees what was built, and `frame`
        // frees the unappended frame.
        if (records->frameAt(index, frame, &code) == nullptr) {
            QvErrorSet(error, code);
            return nullptr;
        }
        code = QvPacketAppendFrame(packet.get(), frame.get());
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return nullptr;
        }
        // The frame is given up only after a successful append, because the packet now holds it.
        frame.release();
        addProgressEvents(1);
    }
    QvErrorSet(error, kQvNoError);
    return packet.release();
}

QvPacketRec* Job::getTaskInfoAtIndex(uint32_t index, QvError* error)
{
    JobTask* task = nullptr;
    {
        std::lock_guard<std::mutex> guard(fTaskListMutex);
        uint32_t position = 0;
        // The list is walked and counted rather than indexed; an index at or past the end leaves
        // `task` null.
        for (JobTask* candidate : fTasks) {
            if (position++ == index) {
                task = candidate;
                break;
            }
        }
    }
    // Tasks live as long as the job: the record is built outside the list lock.
    if (task == nullptr) {
        QvErrorSet(error, kQvTaskRecordIndex);
        return nullptr;
    }
    QvError code = kQvNoError;
    QvFrameRec* frame = getFrameForJobTask(task, "kTaskFrameType", &code, true);
    if (frame == nullptr) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return PacketWithFrame(frame, error);
}
