// The jobs that stopped before they ended, and what they left under hidden names.

#include "jobcenter/archive/StoppedJobs.h"

#include "foundation/QvFileSystem.h"
#include "foundation/QvString.h"
#include "jobcenter/archive/ArchiveFolderLock.h"
#include "jobcenter/archive/StoppedJobCopies.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "platform/FileSystemPlace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// The folders a question names; the rest are counted.
constexpr size_t kFoldersNamed = 8;

std::string Kind(const QvJobRunRecord& record)
{
    // The word for the copies depends on copiesWhole: copies known to be whole, or copies that may
    // or may not be whole.
    return QvStringGetLocalizeNSString(record.copiesWhole ? "kStoppedJobWholeCopies" : "kStoppedJobCopiesWholeOrNot");
}

// Whether the two paths lie on one file system, whatever mount shows each.
bool OnOneFileSystem(const std::string& first, const std::string& second)
{
    // Places the platform can name are compared first. When either place is unknown, the device
    // numbers of the two paths are compared instead, and a path that cannot be stat'ed gives
    // false.
    const std::optional<QvFileSystemPlace> one = QvFileSystemPlaceOf(first);
    const std::optional<QvFileSystemPlace> other = QvFileSystemPlaceOf(second);
    if (one && other)
        return QvFileSystemPlacesShareFileSystem(*one, *other);
    struct stat a = {}, b = {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev;
}

std::string Count(uint64_t count)
{
    return std::to_string(count);
}

std::string Size(uint64_t bytes)
{
    return QvStringGetByteConvertedNSString(bytes);
}

} // namespace

bool StoppedJobs::add(const std::string& archiveFolder)
{
    std::string problem;
    // The record is read before the lock is taken, so file access never happens under fMutex. The
    // same folder added twice gives two entries with one UUID, and forget() drops both.
    std::optional<QvJobRunRecord> record = QvReadJobRunRecord(archiveFolder, &problem);
    if (!record) {
        QvLog("The record of a stopped job in '%s' is not used: %s", archiveFolder.c_str(), problem.c_str());
        return false;
    }
    std::lock_guard<std::mutex> guard(fMutex);
    fJobs.push_back({std::move(*record), archiveFolder});
    return true;
}

size_t StoppedJobs::count() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fJobs.size();
}

std::vector<StoppedJobs::Stopped> StoppedJobs::snapshot() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    // A copy is returned so that callers can walk folders and ask the user without holding the
    // lock.
    return fJobs;
}

void StoppedJobs::forget(const std::string& uuid)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fJobs.erase(std::remove_if(fJobs.begin(), fJobs.end(), [&](const Stopped& job) { return job.record.uuid == uuid; }),
                fJobs.end());
}

void StoppedJobs::tell()
{
    // The loop runs over a snapshot, so a job added meanwhile waits for the next tell(). Jobs are
    // forgotten one at a time as each is settled.
    for (const Stopped& job : snapshot()) {
        const QvJobRunRecord& record = job.record;
        const char* id = record.jobID.c_str();
        const char* uuid = record.uuid.c_str();
        std::vector<QvHiddenCopies> found;
        bool allThere = true;
        for (const QvHiddenCopiesPlace& place : QvHiddenCopiesPlaces(record)) {
            bool present = true;
            const QvHiddenCopies copies = QvCountHiddenCopies(place, record.uuid, &present);
            // A folder missing may be on a drive that is not connected now.
            allThere = allThere && present;
            if (copies.count > 0)
                found.push_back(copies);
        }
        // When no place holds copies, the record is kept only if some place could not be searched.
        // Otherwise the job is forgotten even if removeWhatItLeft fails, and a record left on disk
        // is found again at the next start.
        if (found.empty()) {
            if (!allThere) {
                QvLog("The job '%s' (%s) stopped before it ended; a folder it copied into is not there to be searched "
                      "for its hidden copies: its record is kept",
                      id, uuid);
                continue;
            }
            QvLog("The job '%s' (%s) stopped before it ended and left no copy under a hidden name", id, uuid);
            removeWhatItLeft(job);
            forget(record.uuid);
            continue;
        }
        const std::string kind = Kind(record);
        std::string folders;
        // Every folder is logged, but the question names only the first kFoldersNamed. For
        // example, with 11 folders, 8 are named and "3 more" is added.
        for (size_t index = 0; index < found.size(); ++index) {
            const QvHiddenCopies& copies = found[index];
            QvLog("The job '%s' (%s) stopped before it ended: it left %llu %s under hidden names, not verified (%llu "
                  "bytes), in '%s'",
                  id, uuid, static_cast<unsigned long long>(copies.count), kind.c_str(),
                  static_cast<unsigned long long>(copies.bytes), QvLogPath(copies.folder).c_str());
            if (index < kFoldersNamed)
                folders += (index == 0 ? "" : "; ") +
                           QvLocalizedPrompt("kStoppedJobCopiesInFolder",
                                             {Count(copies.count), Size(copies.bytes), copies.folder});
        }
        if (found.size() > kFoldersNamed)
            folders += "; " + QvLocalizedPrompt("kStoppedJobMoreFolders", {Count(found.size() - kFoldersNamed)});
        const std::string prompt =
            QvLocalizedPrompt("kStoppedJobCopiesPrompt", {record.jobID, kind, record.uuid, folders});
        QvError error = kQvNoError;
        const bool remove = AskPermissionForType(kQvQuestionRemoveStoppedJobCopies, prompt.c_str(), &error);
        // A "no" and an error while asking are treated alike: everything is kept.
        if (!remove || error != kQvNoError) {
            QvLog("The hidden copies of the stopped job '%s' (%s) are kept; the next start tells them again", id, uuid);
            continue;
        }
        // The job is forgotten only when its copies and its record are both gone.
        if (removeWhatItLeft(job))
            forget(record.uuid);
    }
}

