// The task that copies one regular file to every destination and verifies the copies.

#include "jobcenter/engine/JobTaskFile.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvRenameNoReplace.h"
#include "foundation/QvStageGate.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/CopySyncBatches.h"
#include "jobcenter/engine/CopyTimeChecks.h"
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
#include <memory>
#include <new>
#include <vector>

using jobtask::CallInItsFolder;
using jobtask::InFolder;
using jobtask::IOOf;
using jobtask::NameInFolder;
using jobtask::StatInItsFolder;

namespace {

// Destinations are created with this mode (the umask applies).
constexpr mode_t kDestinationMode = 0754;

// The verification buffer of a reader thread: made once per thread and reused.
uint8_t* ReaderBuffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (buffer == nullptr)
        buffer.reset(new (std::nothrow) uint8_t[kQvVerifyPiece]);
    return buffer.get();
}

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

QvError JobTaskFile::checkSourceUnchanged(const struct stat& info, const char* when)
{
    const uint64_t copied = fSource.fSize.load();
    if (static_cast<uint64_t>(info.st_size) == copied)
        return kQvNoError;
    log("The source '%s' changed size after the copy (%llu bytes copied, %lld %s)", QvLogPath(fSource.path()).c_str(),
        static_cast<unsigned long long>(copied), static_cast<long long>(info.st_size), when);
    return kQvTaskShortRead;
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

namespace {

// The differences between the source as it was opened and as it is now, through its descriptor and
// its path ("" when there are none). On a card unmounted and mounted again (`remounted`: its path now
// lies on another mount than the file opened) FAT, exFAT and FUSE may give the same file another
// inode number, and FAT and exFAT keep no status-change time of their own: the name must then lead to
// a file of the size and modification time read, and the status-change time counts only where the
// file kept its number. On a card that stayed mounted, another number is another file.
std::string SourceChanges(const struct stat& opened, const struct stat& now, int pathResult, const struct stat& atPath,
                          bool remounted)
{
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    const auto sameNumber = [&opened](const struct stat& info) {
        return info.st_dev == opened.st_dev && info.st_ino == opened.st_ino;
    };
    std::string changes;
    const auto add = [&changes](const std::string& change) { changes += (changes.empty() ? "" : ", ") + change; };
    // A name that cannot be looked up (a card pulled) leaves the file read as it was.
    // (Where the name's status is the one compared below, its size and time are told there.)
    if (pathResult == 0 && !sameNumber(atPath)) {
        if (!remounted)
            add("another file now has its name");
        else if (&atPath != &now && (atPath.st_size != opened.st_size || !same(atPath.st_mtim, opened.st_mtim)))
            add("another file has its name on the card mounted again");
    }
    if (opened.st_size != now.st_size)
        add("size " + std::to_string(opened.st_size) + " -> " + std::to_string(now.st_size) + " bytes");
    if (!same(opened.st_mtim, now.st_mtim))
        add("modified " + QvFileTimeText(opened.st_mtim) + " -> " + QvFileTimeText(now.st_mtim));
    if (!same(opened.st_ctim, now.st_ctim) && (!remounted || sameNumber(now)))
        add("status changed " + QvFileTimeText(opened.st_ctim) + " -> " + QvFileTimeText(now.st_ctim));
    return changes;
}

} // namespace

bool JobTaskFile::sourcePathRemounted(QvFileIO& io) const
{
    QvMountNumber atPath;
    const int result = CallInItsFolder(
        io, fSource.path(), [&](int folder, const std::string& name) { return io.mountOf(folder, name, &atPath); });
    return result == 0 && atPath.differsFrom(fSourceMount);
}

QvError JobTaskFile::checkSourceAfterCopy(QvFileIO& io, int descriptor, int& systemError)
{
    systemError = 0;
    const uint64_t size = fSource.fSize.load();
    // The mount the file was read from, for the check after the job's copies (unknown when the
    // kernel cannot tell: every change of number then counts).
    if (io.mountOf(descriptor, "", &fSourceMount) != 0)
        fSourceMount = QvMountNumber();
    // Bytes rewritten in place keep the size: only the times tell. A file put in its place leaves
    // the one read unchanged: only the name tells. While the name still leads to the file read, its
    // status is that file's, and the descriptor need not be asked again.
    struct stat atPath = {};
    const int pathResult = StatInItsFolder(io, fSource.path(), &atPath);
    struct stat now = atPath;
    bool remounted = false;
    if (pathResult != 0 || atPath.st_dev != fSourceAtOpen.st_dev || atPath.st_ino != fSourceAtOpen.st_ino) {
        const int result = io.statDescriptor(descriptor, &now);
        if (result != 0) {
            log("Cannot examine the source '%s' after its copy: %s", QvLogPath(fSource.path()).c_str(),
                strerror(-result));
            systemError = -result;
            return kQvTaskShortRead;
        }
        remounted = pathResult == 0 && sourcePathRemounted(io);
    }
    const std::string changes = SourceChanges(fSourceAtOpen, now, pathResult, atPath, remounted);
    if (!changes.empty()) {
        log("The source '%s' changed while it was being copied (%s)", QvLogPath(fSource.path()).c_str(),
            changes.c_str());
        return kQvTaskSourceChanged;
    }
    if (static_cast<uint64_t>(now.st_size) != size) {
        log("The source '%s' changed size before its copy (%llu bytes when the sources were read, %lld when "
            "copied)",
            QvLogPath(fSource.path()).c_str(), static_cast<unsigned long long>(size),
            static_cast<long long>(now.st_size));
        return kQvTaskShortRead;
    }
    return kQvNoError;
}

QvError JobTaskFile::checkSourceAsRead()
{
    if (!fSourceAtOpenTaken.load() || fTaskError.get() != kQvNoError)
        return kQvNoError;
    QvFileIO& io = IOOf(jobRef());
    struct stat now = {};
    const int result = StatInItsFolder(io, fSource.path(), &now);
    if (result == -ENOENT || result == -ENOTDIR)
        return kQvNoError;
    if (result != 0) {
        log("Cannot examine the source '%s' after its copy: %s", QvLogPath(fSource.path()).c_str(), strerror(-result));
        return failSource(kQvTaskShortRead, -result);
    }
    const bool remounted =
        (now.st_dev != fSourceAtOpen.st_dev || now.st_ino != fSourceAtOpen.st_ino) && sourcePathRemounted(io);
    const std::string changes = SourceChanges(fSourceAtOpen, now, 0, now, remounted);
    if (changes.empty())
        return kQvNoError;
    log("The source '%s' changed after it was copied (%s%s)", QvLogPath(fSource.path()).c_str(), changes.c_str(),
        remounted ? "; the card was mounted again meanwhile" : "");
    return failSource(kQvTaskSourceChanged);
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

void JobTaskFile::syncNamesAndCount()
{
    CopyFolderSyncs folders;
    for (JobTaskPath* copy : namedCopies())
        folders.add(QvPathParentFolder(copy->path()), copy->fFolderDescriptor.load());
    if (!folders.empty())
        failCopiesInFolders(folders.sync(IOOf(jobRef()), jobRef()));
    countNamedCopies();
}

std::vector<JobTaskPath*> JobTaskFile::namedCopies() const
{
    std::vector<JobTaskPath*> copies;
    for (JobTaskPath* copy : fDestinations)
        if (copy != nullptr && copy->copyError() == kQvNoError && copy->fWrittenWhole.load() &&
            copy->temporaryPath().empty() && copy->fFolderDescriptor.load() >= 0)
            copies.push_back(copy);
    return copies;
}

void JobTaskFile::countNamedCopies()
{
    // Checked after its last chunk and unchanged: every byte of the copies is the source's.
    bool whole = fSourceChecked.load() && !fReadFailed.load();
    for (JobTaskPath* copy : fDestinations)
        whole = whole && copy != nullptr && copy->copyError() == kQvNoError && copy->fWrittenWhole.load() &&
                copy->temporaryPath().empty();
    fCopied.store(whole);
    for (JobTaskPath* copy : fDestinations)
        if (copy != nullptr)
            closeFolder(*copy);
}

void JobTaskFile::giveUpWholeCopy(JobTaskPath& copy, QvError code, int systemError)
{
    JobTask::giveUpWholeCopy(copy, code, systemError);
    fCopied.store(false); // as for any copy that failed: the task is not copied whole everywhere
}

std::vector<JobTaskPath*> JobTaskFile::copiesAwaitingSync() const
{
    std::vector<JobTaskPath*> copies;
    if (!fAwaitingSync.load())
        return copies;
    const uint64_t size = fSource.fSize.load();
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr || destination->copyError() != kQvNoError ||
            destination->fBytesTransferred.get() != size)
            continue;
        if (destination->fDescriptor.load() >= 0)
            copies.push_back(destination);
    }
    return copies;
}

