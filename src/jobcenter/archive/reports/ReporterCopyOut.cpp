// A generated report leaves its archive folder for each output folder: copied in pieces, synced, and
// moved into place under a name that never replaces an existing file.

#include "jobcenter/archive/reports/Reporter.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvRenameNoReplace.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "foundation/SyncedTemporaryFile.h"
#include "jobcenter/archive/reports/ReportEnvironment.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/common/SafeFileNameComponent.h"
#include "platform/FileIO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Reports are small text or PDF files: pieces of 2 KiB.
constexpr size_t kCopyChunkSize = 2048;

} // namespace

// ---- Copying out ----

QvError Reporter::sendOutReport()
{
    // Copies the generated report from the archive into each output folder and records the outcome
    // for each folder. sendOutReport sends every entry of fOutputPaths through sendOutReportToPath
    // and copyReportTo, filling fSentOutputs and fUnsentOutputs. It then appends the report
    // folders that addJobReportsFolder could not make. copyReportTo streams the report into a
    // synced temporary file, renames it onto a free name without replacing anything, and syncs the
    // folder. createJobReportsFolder and removeEmptyReportsFolder make and remove the per-job
    // folders and sync the folder above each change.
    QvError first = 0;
    // The sent and unsent lists describe only this call, while fFailedOutputPath changes only when
    // a failure occurs.
    fSentOutputs.clear();
    fUnsentOutputs.clear();
    for (const std::string& folder : fOutputPaths) {
        int systemError = 0;
        const QvError code = sendOutReportToPath(folder.c_str(), &systemError);
        // Example: A succeeds, B fails with 137, and C could not be made (170). The result is 137
        // with B as the failed path; sent holds A, and unsent holds B, then C.
        if (code != 0 && first == 0) {
            fFailedOutputPath = folder;
            first = code;
        }
        if (code == 0) {
            fSentOutputs.push_back(folder);
            continue;
        }
        QvLog("The report '%s' could not be copied to '%s' (%d%s%s)", fFilePath.c_str(), folder.c_str(), code,
              systemError != 0 ? ": " : "", systemError != 0 ? strerror(systemError) : "");
        fUnsentOutputs.push_back({folder, code, systemError});
        // Only folders this reporter made are removed, and only when they are empty.
        if (std::find(fMadeOutputPaths.begin(), fMadeOutputPaths.end(), folder) != fMadeOutputPaths.end())
            removeEmptyReportsFolder(folder);
    }
    // Unmade folders are counted after every copy, so one of them sets the result only when every
    // copy succeeded.
    for (const QvReportMiss& unmade : fUnmadeOutputs) {
        if (first == 0) {
            fFailedOutputPath = unmade.folder;
            first = unmade.code;
        }
        fUnsentOutputs.push_back(unmade);
    }
    return first;
}

QvError Reporter::sendOutReportToPath(const char* folder, int* systemError)
{
    int reason = 0;
    // A null folder gets the bad-path code without any copy attempt.
    QvError code = kQvReportBadPath;
    if (folder != nullptr) {
        try {
            code = copyReportTo(folder, reason);
        } catch (const std::bad_alloc&) {
            code = kQvReportNoMemory;
        }
    }
    if (systemError != nullptr)
        *systemError = code != 0 ? reason : 0;
    return code;
}

QvError Reporter::copyReportTo(const std::string& folder, int& systemError)
{
    systemError = 0;
    const std::string name(QvPathLastComponent(fFilePath));
    if (name.empty())
        return kQvReportBadPath;
    const int input = ::open(fFilePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (input == -1) {
        systemError = errno;
        return kQvReportNotOpenable;
    }
    QvSyncedTemporaryFile copy;
    if (!copy.create(folder, name)) {
        systemError = errno;
        ::close(input);
        return kQvReportNotOpenable;
    }

    QvError code = 0;
    // The report is read in 2 KiB pieces. A read interrupted by a signal (EINTR) is retried, and a
    // read of 0 bytes marks the end of the file.
    std::vector<char> chunk(kCopyChunkSize);
    for (;;) {
        const ssize_t got = ::read(input, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            systemError = errno;
            code = kQvReportReadFailed;
            break;
        }
        if (got == 0)
            break;
        const int64_t written = QvFileIOWriteFully(copy.descriptor(), chunk.data(), size_t(got));
        if (written < 0) {
            // QvFileIOWriteFully reports the errno negated, so it is negated back here.
            systemError = static_cast<int>(-written);
            code = kQvReportShortWrite;
            break;
        }
    }
    ::close(input);
    if (code != 0)
        return code;
    // The copy is synced before the rename, so its name never appears over data that is not yet on
    // the medium.
    if (!copy.sync()) {
        systemError = errno;
        return kQvReportSyncFailed;
    }

    // Never over an existing file: another writer may take the free name between the look-up and the
    // rename, so the next free one is tried. A name that a folder holds (a card's folder copied
    // there) gives a numbered name that keeps the report's extension, so the tools that look for it
    // by its extension still find it.
    const std::string target = folder + "/" + name;
    const std::shared_ptr<QvReportEnvironment> environment = QvReportEnvironmentCurrent();
    // Each of up to 10000 rounds looks up a free name and tries it. A result of -EEXIST means
    // another writer took that name in between, so the next round looks again.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        QvError lookup = 0;
        const std::string candidate = QvFreePathOfKind(target, kQvFileSystemTypeFile, &lookup);
        if (candidate.empty())
            return lookup != 0 ? lookup : kQvReportBadPath;
        const int result = QvRenameNoReplace(environment->fileIO(), copy.path(), candidate.c_str());
        if (result == 0) {
            copy.placed();
            if (candidate != target)
                QvLog("The report '%s' of job %s was copied to '%s' as '%s': '%s' is taken there", name.c_str(),
                      QvReportEscapeName(jobID()).c_str(), folder.c_str(),
                      std::string(QvPathLastComponent(candidate)).c_str(), name.c_str());
            // Copied out only once its name is on the medium.
            if (const int failed = QvSyncFolder(folder); failed != 0) {
                QvLog("The folder '%s' could not be synced after the report was copied there: %s", folder.c_str(),
                      std::strerror(failed));
                // The copy already lies under its name here, yet the result is the sync failure,
                // because that name may not yet be on the medium.
                systemError = failed;
                return kQvReportSyncFailed;
            }
            return 0;
        }
        // Any other rename error stops the attempts and keeps its errno. Running out of rounds
        // gives the same result code.
        if (result != -EEXIST) {
            systemError = -result;
            break;
        }
    }
    return kQvReportShortWrite;
}

