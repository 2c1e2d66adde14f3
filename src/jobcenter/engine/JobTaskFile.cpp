// The task that copies one regular file to every destination: set-up, the four stages of a chunk
// and the last worker's clean-up.

#include "jobcenter/engine/JobTaskFile.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvStageGate.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "jobcenter/engine/CopySyncBatches.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "jobcenter/engine/QvFanOut.h"
#include "jobcenter/engine/TemporaryCopyName.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

using jobtask::CallInItsFolder;
using jobtask::IOOf;

namespace {

// Destinations are created with this mode (the umask applies).
constexpr mode_t kDestinationMode = 0754;

} // namespace

JobTaskFile* JobTaskFile::createJobTaskFile(const std::string& path, JobEngineContext* job, QvError* error,
                                            const struct stat* known)
{
    QvError code = kQvNoError;
    JobTaskFile* clip = QvCameraClipCreateVideoFile(path.c_str(), job, &code);
    if (code != kQvNoError) {
        // The media comes first: a file no clip format can read is still copied and verified.
        delete clip;
        clip = nullptr;
        if (job != nullptr)
            job->log("Clip recognition failed for '" + QvLogPath(path) + "' (error " + std::to_string(code) +
                     "); it is copied as a plain file");
        code = kQvNoError;
    }
    if (clip != nullptr) {
        clip->setJobRef(job);
        QvErrorSet(error, kQvNoError);
        return clip;
    }
    auto* task = new (std::nothrow) JobTaskFile(path, job, &code, known);
    if (task == nullptr)
        code = -1;
    else if (code != kQvNoError) {
        delete task;
        task = nullptr;
    }
    QvErrorSet(error, code);
    return task;
}

JobTaskFile::JobTaskFile(QvError* error) : JobTask(error) {}

JobTaskFile::JobTaskFile(const std::string& path, JobEngineContext* job, QvError* error, const struct stat* known)
    : JobTask(path, job, error, known)
{
}

// ---- Copy ----

QvError JobTaskFile::setupCopy(QvCopyToolSetRecV2* record)
{
    JobEngineContext* job = jobRef();
    fSubTaskState.set(kQvSubTaskCopying);

    fCopySetUp.lock();
    if (!fCopySetUp.get()) {
        QvError code = kQvNoError;
        code = evaluateDestinationPath(record);
        if (code == kQvNoError && !cancelled()) {
            {
                std::lock_guard<QvSmallMutex> guard(fSource.fChecksumMutex);
                if (!fSource.fChecksum.fActive && !fSource.fChecksum.fFinal)
                    code = InitChecksumRec(&fSource.fChecksum, checksumType());
            }
            const unsigned long long size = fSource.fSize.load();
            stamp(fCopyStart);
            fBytesToWrite.set(destinationCount() * size);
            fBytesWritten.set(0);
            fBytesToRead.set(size);
            fBytesRead.set(0);
            // Each path's volume is looked up once, as the volume of its folder (a file is no
            // mount point); every pass accounts against that item.
            VolumeMonitor* monitor = job != nullptr ? job->volumeMonitor() : nullptr;
            if (monitor != nullptr) {
                fSource.fVolume.store(monitor->getKnownVolumeItemForFolder(QvPathParentFolder(fSource.path())));
                for (JobTaskPath* destination : fDestinations)
                    destination->fVolume.store(
                        monitor->getKnownVolumeItemForFolder(QvPathParentFolder(destination->path())));
            }
        }
        // The error belongs to the task at once, so no worker that joins later opens anything.
        if (code != kQvNoError)
            mergeError(code);
        fCopySetUp.set(true);
    }
    fCopySetUp.unlock();

    if (cancelled())
        return kQvNoError;
    QvError code = fTaskError.get();
    if (code != kQvNoError)
        return code;

    // From here this worker is a user of the task's descriptors, also when an open fails: the last
    // user out closes whatever was opened.
    joinCopy(record);
    fSource.fOpenedForCopy.lock();
    if (!fSource.fOpenedForCopy.get()) {
        fSource.fOffset.set(0);
        struct stat info = {};
        int systemError = 0;
        const int descriptor = openRegularFile(fSource.path(), kQvOpenSource, info, code, systemError);
        if (descriptor >= 0) {
            fSourceAtOpen = info;
            fSourceAtOpenTaken.store(true);
            fSource.fDescriptor.store(descriptor);
        } else {
            failSource(code, systemError); // before any other worker sees the source opened, so none reads
        }
        fSource.fOpenedForCopy.set(true);
    }
    fSource.fOpenedForCopy.unlock();

    bool healthyLeft = false;
    for (JobTaskPath* destination : fDestinations) {
        if (code != kQvNoError)
            break;
        if (destination == nullptr) {
            code = kQvTaskMissingEntry;
            break;
        }
        destination->fOpenedForCopy.lock();
        if (!destination->fOpenedForCopy.get()) {
            // A drive that refuses its copy, or whose folder is gone, leaves the other drives theirs.
            if (destination->copyError() == kQvNoError) {
                int systemError = 0;
                const QvError opened = openDestination(*destination, systemError);
                destination->failCopy(opened, systemError);
            }
            destination->fOpenedForCopy.set(true);
        }
        destination->fOpenedForCopy.unlock();
        healthyLeft = healthyLeft || destination->copyError() == kQvNoError;
    }
    // A worker that found the source opened learns here whether another worker's open of it failed
    // (a failed copy is no reason to stop: the other drives still get theirs).
    if (code == kQvNoError) {
        const QvError taskError = fTaskError.get();
        if (taskError != kQvNoError && taskError != fCopyFailure.load())
            code = taskError;
    }
    if (code == kQvNoError && !healthyLeft && destinationCount() > 0)
        return copyFailureToTask(firstCopyError());
    return code != kQvNoError ? mergeError(code) : kQvNoError;
}

