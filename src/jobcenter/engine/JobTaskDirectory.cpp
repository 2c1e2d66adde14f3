// The task of a source folder: the matching folder under every destination, with the source's times.

#include "jobcenter/engine/JobTaskDirectory.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvStageGate.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/JobEngineContext.h"

JobTaskDirectory::JobTaskDirectory(const std::string& path, JobEngineContext* job, QvError* error,
                                   const struct stat* known)
    : JobTask(path, job, error, known)
{
}

QvError JobTaskDirectory::setupCopy(QvCopyToolSetRecV2* record)
{
    fSubTaskState.set(kQvSubTaskCopying);
    fCopySetUp.lock();
    if (!fCopySetUp.get()) {
        QvError code = kQvNoError;
        code = evaluateDestinationPath(record);
        if (code == kQvNoError && !cancelled()) {
            // A drive that refuses the folder leaves the other drives theirs.
            for (JobTaskPath* destination : fDestinations) {
                if (destination->copyError() != kQvNoError)
                    continue; // its folder or drive is gone
                const std::string path = destination->path();
                QvError made = kQvNoError;
                // Made in a copy run, its name is synced with the next batch's or when the run ends;
                // a failure of that sync fails the copies in and below it.
                JobEngineContext* job = jobRef();
                if (job != nullptr ? QvMakeDestinationFolder(path, job->madeFolderSyncs(), &made)
                                   : CreateDirectory(path.c_str(), true, &made)) {
                    destination->fWrittenWhole.store(true);
                    continue;
                }
                log("Cannot create the folder '%s' (%d)", QvLogPath(path).c_str(), made);
                destination->failCopy(made != kQvNoError ? made : kQvTaskCannotOpen);
            }
            code = firstCopyError();
            if (code != kQvNoError) {
                copyFailureToTask(code);
                code = kQvNoError;
            }
            const unsigned long long size = fSource.fSize.load();
            fBytesToWrite.set(destinationCount() * size);
            fBytesWritten.set(destinationCount() * size);
            fBytesToRead.set(size);
            fBytesRead.set(size);
            stamp(fCopyStart);
        }
        if (code != kQvNoError)
            mergeError(code);
        fCopySetUp.set(true);
    }
    fCopySetUp.unlock();
    if (cancelled())
        return kQvNoError;
    // Folders that failed on one drive leave the folders made on the others to be finished.
    const QvError code = errorForWholeCopies();
    if (code == kQvNoError)
        joinCopy(record);
    return code;
}

bool JobTaskDirectory::readWriteForCopy(QvCopyToolSetRecV2* record, QvError* error)
{
    // The stages are passed in the same order as a file chunk's, so the ring keeps turning.
    record->fBytesRead = 0;
    record->fBytesWritten = 0;
    record->fReadGate->take();
    record->fDoneGate->release();
    record->fChecksumGate->take();
    record->fReadGate->release();
    record->fWriteGate->take();
    record->fChecksumGate->release();
    stamp(fCopyEnd);
    record->fDoneGate->take();
    record->fWriteGate->release();
    QvErrorSet(error, kQvNoError);
    return true;
}

void JobTaskDirectory::cleanUpCopy(QvCopyToolSetRecV2* record)
{
    // A folder made under a parent changed the parent's time too, so the times go up to the top
    // folder; in a copy run they are given once the run has made every copy in them.
    if (leaveCopy(record))
        applyFileTimes(nullptr, record != nullptr ? record->fFolderTimes : nullptr);
}

QvError JobTaskDirectory::setupVerify(QvVerifyToolSetRec*, JobTaskPath* path, bool)
{
    fSubTaskState.set(kQvSubTaskVerifying);
    fBytesToVerify.set(path->fSize.load());
    fBytesVerified.set(0);
    return kQvNoError;
}

bool JobTaskDirectory::readForVerify(QvVerifyToolSetRec*, JobTaskPath*, bool, unsigned long* bytesRead, QvError* error)
{
    // A folder has no content: it adds no verified bytes, whether sizes or checksums are compared.
    *bytesRead = 0;
    fBytesVerified.set(fBytesToVerify.get());
    QvErrorSet(error, kQvNoError);
    return true;
}

QvError JobTaskDirectory::runVerifications()
{
    stamp(fHashDate);
    // A folder made is a folder verified.
    for (JobTaskPath* destination : fDestinations)
        if (destination != nullptr && destination->copyError() == kQvNoError && destination->fWrittenWhole.load())
            destination->fVerified.store(true);
    return kQvNoError;
}

QvError JobTaskDirectory::runSourceIntegrity()
{
    stamp(fHashDate);
    return kQvNoError;
}
