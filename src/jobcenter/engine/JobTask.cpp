// A task's life and what it answers about itself; naming, file times and verification have files of
// their own.

#include "jobcenter/engine/JobTask.h"

#include "foundation/QvDateTime.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskDirectory.h"
#include "jobcenter/engine/JobTaskFile.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

using jobtask::IOOf;
using jobtask::RestBelowBase;
using jobtask::StatInItsFolder;

namespace {

using CharPointer = std::unique_ptr<char, decltype(&free)>;

} // namespace

// ---- Construction ----

JobTask* JobTask::createJobTask(const std::string& path, const std::string& basePath, JobEngineContext* job,
                                QvError* error, const struct stat* known)
{
    // Examines the source only when the caller gave no status, then builds a folder task or a file
    // task from that one status; the caller gets either a task with its base path set or null with
    // the code set.
    QvError code = kQvNoError;
    JobTask* task = nullptr;
    try {
        struct stat info = {};
        int result = 0;
        if (known != nullptr)
            info = *known;
        else
            result = StatInItsFolder(IOOf(job), path, &info);
        // A failed examination (nonzero result) and a source that is neither a folder nor a
        // regular file both end in 191.
        if (result == 0 && S_ISDIR(info.st_mode)) {
            task = new JobTaskDirectory(path, job, &code, &info);
        } else if (result == 0 && S_ISREG(info.st_mode)) {
            task = JobTaskFile::createJobTaskFile(path, job, &code, &info);
        } else {
            code = kQvTaskBadPath;
        }
    } catch (const std::bad_alloc&) {
        code = -1;
    }
    // A constructor that reported a failure still returned an object, so it is destroyed here and
    // the caller gets null along with the code.
    if (task != nullptr && code != kQvNoError) {
        Delete(task);
        task = nullptr;
    }
    if (task != nullptr)
        task->setBasePath(basePath);
    QvErrorSet(error, code);
    return task;
}

JobTask::JobTask(QvError* error)
{
    initFields();
    QvError code = kQvNoError;
    // The unique ID comes back as a malloc'd string; CharPointer frees it once fUUID holds its
    // copy.
    CharPointer identifier(QvStringCreateUniqueID(&code), &free);
    if (identifier != nullptr && code == kQvNoError)
        fUUID = identifier.get();
    *fErrorRef = code;
    QvErrorSet(error, code);
}

JobTask::JobTask(const std::string& path, JobEngineContext* job, QvError* error, const struct stat* known)
{
    initFields();
    // Each step runs only while the code is still 0, so the first failure skips every later step
    // and leaves fJob null.
    QvError code = path.empty() ? kQvTaskEmptySource : kQvNoError;
    if (code == kQvNoError) {
        fSource.setPath(path);
        CharPointer extension(CopyFileExtension(path.c_str(), &code), &free);
        if (extension != nullptr && code == kQvNoError)
            fFileExtension = extension.get();
    }
    if (code == kQvNoError) {
        CharPointer basename(CopyBasename(path.c_str(), &code), &free);
        if (basename != nullptr && code == kQvNoError)
            fFileBasename = basename.get();
    }
    if (code == kQvNoError) {
        struct stat info = {};
        if (known != nullptr)
            info = *known;
        // With a known status there is no second examination. The source's size seeds the bytes to
        // read and to write alike: a 4 GB file starts both counters at 4 GB.
        if (known == nullptr && StatInItsFolder(IOOf(job), path, &info) != 0) {
            code = 202;
        } else {
            const auto size = static_cast<unsigned long long>(info.st_size);
            fSource.fSize.store(size);
            fBytesToRead.set(size);
            fBytesToWrite.set(size);
        }
    }
    if (code == kQvNoError) {
        CharPointer identifier(QvStringCreateUniqueID(&code), &free);
        if (identifier != nullptr && code == kQvNoError)
            fUUID = identifier.get();
    }
    // The job is attached only after every step succeeded.
    if (code == kQvNoError)
        fJob = job;
    *fErrorRef = code;
    QvErrorSet(error, code);
}

// The last worker's cleanUp normally closes these; closeDescriptor's exchange makes a second close
// here a no-op.
JobTask::~JobTask()
{
    // Descriptors the engine never got to close (a run that ended early) are not leaked.
    for (JobTaskPath* path : fDestinations) {
        if (path != nullptr) {
            closeDescriptor(*path);
            closeFolder(*path);
        }
    }
    closeDescriptor(fSource);
    closeDescriptor(fSourceIntegrity);
}

void JobTask::Delete(JobTask* task)
{
    delete task;
}

void JobTask::initFields()
{
    fCancelled.store(false);
}