int JobTaskFile::openRegularFile(const std::string& path, OpenPurpose purpose, struct stat& info, QvError& code,
                                 int& systemError)
{
    QvFileIO& io = IOOf(jobRef());
    // Reached in its folder where its path is too long for the kernel: any path a copy could take is
    // read back.
    const int descriptor = CallInItsFolder(io, path, [&](int folder, const std::string& name) {
        return purpose == kQvOpenSource ? io.openSource(folder, name) : io.openForVerify(folder, name);
    });
    systemError = 0;
    if (descriptor < 0) {
        systemError = -descriptor;
        if (purpose == kQvOpenSource)
            log("Cannot open the source '%s': %s", QvLogPath(path).c_str(), strerror(-descriptor));
        else
            log("Cannot open '%s' for verification: %s", QvLogPath(path).c_str(), strerror(-descriptor));
        code = kQvTaskCannotOpen;
        return kQvNoDescriptor;
    }
    const int result = io.statDescriptor(descriptor, &info);
    if (result == 0 && S_ISREG(info.st_mode))
        return descriptor;
    // A FIFO would block the first read for good, a device would be read as a whole disk.
    if (result != 0) {
        log("Cannot examine '%s': %s", QvLogPath(path).c_str(), strerror(-result));
        systemError = -result;
    } else {
        log("'%s' is no longer a regular file", QvLogPath(path).c_str());
    }
    io.closeFile(descriptor);
    code = kQvTaskCannotOpen;
    return kQvNoDescriptor;
}