void JobTaskFile::syncAndNameWrittenCopies(const std::function<int(const JobTaskPath* copy)>& sync,
                                           CopyFolderTimes* folderTimes,
                                           const std::function<bool(const JobTaskPath* copy)>& timesCarried)
{
    QvFileIO& io = IOOf(jobRef());
    const std::vector<JobTaskPath*> awaiting = copiesAwaitingSync();
    bool anyWhole = false;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            continue;
        const int descriptor = destination->fDescriptor.load();
        if (std::find(awaiting.begin(), awaiting.end(), destination) != awaiting.end()) {
            const int synced = sync(destination);
            if (synced != 0) {
                destination->failCopy(kQvTaskDestinationWriteFailed, -synced);
                log("Cannot sync the copy '%s': %s", QvLogPath(destination->path()).c_str(), strerror(-synced));
            } else {
                // On the medium: its pages are clean now and can go, so verification reads the medium.
                io.adviseDontNeed(descriptor, 0, 0);
                destination->fWrittenWhole.store(true);
                anyWhole = true;
            }
        }
        closeDescriptor(*destination);
    }
    fAwaitingSync.store(false);
    if (anyWhole)
        stamp(fCopyEnd);
    const QvError failure = firstCopyError();
    if (failure != kQvNoError)
        copyFailureToTask(failure);
    nameWholeCopies();
    if (fSourceChecked.load() && !fReadFailed.load())
        applyFileTimes(&fSourceAtOpen, folderTimes);
    syncCopyTimes(timesCarried);
}