void JobTask::joinCopy(const QvCopyToolSetRecV2* record)
{
    std::lock_guard<std::mutex> guard(fCopyUsersMutex);
    // The worker index is taken modulo 32 to pick one bit of the 32-bit mask: worker 5 sets bit 5.
    fCopyUsers |= 1u << (record->fWorkerIndex & 31);
}

// False for a worker whose bit is not set, so a cleanUp without its setupCopy never lets
// descriptors close; true only when this worker cleared the last bit.
bool JobTask::leaveCopy(const QvCopyToolSetRecV2* record)
{
    const uint32_t bit = 1u << (record->fWorkerIndex & 31);
    std::lock_guard<std::mutex> guard(fCopyUsersMutex);
    if ((fCopyUsers & bit) == 0)
        return false;
    fCopyUsers &= ~bit;
    return fCopyUsers == 0;
}

void JobTask::closeDescriptor(JobTaskPath& path)
{
    // Swapping in kQvNoDescriptor ensures that only one caller ever closes a given descriptor.
    const int descriptor = path.fDescriptor.exchange(kQvNoDescriptor);
    if (descriptor < 0)
        return;
    // Readahead of one worker can bring back pages that another worker had already dropped after
    // its chunk: drop the whole file once more, so verification reads the medium next time. A file
    // of one chunk was read or written by one call, which dropped all of it right after (readahead
    // stops at the end of the file); only a failure can have left pages of it behind.
    const uint64_t size = std::max(path.fSize.load(), fSource.fSize.load());
    // Example: a file of three chunks, or any copy or task that failed, has its cached pages
    // dropped (offset 0, length 0) before closing; a clean single-chunk file skips this.
    if (size > kQvChunkSize || path.copyError() != kQvNoError || fTaskError.get() != kQvNoError)
        IOOf(fJob).adviseDontNeed(descriptor, 0, 0);
    // A drive may report a failed flush only here. The outcome stays with the copy's verification,
    // which reads it back from the medium; the log keeps the report.
    const int closed = IOOf(fJob).closeFile(descriptor);
    // closeFile gives a negative errno, hence strerror(-closed); the message names the hidden
    // temporary path while the copy still has one.
    if (closed < 0) {
        const std::string temporary = path.temporaryPath();
        log("Closing '%s' reported an error: %s", QvLogPath(temporary.empty() ? path.path() : temporary).c_str(),
            strerror(-closed));
    }
}

void JobTask::closeFolder(JobTaskPath& path)
{
    // Same exchange as for data descriptors, so folder descriptors also close once only.
    const int folder = path.fFolderDescriptor.exchange(kQvNoDescriptor);
    if (folder >= 0)
        IOOf(fJob).closeFile(folder);
}

// ---- Queries ----

std::vector<std::string> JobTask::destinationPaths(QvError* error) const
{
    // Stops at the first null destination: the paths before it are returned together with the
    // error.
    std::vector<std::string> paths;
    QvError code = kQvNoError;
    for (JobTaskPath* path : fDestinations) {
        if (path == nullptr) {
            code = kQvTaskBadPath;
            break;
        }
        paths.push_back(path->path());
    }
    QvErrorSet(error, code);
    return paths;
}

std::vector<uint64_t> JobTask::destinationSizes(QvError* error) const
{
    std::vector<uint64_t> sizes;
    QvError code = kQvNoError;
    for (JobTaskPath* path : fDestinations) {
        if (path == nullptr) {
            code = 4;
            break;
        }
        sizes.push_back(path->fSize.load());
    }
    QvErrorSet(error, code);
    return sizes;
}

std::vector<std::string> JobTask::destinationChecksums(QvError* error) const
{
    std::vector<std::string> texts;
    QvError code = kQvNoError;
    for (JobTaskPath* path : fDestinations) {
        if (path == nullptr) {
            code = 4;
            break;
        }
        texts.push_back(path->checksumText());
    }
    QvErrorSet(error, code);
    return texts;
}

std::vector<JobTaskPath*> JobTask::destinations() const
{
    // Copies the pointers only; the task still owns and deletes the objects.
    std::vector<JobTaskPath*> paths;
    for (JobTaskPath* path : fDestinations)
        paths.push_back(path);
    return paths;
}

std::string JobTask::jobUUID() const
{
    return fJob != nullptr ? fJob->jobUUID() : std::string();
}

void JobTask::log(const char* format, ...) const
{
    // Without a job nothing is logged; vsnprintf truncates the line to 1023 characters.
    if (fJob == nullptr || format == nullptr)
        return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    fJob->log(line);
}

bool JobTask::cancelled() const
{
    // Either the task's own flag or the job's cancellation counts.
    return fCancelled.load() || (fJob != nullptr && fJob->jobCancelled());
}