QvError JobTaskFile::openDestination(JobTaskPath& destination, int& systemError)
{
    systemError = 0;
    QvFileIO& io = IOOf(jobRef());
    const std::string job = hiddenNameOwner();
    const std::string path = destination.path();
    const std::string folderPath = QvPathParentFolder(path);
    const std::string_view name = QvPathLastComponent(path);
    // The copy is made, named and timed by its names in its folder: its temporary name is longer
    // than its final one, and a path of the final name's length is all the kernel takes.
    const int folder = io.openFolder(folderPath);
    if (folder < 0) {
        log("Cannot open the folder of the copy '%s': %s", QvLogPath(path).c_str(), strerror(-folder));
        systemError = -folder;
        return kQvTaskCannotOpen;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = QvTemporaryCopyName(name, job, attempt);
        const int descriptor = io.createDestination(folder, temporary, kDestinationMode);
        if (descriptor >= 0) {
            struct stat made = {};
            if (io.statDescriptor(descriptor, &made) == 0)
                destination.noteOwnFile(made);
            destination.setTemporaryPath(folderPath + "/" + temporary);
            destination.fFolderDescriptor.store(folder);
            destination.fDescriptor.store(descriptor);
            destination.fInMemory.store(io.keepsFilesInMemory(descriptor));
            return kQvNoError;
        }
        if (descriptor != -EEXIST) {
            log("Cannot create the copy '%s': %s", QvLogPath(folderPath + "/" + temporary).c_str(),
                strerror(-descriptor));
            systemError = -descriptor;
            io.closeFile(folder);
            return kQvTaskCannotOpen;
        }
    }
    log("Cannot find a free temporary name for the copy '%s'", QvLogPath(path).c_str());
    io.closeFile(folder);
    return kQvTaskCannotOpen;
}

QvError JobTaskFile::readChunk(QvCopyToolSetRecV2* record, bool& allRead)
{
    record->fBytesRead = 0;
    const uint64_t size = fSource.fSize.load();
    if (fReadFailed.load() || fDestinationsAllFailed.load()) {
        allRead = true;
        return kQvNoError;
    }
    QvFileIO& io = IOOf(jobRef());
    const int descriptor = fSource.fDescriptor.load();
    const uint64_t done = fBytesRead.get();
    const uint64_t chunk =
        std::min<uint64_t>(size - std::min(size, done), std::min<uint64_t>(kQvChunkSize, record->fBufferSize));
    const uint64_t offset = fSource.fOffset.get();
    record->fChunkOffset = offset;
    QvError code = kQvNoError;
    int systemError = 0;
    if (chunk > 0) {
        const int64_t count = QvFileIOReadFully(io, descriptor, record->fBuffer.get(), chunk, offset);
        if (count < 0) {
            log("Cannot read the source '%s' at %llu: %s", QvLogPath(fSource.path()).c_str(),
                static_cast<unsigned long long>(offset), strerror(static_cast<int>(-count)));
            code = kQvTaskShortRead;
            systemError = static_cast<int>(-count);
        } else if (static_cast<uint64_t>(count) < chunk) {
            log("The source '%s' ended at %llu, before its size of %llu", QvLogPath(fSource.path()).c_str(),
                static_cast<unsigned long long>(offset + count), static_cast<unsigned long long>(size));
            code = kQvTaskShortRead;
        } else {
            io.adviseDontNeed(descriptor, offset, chunk);
            fBytesRead += chunk;
            fSource.fOffset.set(offset + chunk);
            record->fBytesRead = chunk;
        }
    }
    allRead = code != kQvNoError || fBytesRead.get() >= size;
    if (code != kQvNoError) {
        fReadFailed.store(true);
        record->fBytesRead = 0;
        failSource(code, systemError);
        return code;
    }
    if (allRead && !fSourceChecked.load()) {
        fSourceChecked.store(true);
        code = checkSourceAfterCopy(io, descriptor, systemError);
        if (code != kQvNoError) {
            // The last chunk read is still written: a source gone from the card lives on whole in
            // the copy, which keeps its temporary name.
            fReadFailed.store(true);
            failSource(code, systemError);
        }
    }
    return code;
}