void JobTaskFile::syncCopyTimes(const std::function<bool(const JobTaskPath* copy)>& carried)
{
    const QvSettingsRec* kept = settings();
    if (kept == nullptr || !kept->keepOriginalFileModificationDate || !fSourceChecked.load() || fReadFailed.load())
        return;
    QvFileIO& io = IOOf(jobRef());
    for (JobTaskPath* copy : namedCopies()) {
        if (copy->fInMemory.load() || (carried && carried(copy)))
            continue;
        const NameInFolder file = InFolder(copy->fFolderDescriptor.load(), copy->path());
        int result = io.openToSync(file.folder, file.name);
        if (result >= 0) {
            const int descriptor = result;
            result = QvFileIOSyncFully(io, descriptor);
            io.closeFile(descriptor);
        }
        if (result != 0) {
            log("Cannot sync the copy '%s' after its time was given: %s", QvLogPath(copy->path()).c_str(),
                strerror(-result));
            giveUpWholeCopy(*copy, kQvTaskDestinationWriteFailed, -result);
        }
    }
}

void JobTaskFile::leaveWrittenCopiesUnsynced()
{
    const std::vector<JobTaskPath*> awaiting = copiesAwaitingSync();
    fAwaitingSync.store(false);
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            continue;
        const bool written = std::find(awaiting.begin(), awaiting.end(), destination) != awaiting.end();
        closeDescriptor(*destination);
        const std::string temporary = destination->temporaryPath();
        if (!temporary.empty()) {
            log(written ? "The copy of '%s' was not synced before the cancel; it stays as '%s'"
                        : "The incomplete copy of '%s' stays as '%s'",
                QvLogPath(fSource.path()).c_str(), QvLogPath(temporary).c_str());
            measureUnderTemporaryName(*destination, temporary);
        }
        closeFolder(*destination);
    }
}

void JobTaskFile::nameWholeCopies()
{
    const uint64_t size = fSource.fSize.load();
    // Checked after its last chunk and unchanged: every byte of the copies is the source's.
    const bool sourceWhole = fSourceChecked.load() && !fReadFailed.load();
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            continue;
        const std::string temporary = destination->temporaryPath();
        if (temporary.empty())
            continue;
        if (!sourceWhole || !destination->fWrittenWhole.load() || destination->copyError() != kQvNoError ||
            destination->fBytesTransferred.get() != size) {
            log("The incomplete copy of '%s' stays as '%s'", QvLogPath(fSource.path()).c_str(),
                QvLogPath(temporary).c_str());
            measureUnderTemporaryName(*destination, temporary);
            continue;
        }
        int systemError = 0;
        const QvError code = giveFinalName(*destination, temporary, systemError);
        if (code != kQvNoError) {
            // That copy failed alone; the copies that took their names are still verified.
            giveUpWholeCopy(*destination, code, systemError);
            measureUnderTemporaryName(*destination, temporary);
        }
    }
}

