// Verification of a task's copies (and of its source, for the integrity pass): set-up, the reads,
// clean-up and the comparisons.

#include "jobcenter/engine/JobTask.h"

#include "foundation/ShellServices.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "jobcenter/engine/QvFanOut.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

using jobtask::IOOf;
using jobtask::StatInItsFolder;

// ---- Verification ----

QvError JobTask::verifyPaths(const QvVerifyToolSetRec* record, std::vector<JobTaskPath*>& paths, bool& sizesOnlyMode)
{
    // Chooses the paths a pass reads and whether it reads only their sizes.
    if (record->fVerifyType == kQvVerifyDestinations) {
        // A failed copy is left alone: only the copies still standing are read.
        paths.clear();
        for (JobTaskPath* destination : fDestinations)
            if (destination == nullptr || destination->copyError() == kQvNoError)
                paths.push_back(destination);
        sizesOnlyMode = sizesOnly();
        return kQvNoError;
    }
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
        paths = {&fSourceIntegrity};
        // The integrity pass always reads the source's contents, never only its size.
        sizesOnlyMode = false;
        return kQvNoError;
    }
    return kQvTaskUnknownVerifyKind;
}

QvError JobTask::setupSourceIntegrity()
{
    const std::string path = fSource.path();
    if (path.empty())
        return kQvTaskMissingEntry;
    fSourceIntegrity.setPath(path);
    struct stat info = {};
    // Above PATH_MAX the file is reached through its opened folder.
    const int result = StatInItsFolder(IOOf(fJob), path, &info);
    if (result != 0) {
        log("Cannot examine '%s' for source integrity (%s)", QvLogPath(path).c_str(), strerror(-result));
        // The failure is recorded on the source with the positive errno, so reports can say why
        // the source failed.
        fSource.failCopy(kQvTaskCannotOpen, -result);
        return kQvTaskCannotOpen;
    }
    fSourceIntegrity.fSize.store(static_cast<uint64_t>(info.st_size));
    return kQvNoError;
}

QvError JobTask::setupVerify(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
        // Only one worker sets up the integrity path. The others find its path already set and go
        // straight to the per-path set-up after the unlock.
        fSourceIntegritySetUp.lock();
        QvError code = kQvNoError;
        if (fSourceIntegrity.path().empty())
            code = setupSourceIntegrity();
        fSourceIntegritySetUp.unlock();
        return code != kQvNoError ? code : setupVerify(record, &fSourceIntegrity, false);
    }
    if (record->fVerifyType != kQvVerifyDestinations)
        return kQvTaskUnknownVerifyKind;
    QvFileIO& io = IOOf(fJob);
    const bool sizesOnlyMode = sizesOnly();
    bool standing = false;
    for (JobTaskPath* destination : fDestinations) {
        // A null entry stops set-up here, so the destinations after it are not set up.
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        // Each copy fails on its own: the copies beside it are still verified.
        const QvError code = setupVerifyOfCopy(record, *destination, io, sizesOnlyMode);
        if (code != kQvNoError)
            destination->failCopy(code);
        standing = standing || destination->copyError() == kQvNoError;
    }
    // If both of two copies fail, the first copy error is returned. With no destinations, set-up
    // succeeds.
    return standing || fDestinations.count() == 0 ? kQvNoError : firstCopyError();
}

QvError JobTask::setupVerifyOfCopy(QvVerifyToolSetRec* record, JobTaskPath& destination, QvFileIO& io,
                                   bool sizesOnlyMode)
{
    // Another worker has examined and opened this copy already: its size stands for the pass.
    if (destination.fOpenedForVerify.get())
        return destination.copyError() == kQvNoError ? setupVerify(record, &destination, sizesOnlyMode) : kQvNoError;
    const std::string path = destination.path();
    struct stat info = {};
    // A failed copy is only measured, so the reports show what it holds; one that never took its
    // final name was measured under its temporary name when its copy ended.
    if (destination.copyError() != kQvNoError) {
        // A non-empty temporary path means the copy never took its final name, so its earlier
        // measurement stands.
        if (destination.temporaryPath().empty() && StatInItsFolder(io, path, &info) == 0)
            destination.fSize.store(static_cast<uint64_t>(info.st_size));
        return kQvNoError;
    }
    // A copy opened to be read is measured through its descriptor; any other is measured here.
    const bool measuredWhenOpened = !sizesOnlyMode && measuresCopiesWhenOpened();
    if (!measuredWhenOpened) {
        const int result = StatInItsFolder(io, path, &info);
        if (result != 0) {
            log("Cannot examine the copy '%s' for verification (%s)", QvLogPath(path).c_str(), strerror(-result));
            return destination.failCopy(kQvTaskCannotOpen, -result);
        }
        destination.fSize.store(static_cast<uint64_t>(info.st_size));
        // Only a file can be an empty copy of a non-empty source; a folder's size means nothing.
        if (S_ISREG(info.st_mode) && info.st_size == 0 && fSource.fSize.load() != 0) {
            log("The copy '%s' is empty", QvLogPath(path).c_str());
            return kQvTaskEmptyDestination;
        }
    }
    QvError code = setupVerify(record, &destination, sizesOnlyMode);
    // Opened only when it is a regular file.
    if (code == kQvNoError && measuredWhenOpened && destination.fSize.load() == 0 && fSource.fSize.load() != 0) {
        log("The copy '%s' is empty", QvLogPath(path).c_str());
        code = kQvTaskEmptyDestination;
    }
    if (code == kQvNoError)
        stamp(fVerifyStart);
    return code;
}