bool StoppedJobs::removeWhatItLeft(const Stopped& job)
{
    const QvJobRunRecord& record = job.record;
    const char* id = record.jobID.c_str();
    const char* uuid = record.uuid.c_str();
    // Alone: another Mavrel on this data folder telling the same job leaves it to this one.
    ArchiveFolderLock alone;
    // Only a lock held by another instance stops the removal. If the lock fails for any other
    // reason, the removal goes ahead without it.
    if (!alone.tryHoldAlone(job.archiveFolder) && alone.heldByAnother()) {
        QvLog("The stopped job '%s' (%s) is being handled by another Mavrel on this data folder", id, uuid);
        return false;
    }
    uint64_t failed = 0;
    for (const QvHiddenCopiesPlace& place : QvHiddenCopiesPlaces(record)) {
        const QvHiddenCopiesRemoval removal = QvRemoveHiddenCopies(place, record.uuid);
        failed += removal.failed;
        if (removal.removed > 0)
            QvLog("Removed %llu hidden copies of the stopped job '%s' (%s) from '%s' (%llu bytes)",
                  static_cast<unsigned long long>(removal.removed), id, uuid, QvLogPath(place.folder).c_str(),
                  static_cast<unsigned long long>(removal.bytes));
    }
    // A failure in any place keeps the record, so the copies left behind are told again later.
    if (failed > 0) {
        QvLog("Not every hidden copy of the stopped job '%s' (%s) could be removed: its record is kept, and the next "
              "start tells what is left",
              id, uuid);
        return false;
    }
    // A folder that is no archive held only what the job made before it stopped.
    const bool archived = IsFile((job.archiveFolder + "/Job.plist").c_str());
    if (!archived) {
        alone.release();
        ArchiveFolderLock again;
        const QvError code =
            again.tryHoldAlone(job.archiveFolder) ? RecursivelyRemovePath(job.archiveFolder.c_str()) : kQvNoError;
        if (code != kQvNoError)
            QvLog("The archive folder '%s' of the stopped job cannot be removed (%d)", job.archiveFolder.c_str(), code);
        else if (!PathExists(job.archiveFolder))
            return true;
    }
    if (const int failedRemoval = QvRemoveJobRunRecord(job.archiveFolder); failedRemoval != 0) {
        QvLog("The record of the stopped job '%s' (%s) cannot be removed: %s", id, uuid, std::strerror(failedRemoval));
        return false;
    }
    return true;
}

std::string StoppedJobs::copiesOnFileSystemOf(const std::string& path) const
{
    std::string words;
    // Every place of every stopped job is walked at each call, so the counts reflect the disk at
    // that moment. Places with no copies, or on another file system, add nothing.
    for (const Stopped& job : snapshot()) {
        for (const QvHiddenCopiesPlace& place : QvHiddenCopiesPlaces(job.record)) {
            const QvHiddenCopies copies = QvCountHiddenCopies(place, job.record.uuid);
            if (copies.count == 0 || !OnOneFileSystem(path, place.folder))
                continue;
            words += " " + QvLocalizedPrompt("kStoppedJobCopiesOnVolume",
                                             {Size(copies.bytes), Kind(job.record), job.record.jobID, copies.folder,
                                              Count(copies.count)});
        }
    }
    return words;
}
