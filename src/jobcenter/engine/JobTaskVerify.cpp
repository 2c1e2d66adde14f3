#include "jobcenter/engine/JobTask.h"

#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "jobcenter/engine/QvFanOut.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

// Verification of a task's copies (and of its source, for the integrity pass): set-up, the reads,
// clean-up and the comparisons.

using jobtask::IOOf;

// ---- Verification ----

QvError JobTask::verifyPaths(const QvVerifyToolSetRec* record, std::vector<JobTaskPath*>& paths, bool& sizesOnlyMode)
{
    if (record->fVerifyType == kQvVerifyDestinations) {
        paths = destinations();
        sizesOnlyMode = sizesOnly();
        return kQvNoError;
    }
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
        paths = {&fSourceIntegrity};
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
    const int result = IOOf(fJob).statPath(path, &info);
    if (result != 0) {
        log("Cannot examine '%s' for source integrity (%s)", path.c_str(), strerror(-result));
        return kQvTaskCannotOpen;
    }
    fSourceIntegrity.fSize.store(static_cast<uint64_t>(info.st_size));
    return kQvNoError;
}

QvError JobTask::setupVerify(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifySourceIntegrity) {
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
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        // Another worker has examined and opened this copy already: its size stands for the pass.
        if (destination->fOpenedForVerify.get()) {
            const QvError code = setupVerify(record, destination, sizesOnlyMode);
            if (code != kQvNoError)
                return code;
            continue;
        }
        const std::string path = destination->path();
        struct stat info = {};
        const int result = io.statPath(path, &info);
        if (result != 0) {
            log("Cannot examine the copy '%s' for verification (%s)", path.c_str(), strerror(-result));
            return kQvTaskCannotOpen;
        }
        destination->fSize.store(static_cast<uint64_t>(info.st_size));
        // Only a file can be an empty copy of a non-empty source; a folder's size means nothing.
        if (S_ISREG(info.st_mode) && info.st_size == 0 && fSource.fSize.load() != 0)
            return kQvTaskEmptyDestination;
        const QvError code = setupVerify(record, destination, sizesOnlyMode);
        if (code != kQvNoError)
            return code;
        stamp(fVerifyStart);
    }
    return kQvNoError;
}

bool JobTask::readForVerify(QvVerifyToolSetRec* record, QvError* error)
{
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
    if (record->fReaders != nullptr)
        code = record->fReaders->run(count, read);
    else
        for (size_t index = 0; index < count; ++index)
            read(index);
    // The pass is finished only when every path is: a longer copy is read to its end.
    bool allFinished = code == kQvNoError;
    for (const QvJobTaskReadToolSetRec& reader : readers) {
        record->fBytesHandled += reader.fBytesRead;
        if (code == kQvNoError)
            code = reader.fError;
        allFinished = allFinished && reader.fFinished;
    }
    fBytesVerified += record->fBytesHandled;
    QvErrorSet(error, code);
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
        closeDescriptor(fSourceIntegrity);
        return kQvNoError;
    }
    if (record->fVerifyType != kQvVerifyDestinations)
        return kQvTaskUnknownVerifyKind;
    QvError code = kQvNoError;
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr) {
            code = kQvTaskMissingEntry;
            continue;
        }
        closeDescriptor(*destination);
    }
    stamp(fVerifyEnd);
    return code;
}

QvError JobTask::runVerifications(QvVerifyToolSetRec* record)
{
    if (record->fVerifyType == kQvVerifyDestinations)
        return runVerifications();
    if (record->fVerifyType == kQvVerifySourceIntegrity)
        return runSourceIntegrity();
    return kQvTaskUnknownVerifyKind;
}

QvError JobTask::readFileSizeForVerify(QvVerifyToolSetRec*, JobTaskPath* path, unsigned long* bytesRead,
                                       unsigned long long size)
{
    std::lock_guard<QvSmallMutex> guard(path->fReadMutex);
    if (path->fBytesReadForVerify.get() < size) {
        *bytesRead = static_cast<unsigned long>(size - path->fBytesReadForVerify.get());
        path->fBytesReadForVerify.set(size);
    } else {
        *bytesRead = 0;
    }
    return kQvNoError;
}

QvError JobTask::compareChecksums()
{
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        QvError code;
        {
            std::scoped_lock guard(fSource.fChecksumMutex, destination->fChecksumMutex);
            if (!destination->fChecksum.fFinal)
                FinalChecksum(&destination->fChecksum);
            if (destination->fChecksum.fDigestLength < 1 || fSource.fChecksum.fDigestLength < 1 ||
                destination->fChecksum.fDigestLength != fSource.fChecksum.fDigestLength)
                return kQvChecksumLengthMismatch;
            code = CompareChecksums(&fSource.fChecksum, &destination->fChecksum);
        }
        if (code == kQvChecksumMismatch) {
            log("Verification Failure:\nSource: Checksum='%s', Path='%s'\nDestination: Checksum='%s', Path='%s'\n",
                fSource.checksumText().c_str(), fSource.path().c_str(), destination->checksumText().c_str(),
                destination->path().c_str());
        }
        if (code != kQvNoError)
            return code;
    }
    return kQvNoError;
}

QvError JobTask::compareSourceChecksums()
{
    if (fSourceIntegrity.path().empty())
        return kQvTaskMissingEntry;
    std::scoped_lock guard(fSource.fChecksumMutex, fSourceIntegrity.fChecksumMutex);
    if (!fSourceIntegrity.fChecksum.fFinal)
        FinalChecksum(&fSourceIntegrity.fChecksum);
    if (fSourceIntegrity.fChecksum.fDigestLength < 1 ||
        fSourceIntegrity.fChecksum.fDigestLength != fSource.fChecksum.fDigestLength)
        return kQvChecksumLengthMismatch;
    return CompareChecksums(&fSource.fChecksum, &fSourceIntegrity.fChecksum);
}

QvError JobTask::compareFilesizes()
{
    const uint64_t size = fSource.fSize.load();
    for (JobTaskPath* destination : fDestinations) {
        if (destination == nullptr)
            return kQvTaskMissingEntry;
        if (destination->fSize.load() != size)
            return kQvTaskSizeMismatch;
    }
    return kQvNoError;
}