bool JobTask::readForVerify(QvVerifyToolSetRec* record, QvError* error)
{
    // Reset on each call, because the readers' counts are added to it below.
    record->fBytesHandled = 0;
    std::vector<JobTaskPath*> paths;
    bool sizesOnlyMode = false;
    QvError code = verifyPaths(record, paths, sizesOnlyMode);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return false;
    }
    const size_t count = paths.size();
    std::vector<QvJobTaskReadToolSetRec> readers(count);
    for (size_t index = 0; index < count; ++index) {
        readers[index].fVerifyRecord = record;
        readers[index].fPath = paths[index];
        readers[index].fSizesOnly = sizesOnlyMode;
    }
    std::function<void(size_t)> read = [&](size_t index) { readForVerifyThread(&readers[index]); };
    bool small = true;
    for (JobTaskPath* path : paths)
        small = small && path != nullptr && path->fSize.load() <= kQvVerifyPiece;
    if (record->fReaders != nullptr && !small)
        code = record->fReaders->run(count, read);
    else
        for (size_t index = 0; index < count; ++index)
            read(index);
    // The pass is finished only when every path is: a longer copy is read to its end.
    bool allFinished = code == kQvNoError;
    const bool copies = record->fVerifyType == kQvVerifyDestinations;
    for (const QvJobTaskReadToolSetRec& reader : readers) {
        // Bytes are counted even from readers that failed.
        record->fBytesHandled += reader.fBytesRead;
        // A copy that cannot be read fails on its own; the others are read on.
        if (copies && reader.fError != kQvNoError && reader.fPath != nullptr)
            reader.fPath->failCopy(reader.fError);
        else if (code == kQvNoError)
            code = reader.fError;
        // For example, copy A read to its end and copy B failing still count as finished. An
        // integrity reader that failed before its end does not.
        allFinished = allFinished && (reader.fFinished || (copies && reader.fError != kQvNoError));
    }
    fBytesVerified += record->fBytesHandled;
    // The pass fails only when every copy has failed, and it fails with the first copy's error.
    if (code == kQvNoError && copies && count > 0 && !anyCopyStanding())
        code = firstCopyError();
    QvErrorSet(error, code);
    // The finished flag and the error are separate: a pass can finish and still report an error.
    return allFinished;
}

void JobTask::readForVerifyThread(QvJobTaskReadToolSetRec* reader)
{
    reader->fFinished =
        readForVerify(reader->fVerifyRecord, reader->fPath, reader->fSizesOnly, &reader->fBytesRead, &reader->fError);
}

QvError JobTask::cleanUpVerify(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
        // Only the second source path's descriptor belongs to this pass.
        closeDescriptor(fSourceIntegrity);
        return kQvNoError;
    }
    if (record->fVerifyType != kQvVerifyDestinations)
        return kQvTaskUnknownVerifyKind;
    QvError code = kQvNoError;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr) {
            code = kQvTaskMissingEntry;
            // A null entry is noted, and the remaining copies are still closed.
            continue;
        }
        closeDescriptor(*destination);
    }
    // The end is stamped even when a null entry was met.
    stamp(fVerifyEnd);
    return code;
}