void JobTaskFile::measureUnderTemporaryName(JobTaskPath& destination, const std::string& temporary)
{
    struct stat info = {};
    const NameInFolder file = InFolder(destination.fFolderDescriptor.load(), temporary);
    if (IOOf(jobRef()).statAt(file.folder, file.name, &info) == 0)
        destination.fSize.store(static_cast<uint64_t>(info.st_size));
}

QvError JobTaskFile::giveFinalName(JobTaskPath& destination, const std::string& temporary, int& systemError)
{
    QvFileIO& io = IOOf(jobRef());
    const int folder = destination.fFolderDescriptor.load();
    const NameInFolder from = InFolder(folder, temporary);
    const std::string wanted = destination.path();
    std::string name = wanted;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Every candidate lies in the copy's folder: only its last component changes.
        const int result = QvRenameNoReplace(io, from.folder, from.name, InFolder(folder, name).name);
        if (result == 0) {
            destination.setTemporaryPath({});
            if (name != wanted) {
                log("The name '%s' was taken while the copy was made; the copy is '%s'", QvLogPath(wanted).c_str(),
                    QvLogPath(name).c_str());
                destination.setPath(name);
            }
            return kQvNoError;
        }
        if (result != -EEXIST) {
            log("Cannot give the copy '%s' its name '%s': %s", QvLogPath(temporary).c_str(), QvLogPath(name).c_str(),
                strerror(-result));
            systemError = -result;
            return kQvTaskDestinationWriteFailed;
        }
        // Taken by someone else meanwhile: the next free automatic name, without asking.
        QvError code = kQvNoError;
        name = evaluatePath(wanted, &code);
        if (code != kQvNoError)
            break;
    }
    log("Cannot find a free name for the copy '%s'; it stays as '%s'", QvLogPath(wanted).c_str(),
        QvLogPath(temporary).c_str());
    return kQvTaskDestinationWriteFailed;
}

// ---- Verification ----

QvError JobTaskFile::setupVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnlyMode)
{
    QvAtomic<bool>* flag = nullptr;
    if (record->fVerifyType == kQvVerifyDestinations)
        flag = &fVerifySetUp;
    else if (record->fVerifyType == kQvVerifySourceIntegrity)
        flag = &fSourceIntegritySetUp;
    else
        return kQvTaskUnknownVerifyKind;
    flag->lock();
    if (!flag->get()) {
        fSubTaskState.set(kQvSubTaskVerifying);
        fBytesVerified.set(0);
        flag->set(true);
    }
    flag->unlock();

    QvError code = kQvNoError;
    path->fOpenedForVerify.lock();
    if (!path->fOpenedForVerify.get()) {
        path->fOffset.set(0);
        if (!sizesOnlyMode) {
            {
                std::lock_guard<QvSmallMutex> guard(path->fChecksumMutex);
                path->fChecksumHole = kQvNoError;
                if (!path->fChecksum.fActive && !path->fChecksum.fFinal)
                    code = InitChecksumRec(&path->fChecksum, checksumType());
            }
            if (code == kQvNoError) {
                struct stat info = {};
                int systemError = 0;
                const int descriptor = openRegularFile(path->path(), kQvOpenForVerify, info, code, systemError);
                notePathFailure(path, code, systemError);
                if (descriptor >= 0)
                    path->fDescriptor.store(descriptor);
                if (descriptor >= 0 && path == &fSourceIntegrity) {
                    code = checkSourceUnchanged(info, "at the start of its integrity check");
                    notePathFailure(path, code, 0);
                } else if (descriptor >= 0)
                    path->fSize.store(static_cast<uint64_t>(info.st_size)); // the copy as it is read
                else if (path != &fSourceIntegrity && StatInItsFolder(IOOf(jobRef()), path->path(), &info) == 0)
                    path->fSize.store(static_cast<uint64_t>(info.st_size)); // for the reports of a failed copy
            }
        }
        path->fOpenedForVerify.set(true);
        fBytesToVerify += path->fSize.load();
    }
    path->fOpenedForVerify.unlock();
    return code;
}

bool JobTaskFile::readForVerify(QvVerifyToolSetRec* record, JobTaskPath* path, bool sizesOnlyMode,
                                unsigned long* bytesRead, QvError* error)
{
    if (sizesOnlyMode) {
        QvErrorSet(error, readFileSizeForVerify(record, path, bytesRead, path->fSize.load()));
        return true;
    }
    return readFromDestination(record, path, bytesRead, error);
}

