// Verification of a file task: each copy (or the source, for its integrity pass) read back a chunk
// at a time into its running checksum, then compared.

#include "jobcenter/engine/JobTaskFile.h"

#include "foundation/QvPathNames.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

using jobtask::IOOf;
using jobtask::StatInItsFolder;

namespace {

// The verification buffer of a reader thread: made once per thread and reused.
uint8_t* ReaderBuffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (buffer == nullptr)
        buffer.reset(new (std::nothrow) uint8_t[kQvVerifyPiece]);
    return buffer.get();
}

} // namespace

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
                // A copy still under its temporary name is read there: it takes its name once verified.
                const int descriptor = openRegularFile(path->currentPath(), kQvOpenForVerify, info, code, systemError);
                notePathFailure(path, code, systemError);
                if (descriptor >= 0)
                    path->fDescriptor.store(descriptor);
                if (descriptor >= 0 && path == &fSourceIntegrity) {
                    code = checkSourceUnchanged(info, "at the start of its integrity check");
                    notePathFailure(path, code, 0);
                } else if (descriptor >= 0)
                    path->fSize.store(static_cast<uint64_t>(info.st_size)); // the copy as it is read
                else if (path != &fSourceIntegrity && StatInItsFolder(IOOf(jobRef()), path->currentPath(), &info) == 0)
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