QvError JobTask::runVerifications(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifyDestinations) {
        // The copies still standing were compared on their own; the task is verified only when
        // none of its copies failed, at the copy or here.
        QvError code = runVerifications();
        if (code == kQvNoError)
            code = fTaskError.get();
        // Errors are chosen in order: the comparison's error first, then the task's error, then
        // the first copy's failure.
        return code != kQvNoError ? code : firstCopyError();
    }
    if (record->fVerifyType == kQvVerifySourceIntegrity)
        return runSourceIntegrity();
    return kQvTaskUnknownVerifyKind;
}

QvError JobTask::readFileSizeForVerify(QvVerifyToolSetRec*, JobTaskPath* path, unsigned long* bytesRead,
                                       unsigned long long size)
{
    // The read mutex keeps two readers from reporting the same bytes for one path.
    std::lock_guard<QvSmallMutex> guard(path->fReadMutex);
    if (path->fBytesReadForVerify.get() < size) {
        *bytesRead = static_cast<unsigned long>(size - path->fBytesReadForVerify.get());
        // For example, 4096 bytes recorded and a size of 10000 report 5904 now, and 0 on every
        // later call.
        path->fBytesReadForVerify.set(size);
    } else {
        *bytesRead = 0;
    }
    return kQvNoError;
}

QvError JobTask::compareChecksums()
{
    QvError first = kQvNoError;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        // Copies that already failed keep their first error and are not compared.
        if (destination->copyError() != kQvNoError)
            continue;
        QvError code;
        {
            // Both mutexes are taken together by scoped_lock, so two workers locking the pair
            // cannot deadlock each other.
            std::scoped_lock guard(fSource.fChecksumMutex, destination->fChecksumMutex);
            // If no reader finalised the copy's checksum, it is finalised here under the lock.
            if (!destination->fChecksum.fFinal)
                FinalChecksum(&destination->fChecksum);
            // An empty digest on either side, or digests of different lengths, cannot be compared
            // byte for byte.
            if (destination->fChecksum.fDigestLength < 1 || fSource.fChecksum.fDigestLength < 1 ||
                destination->fChecksum.fDigestLength != fSource.fChecksum.fDigestLength)
                code = kQvChecksumLengthMismatch;
            else
                code = CompareChecksums(&fSource.fChecksum, &destination->fChecksum);
        }
        // The log runs after the inner block has released its locks, because checksumText takes
        // each checksum mutex itself.
        if (code == kQvChecksumMismatch) {
            log("Verification Failure:\nSource: Checksum='%s', Path='%s'\nDestination: Checksum='%s', Path='%s'\n",
                fSource.checksumText().c_str(), QvLogPath(fSource.path()).c_str(), destination->checksumText().c_str(),
                QvLogPath(destination->path()).c_str());
        }
        // Each copy is judged on its own: one that differs leaves the others verified.
        if (code == kQvNoError)
            destination->fVerified.store(true);
        else if (first == kQvNoError)
            first = destination->failCopy(code);
        else
            destination->failCopy(code);
    }
    return first;
}

QvError JobTask::compareSourceChecksums()
{
    // An empty path means the integrity pass was never set up.
    if (fSourceIntegrity.path().empty())
        return kQvTaskMissingEntry;
    std::scoped_lock guard(fSource.fChecksumMutex, fSourceIntegrity.fChecksumMutex);
    if (!fSourceIntegrity.fChecksum.fFinal)
        FinalChecksum(&fSourceIntegrity.fChecksum);
    // Unlike compareChecksums, only the second read's digest is checked for emptiness.
    if (fSourceIntegrity.fChecksum.fDigestLength < 1 ||
        fSourceIntegrity.fChecksum.fDigestLength != fSource.fChecksum.fDigestLength)
        return kQvChecksumLengthMismatch;
    return CompareChecksums(&fSource.fChecksum, &fSourceIntegrity.fChecksum);
}

QvError JobTask::compareFilesizes()
{
    // These sizes are the ones measured at verify set-up, or taken through each copy's descriptor.
    const uint64_t size = fSource.fSize.load();
    QvError first = kQvNoError;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        if (destination->copyError() != kQvNoError)
            continue;
        // Equal sizes alone mark a copy verified in this mode.
        if (destination->fSize.load() == size) {
            destination->fVerified.store(true);
            continue;
        }
        log("Verification Failure: the copy '%s' holds %llu bytes, the source %llu",
            QvLogPath(destination->path()).c_str(), static_cast<unsigned long long>(destination->fSize.load()),
            static_cast<unsigned long long>(size));
        destination->failCopy(kQvTaskSizeMismatch);
        if (first == kQvNoError)
            first = kQvTaskSizeMismatch;
    }
    return first;
}