QvError JobTask::mergeError(QvError error)
{
    // First error wins under the lock: mergeError(281) then mergeError(79) leaves 281 and returns
    // 281 both times.
    fTaskError.lock();
    if (fTaskError.get() == kQvNoError)
        fTaskError.set(error);
    const QvError merged = fTaskError.get();
    fTaskError.unlock();
    return merged;
}

QvError JobTask::failSource(QvError code, int systemError)
{
    fSource.failCopy(code, systemError);
    return mergeError(code);
}

void JobTask::notePathFailure(JobTaskPath* path, QvError code, int systemError)
{
    if (path == nullptr || code == kQvNoError)
        return;
    (path == &fSourceIntegrity ? fSource : *path).failCopy(code, systemError);
}

QvError JobTask::copyFailureToTask(QvError code)
{
    // Only the first copy failure is kept; a later one still goes through mergeError.
    QvError none = kQvNoError;
    fCopyFailure.compare_exchange_strong(none, code);
    return mergeError(code);
}

QvError JobTask::errorForWholeCopies() const
{
    const QvError code = fTaskError.get();
    // Example: task error 281 equal to fCopyFailure 281 while some other copy is whole gives 0; a
    // source failure 79, which differs from fCopyFailure, is returned unchanged.
    if (code == kQvNoError || code != fCopyFailure.load())
        return code;
    return anyCopyWrittenWhole() ? kQvNoError : code;
}

QvError JobTask::firstCopyError() const
{
    for (JobTaskPath* destination : fDestinations)
        if (destination != nullptr && destination->copyError() != kQvNoError)
            return destination->copyError();
    return kQvNoError;
}

bool JobTask::anyCopyWrittenWhole() const
{
    for (JobTaskPath* destination : fDestinations)
        if (destination != nullptr && destination->copyError() == kQvNoError && destination->fWrittenWhole.load())
            return true;
    return false;
}

bool JobTask::anyCopyStanding() const
{
    for (JobTaskPath* destination : fDestinations)
        if (destination != nullptr && destination->copyError() == kQvNoError)
            return true;
    return false;
}

void JobTask::giveUpWholeCopy(JobTaskPath& copy, QvError code, int systemError, QvWholeCopyGivenUp why)
{
    // The verified flag is recorded before it is cleared below; swapping these lines would always
    // record "not verified".
    copy.noteGivenUpWhole(why, copy.fVerified.load());
    copy.fWrittenWhole.store(false);
    copy.fVerified.store(false);
    copy.fAwaitingName.store(false);
    copy.failCopy(code, systemError);
    copyFailureToTask(code);
}

bool JobTask::failCopiesInFolders(const std::vector<QvFolderSyncFailure>& failures)
{
    bool failed = false;
    for (JobTaskPath* copy : fDestinations) {
        // No failures, a missing or already failed copy, or one not written whole leaves nothing
        // to give up.
        if (failures.empty() || copy == nullptr || copy->copyError() != kQvNoError || !copy->fWrittenWhole.load())
            continue;
        const std::string path = copy->path();
        std::string rest;
        for (const QvFolderSyncFailure& failure : failures) {
            // A copy matches when its path is the failed folder itself or RestBelowBase finds it
            // under that folder.
            if (path != failure.folder && !RestBelowBase(path, failure.folder, rest))
                continue;
            // Only a copy that took the card's name can lose it; one under its hidden name is told by
            // the folder's line, once, and by the job's account of what it leaves.
            if (copy->temporaryPath().empty())
                log("The name of the copy '%s' may not be on the medium: its folder '%s' could not be synced (%s)",
                    QvLogPath(path).c_str(), QvLogPath(failure.folder).c_str(), strerror(failure.systemError));
            giveUpWholeCopy(*copy, kQvTaskDestinationWriteFailed, failure.systemError,
                            QvWholeCopyGivenUp::kFolderNotSynced);
            failed = true;
            // One matching failure is enough to give the copy up; further ones would only fail it
            // again.
            break;
        }
    }
    return failed;
}

void JobTask::stamp(QvAtomic<double>& time)
{
    // Check and set under the lock so that, among workers racing here, only the first time stamp
    // sticks.
    time.lock();
    if (time.get() == 0)
        time.set(now());
    time.unlock();
}

double JobTask::now() const
{
    // Without a job the system clock is used.
    return fJob != nullptr ? fJob->currentTime() : QvDateTimeGetCurrentTime();
}

bool JobTask::sizesOnly() const
{
    // True only with a template whose verificationType is 1; without a template it is false.
    return fTemplate != nullptr && fTemplate->verificationType == 1;
}