bool JobTaskFile::readFromDestination(QvVerifyToolSetRec*, JobTaskPath* path, unsigned long* bytesRead, QvError* error)
{
    *bytesRead = 0;
    uint8_t* buffer = ReaderBuffer();
    if (buffer == nullptr) {
        QvErrorSet(error, kQvTaskBufferAllocation);
        return false;
    }
    // One chunk of a path at a time, in file order, by whichever worker's reader comes: the kernel's
    // readahead then only runs ahead into chunks still to be read (and dropped after them). Read at
    // two places at once, the readahead of one reader lands in a range the other has already read
    // and dropped, and what is still in flight when the file is closed cannot be dropped.
    std::unique_lock<QvSmallMutex> reading(path->fReadMutex);
    const uint64_t size = path->fSize.load();
    const uint64_t offset = path->fOffset.get();
    if (offset >= size) {
        QvErrorSet(error, kQvNoError);
        return true;
    }
    const uint64_t chunk = std::min<uint64_t>(size - offset, kQvChunkSize);
    path->fOffset.set(offset + chunk);
    QvFileIO& io = IOOf(jobRef());
    const int descriptor = path->fDescriptor.load();
    QvError code = kQvNoError;
    // The chunk is read and summed a piece at a time, each piece summed while it is still in the
    // processor's cache; the read lock is held throughout, so the pieces enter the checksum in file
    // order and no other reader reads this copy meanwhile.
    JobEngineContext* job = jobRef();
    // A copy that cannot be read back in full is the destination's fault, not the source's.
    const QvError shortRead = path == &fSourceIntegrity ? kQvTaskShortRead : kQvTaskCopyReadBackFailed;
    for (uint64_t done = 0; done < chunk && code == kQvNoError;) {
        // A cancel stops the reading within a piece's time.
        if (done > 0 && job != nullptr && job->jobCancelled()) {
            code = kQvTaskCancelled;
            break;
        }
        const uint64_t piece = std::min<uint64_t>(chunk - done, kQvVerifyPiece);
        const int64_t count = QvFileIOReadFully(io, descriptor, buffer, piece, offset + done);
        if (count < 0) {
            log("Cannot read '%s' for verification at %llu: %s", QvLogPath(path->path()).c_str(),
                static_cast<unsigned long long>(offset + done), strerror(static_cast<int>(-count)));
            code = shortRead;
            notePathFailure(path, code, static_cast<int>(-count));
        } else if (static_cast<uint64_t>(count) < piece) {
            log("'%s' ended at %llu during verification, before its size of %llu", QvLogPath(path->path()).c_str(),
                static_cast<unsigned long long>(offset + done + count), static_cast<unsigned long long>(size));
            code = shortRead;
            notePathFailure(path, code, 0);
        }
        std::lock_guard<QvSmallMutex> summing(path->fChecksumMutex);
        // A piece that could not be read or summed leaves a hole: every later piece is refused.
        if (path->fChecksumHole != kQvNoError)
            code = path->fChecksumHole;
        if (code == kQvNoError)
            code = UpdateChecksum(&path->fChecksum, buffer, piece);
        if (code != kQvNoError)
            path->fChecksumHole = code;
        done += piece;
    }
    if (code == kQvNoError)
        io.adviseDontNeed(descriptor, offset, chunk);
    reading.unlock();
    const bool last = offset + chunk >= size;
    if (code == kQvNoError && last && path == &fSourceIntegrity) {
        // Bytes appended after the copy lie beyond the size read: only the file's size shows them.
        struct stat info = {};
        const int result = io.statDescriptor(descriptor, &info);
        if (result != 0) {
            log("Cannot examine '%s': %s", QvLogPath(path->path()).c_str(), strerror(-result));
            code = kQvTaskShortRead;
            notePathFailure(path, code, -result);
        } else {
            code = checkSourceUnchanged(info, "at the end of its integrity check");
            notePathFailure(path, code, 0);
        }
    }
    if (code == kQvNoError) {
        path->fBytesReadForVerify += chunk;
        *bytesRead = static_cast<unsigned long>(chunk);
    }
    QvErrorSet(error, code);
    // The path is finished with its last chunk: nothing is left to claim.
    return last;
}

QvError JobTaskFile::runVerifications()
{
    stamp(fHashDate);
    return sizesOnly() ? compareFilesizes() : compareChecksums();
}

QvError JobTaskFile::runSourceIntegrity()
{
    stamp(fHashDate);
    const QvError code = compareSourceChecksums();
    if (code != kQvNoError) {
        log("Source Integrity failed on source file: '%s'", QvLogPath(fSource.path()).c_str());
        notePathFailure(&fSourceIntegrity, code, 0);
    }
    return code;
}