std::string Reporter::createJobReportsFolder(const char* folder, const std::string& jobID, QvError* error,
                                             int* systemError)
{
    QvErrorSet(error, 0);
    if (systemError != nullptr)
        *systemError = 0;
    if (folder == nullptr || folder[0] == '\0') {
        QvErrorSet(error, kQvReportBadPath);
        return {};
    }
    // Example: folder "/out" and job ID J1 give "/out/", then QvSafeFileNameComponent("J1"), then
    // "_Reports". EvaluatePath returns that path or a free numbered variant.
    const std::string wanted = std::string(folder) + "/" + QvSafeFileNameComponent(jobID) + "_Reports";
    QvError code = 0;
    char* available = EvaluatePath(wanted.c_str(), &code, false, kQvFileSystemTypeDirectory);
    if (available == nullptr || !CreateDirectory(available, true, &code)) {
        // errno is read only when CreateDirectory ran. When EvaluatePath fails, the reason stays 0
        // and only its code is logged.
        const int reason = available != nullptr ? errno : 0;
        if (systemError != nullptr)
            *systemError = reason;
        QvLog("The report folder '%s' cannot be made (%d%s%s); the report is not copied there", wanted.c_str(), code,
              reason != 0 ? ": " : "", reason != 0 ? strerror(reason) : "");
        std::free(available);
        QvErrorSet(error, kQvReportFolderNotMade);
        return {};
    }
    std::string made = available;
    std::free(available);
    if (made != wanted)
        QvLog("The reports of job %s go to '%s': '%s' is taken there", QvReportEscapeName(jobID).c_str(), made.c_str(),
              std::string(QvPathLastComponent(wanted)).c_str());
    // The new folder's own name lives in the folder above it.
    if (const int failed = QvSyncFolder(QvPathParentFolder(made)); failed != 0) {
        QvLog("The folder above the report folder '%s' could not be synced: %s", made.c_str(), std::strerror(failed));
        if (systemError != nullptr)
            *systemError = failed;
        QvErrorSet(error, kQvReportSyncFailed);
        return {};
    }
    return made;
}

void Reporter::addJobReportsFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0')
        return;
    QvError code = 0;
    int systemError = 0;
    const std::string made = createJobReportsFolder(folder, jobID(), &code, &systemError);
    if (made.empty()) {
        // Remembered, so the copy-out reports it: a drive that got no report must not pass for one
        // that did.
        outputFolderNotMade(std::string(folder) + "/" + QvSafeFileNameComponent(jobID()) + "_Reports", code,
                            systemError);
        return;
    }
    // The qualified call bypasses any writer's override of addOutputPath.
    Reporter::addOutputPath(made.c_str());
    // The folder is remembered so that sendOutReport can remove it again when the copy into it
    // fails and it stays empty.
    fMadeOutputPaths.push_back(made);
}

void Reporter::removeEmptyReportsFolder(const std::string& folder)
{
    // rmdir removes only an empty folder: whatever another report put there stays.
    if (::rmdir(folder.c_str()) != 0)
        return;
    const std::string parent(QvPathParentFolder(folder));
    const int failed = QvSyncFolder(parent);
    QvLog("The report folder '%s' received nothing and was removed%s%s", folder.c_str(),
          failed != 0 ? "; the folder above it could not be synced: " : "", failed != 0 ? std::strerror(failed) : "");
}

bool Reporter::canExportToPath(const char* path, QvError* error)
{
    QvErrorSet(error, 0);
    if (path == nullptr) {
        QvErrorSet(error, kQvReportBadPath);
        return false;
    }
    QvError code = 0;
    const uint64_t available = QvReportEnvironmentCurrent()->availableBytes(path, &code);
    if (code != 0) {
        QvErrorSet(error, code);
        return false;
    }
    // The check is strict: exactly 2147483648 available bytes gives false.
    return available > requiredSpaceForReports();
}