void JobTaskFile::writeToDestination(QvJobTaskFileWriteToolSetRec* writer)
{
    writer->fStarted = true;
    JobTaskPath* target = writer->fDestination;
    const uint64_t size = fSource.fSize.load();
    if (writer->fStop == 0 && target->fBytesTransferred.get() < size) {
        QvFileIO& io = IOOf(jobRef());
        const int descriptor = target->fDescriptor.load();
        const uint64_t offset = writer->fCopyRecord->fChunkOffset;
        const int64_t written =
            QvFileIOWriteFully(io, descriptor, writer->fCopyRecord->fBuffer.get(), writer->fChunkLength, offset);
        if (written < 0) {
            writer->fResult = static_cast<int>(written);
            writer->fFailedCall = "write";
            return;
        }
        if (writer->fDeferSync) {
            // Its batch syncs it; meanwhile the medium already takes it. Dirty pages cannot be
            // dropped: the copy leaves the page cache once synced.
            io.startWriteback(descriptor, offset, writer->fChunkLength);
        } else {
            const int synced = QvFileIOSyncFully(io, descriptor);
            if (synced != 0) {
                writer->fResult = synced;
                writer->fFailedCall = "sync";
                return;
            }
            io.adviseDontNeed(descriptor, offset, writer->fChunkLength);
        }
        target->fBytesTransferred += writer->fChunkLength;
        writer->fBytesWritten = written;
    }
}

QvError JobTaskFile::writeChunk(QvCopyToolSetRecV2* record)
{
    const uint64_t size = fSource.fSize.load();
    const uint64_t chunk = record->fBytesRead;
    const std::vector<JobTaskPath*> targets = destinations();
    const size_t count = targets.size();
    // A file moved in one pass is synced with its batch, when the run syncs in batches and a copy of
    // it has anything to write out. Copies kept in memory only are synced by their writers at once,
    // as larger files' copies are: handing them over would cost more than their syncs.
    const bool deferSync =
        record->fSyncBatches != nullptr && size > 0 && size <= record->fBufferSize && size <= kQvChunkSize &&
        std::any_of(targets.begin(), targets.end(),
                    [](const JobTaskPath* target) { return !target->fFailed.load() && !target->fInMemory.load(); });
    if (chunk > 0 && count > 0) {
        std::vector<QvJobTaskFileWriteToolSetRec> writers(count);
        for (size_t index = 0; index < count; ++index) {
            QvJobTaskFileWriteToolSetRec& writer = writers[index];
            // A copy that failed once takes no later chunk, which would land after a hole.
            writer.fStop = targets[index]->fFailed.load() ? 1 : 0;
            writer.fDeferSync = deferSync;
            writer.fCopyRecord = record;
            writer.fDestination = targets[index];
            writer.fChunkLength = chunk;
        }
        std::function<void(size_t)> write = [&](size_t index) { writeToDestination(&writers[index]); };
        QvError startError = kQvNoError;
        if (record->fWriters != nullptr)
            startError = record->fWriters->run(count, write);
        else
            for (size_t index = 0; index < count; ++index)
                write(index);
        for (const QvJobTaskFileWriteToolSetRec& writer : writers) {
            JobTaskPath* target = writer.fDestination;
            if (!writer.fStarted) {
                // Its writer never ran: the copy now lacks this chunk and must not go on.
                target->failCopy(startError != kQvNoError ? startError : kQvTaskThreadFailed);
                log("No writer for the copy '%s'", QvLogPath(target->path()).c_str());
            } else if (writer.fResult < 0) {
                target->failCopy(kQvTaskDestinationWriteFailed, -writer.fResult);
                log("Cannot %s the copy '%s' at %llu: %s", writer.fFailedCall, QvLogPath(target->path()).c_str(),
                    static_cast<unsigned long long>(record->fChunkOffset), strerror(-writer.fResult));
            } else if (writer.fBytesWritten > 0) {
                record->fBytesWritten += chunk;
            }
        }
        fBytesWritten += record->fBytesWritten;
    }

    bool complete = true;
    bool healthyLeft = count == 0;
    for (JobTaskPath* target : targets) {
        if (target->fFailed.load())
            continue;
        healthyLeft = true;
        complete = complete && target->fBytesTransferred.get() == size;
    }
    if (!healthyLeft)
        fDestinationsAllFailed.store(true);
    // A source found changed after its last chunk leaves no copy whole. A copy still to be synced
    // is whole once its batch has synced it.
    if (complete && healthyLeft && !fReadFailed.load()) {
        if (deferSync) {
            fAwaitingSync.store(true);
        } else {
            for (JobTaskPath* target : targets)
                if (!target->fFailed.load())
                    target->fWrittenWhole.store(true);
            stamp(fCopyEnd);
        }
    }
    const QvError failure = firstCopyError();
    if (failure != kQvNoError) {
        // Handed up once nothing more will be written: the healthy copies are complete, or none is left.
        if (complete || !healthyLeft)
            return copyFailureToTask(failure);
        return kQvNoError;
    }
    return kQvNoError;
}

