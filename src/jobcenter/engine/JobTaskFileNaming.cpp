// A whole copy takes its final name, never replacing anything: the name chosen when the copy
// started, or the next free automatic one when another file took it meanwhile. Where the copies are
// verified by reading them back, only once verification found the copy equal to the source.

#include "jobcenter/engine/JobTaskFile.h"

#include "foundation/QvPathNames.h"
#include "foundation/QvRenameNoReplace.h"
#include "foundation/ShellServices.h"
#include "jobcenter/engine/CopyFolderSyncs.h"
#include "jobcenter/engine/JobEngineContext.h"
#include "jobcenter/engine/JobTaskPathRules.h"
#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>

using jobtask::InFolder;
using jobtask::IOOf;
using jobtask::NameInFolder;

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
        if (namesOnceVerified()) {
            destination->fAwaitingName.store(true);
            continue;
        }
        int systemError = 0;
        const QvError code = giveFinalName(*destination, destination->fFolderDescriptor.load(), temporary, systemError);
        if (code != kQvNoError) {
            // That copy failed alone; the copies that took their names are still verified.
            giveUpWholeCopy(*destination, code, systemError, QvWholeCopyGivenUp::kNameNotGiven);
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

bool JobTaskFile::namesOnceVerified() const
{
    const JobEngineContext* job = jobRef();
    return job != nullptr && job->copiesNamedOnceVerified() && !sizesOnly();
}

QvError JobTaskFile::nameVerifiedCopies(const std::function<int(const std::string& folder)>& folderOf,
                                        CopyFolderSyncs& folders, CopyFolderTimes& folderTimes, bool* later)
{
    QvError first = kQvNoError;
    for (JobTaskPath* copy : fDestinations) {
        if (copy == nullptr || !copy->fAwaitingName.load())
            continue;
        const std::string temporary = copy->temporaryPath();
        const QvError failure = copy->copyError();
        if (failure != kQvNoError || !copy->fVerified.load()) {
            // Never found equal to the source: the card's name is not given to it. One not verified
            // still waits for it (the job lists it as a whole copy not verified).
            if (QvCopyFoundWrong(failure)) {
                copy->fAwaitingName.store(false);
                log("The copy '%s' failed its verification (error %d); nothing was deleted: it now lies under the "
                    "hidden name '%s'",
                    QvLogPath(copy->path()).c_str(), failure, QvLogPath(temporary).c_str());
                copy->noteSetAside(temporary, 0);
            } else if (struct stat info = {}; jobtask::StatInItsFolder(IOOf(jobRef()), temporary, &info) == 0) {
                log("The copy of '%s' was not verified; it stays as '%s'", QvLogPath(fSource.path()).c_str(),
                    QvLogPath(temporary).c_str());
            }
            // A copy no longer there (its folder removed or renamed meanwhile) stays nowhere: the job's
            // account of what it leaves tells where its folder went, once per folder.
            continue;
        }
        const std::string folderPath = QvPathParentFolder(copy->path());
        const int folder = folderOf(folderPath);
        int systemError = 0;
        QvError code = kQvNoError;
        if (folder < 0) {
            log("Cannot open the folder of the copy '%s': %s", QvLogPath(copy->path()).c_str(), strerror(-folder));
            systemError = -folder;
            code = kQvTaskDestinationWriteFailed;
        } else {
            bool held = false;
            code = giveFinalName(*copy, folder, temporary, systemError, later != nullptr ? &held : nullptr);
            if (held) {
                *later = true;
                continue;
            }
        }
        copy->fAwaitingName.store(false);
        if (code != kQvNoError) {
            giveUpWholeCopy(*copy, code, systemError, QvWholeCopyGivenUp::kNameNotGiven);
            if (first == kQvNoError)
                first = code;
            continue;
        }
        if (!keepTimeThroughName(*copy, folder)) {
            if (first == kQvNoError)
                first = kQvTaskDestinationWriteFailed;
            continue;
        }
        // Counted once its name is on the medium: the caller syncs the folder, each once per batch,
        // or their file system once where many of them lie on it.
        folders.addGrouped(folderPath, folder);
        noteFolderTimesAgain(copy->path(), folderTimes);
    }
    return first;
}

QvError JobTaskFile::giveFinalName(JobTaskPath& destination, int folder, const std::string& temporary, int& systemError,
                                   bool* later)
{
    JobEngineContext* job = jobRef();
    QvFileIO& io = IOOf(job);
    const NameInFolder from = InFolder(folder, temporary);
    const std::string wanted = destination.path();
    QvFolderLockWait wait;
    wait.tryOnly = later != nullptr;
    wait.cancelled = [job] { return job != nullptr && job->jobCancelled(); };
    std::string name = wanted;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Every candidate lies in the copy's folder: only its last component changes.
        const int result = QvRenameNoReplace(io, from.folder, from.name, InFolder(folder, name).name, nullptr, wait);
        if (result == -EBUSY && later != nullptr) {
            *later = true;
            return kQvNoError;
        }
        if (result == -EWOULDBLOCK || result == -ECANCELED) {
            const std::string held = QvLogPath(QvPathParentFolder(wanted));
            if (result == -ECANCELED)
                log("The copy '%s' was not given its name: the job was cancelled while another program held its "
                    "folder '%s' locked; it stays as '%s'",
                    QvLogPath(wanted).c_str(), held.c_str(), QvLogPath(temporary).c_str());
            else
                log("The copy '%s' was not given its name: another program held its folder '%s' locked for %lld "
                    "seconds; it stays as '%s'",
                    QvLogPath(wanted).c_str(), held.c_str(),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait.patience).count()),
                    QvLogPath(temporary).c_str());
            return kQvTaskFolderHeld;
        }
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
        // Taken by someone else meanwhile: the next free automatic name, without asking, and never
        // one another item of the job is to take.
        QvError code = kQvNoError;
        name = nextFreeCopyName(wanted, &code);
        if (code != kQvNoError)
            break;
    }
    log("Cannot find a free name for the copy '%s'; it stays as '%s'", QvLogPath(wanted).c_str(),
        QvLogPath(temporary).c_str());
    return kQvTaskDestinationWriteFailed;
}