bool JobTaskFile::readWriteForCopy(QvCopyToolSetRecV2* record, QvError* error)
{
    // Read stage.
    record->fReadGate->take();
    record->fDoneGate->release();
    record->fBytesWritten = 0;
    record->fBytesRead = 0;
    bool allRead = false;
    // A cancelled job starts no further chunk, so every worker returns within one chunk's time
    // instead of each reading its chunk in turn first.
    JobEngineContext* job = jobRef();
    const bool jobCancelled = job != nullptr && job->jobCancelled();
    QvError code = jobCancelled ? kQvTaskCancelled : readChunk(record, allRead);

    // Checksum stage.
    record->fChecksumGate->take();
    record->fReadGate->release();
    if (code == kQvNoError && (record->fBytesRead > 0 || allRead)) {
        std::lock_guard<QvSmallMutex> guard(fSource.fChecksumMutex);
        if (record->fBytesRead > 0)
            code = UpdateChecksum(&fSource.fChecksum, record->fBuffer.get(), record->fBytesRead);
        if (code == kQvNoError && allRead && !fSource.fChecksum.fFinal && !fReadFailed.load())
            code = FinalChecksum(&fSource.fChecksum);
        if (code != kQvNoError) {
            // A chunk missing from the digest makes every later comparison meaningless.
            fReadFailed.store(true);
            record->fBytesRead = 0;
            mergeError(code);
        }
    }

    // Write stage.
    record->fWriteGate->take();
    record->fChecksumGate->release();
    const QvError writeError = jobCancelled ? kQvNoError : writeChunk(record);
    if (code == kQvNoError)
        code = writeError;

    // Done stage.
    record->fDoneGate->take();
    record->fWriteGate->release();
    QvErrorSet(error, code);
    return allRead || code != kQvNoError;
}

void JobTaskFile::cleanUpCopy(QvCopyToolSetRecV2* record)
{
    if (!leaveCopy(record))
        return;
    // The last worker out: every chunk of the task has been written by now, and a worker that
    // joins later finds every chunk read (or the task failed) and touches no descriptor. The copies
    // are closed before they are named and given their times, so no file system's update at close
    // replaces the time given.
    closeDescriptor(fSource);
    if (fAwaitingSync.load() && record->fSyncBatches != nullptr) {
        // The copies stay open until their batch is synced: a failure to write them out is reported
        // to the descriptors that were open while it happened.
        if (!fNamingDone.exchange(true))
            record->fSyncBatches->add(this);
        return;
    }
    for (JobTaskPath* destination : fDestinations)
        if (destination != nullptr)
            closeDescriptor(*destination);
    if (fNamingDone.exchange(true))
        return;
    nameWholeCopies();
    if (fSourceChecked.load() && !fReadFailed.load())
        applyFileTimes(&fSourceAtOpen, record->fFolderTimes);
    syncCopyTimes({});
    syncNamesAndCount();
}
void JobTaskFile::giveUpWholeCopy(JobTaskPath& copy, QvError code, int systemError, QvWholeCopyGivenUp why)
{
    JobTask::giveUpWholeCopy(copy, code, systemError, why);
    fCopied.store(false); // as for any copy that failed: the task is not copied whole everywhere
}
