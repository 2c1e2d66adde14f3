// The job center's list of archived jobs: loaded at start, grown by new archives, trimmed to the maximum.

#include "jobcenter/archive/ArchiveList.h"

#include "foundation/AtomicFileWrite.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathCodes.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/ArchiveFolderLock.h"
#include "jobcenter/archive/JobRunRecord.h"
#include "jobcenter/archive/reports/Reporter.h"
#include "jobcenter/config/SettingsHandler.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

QvError ArchiveList::load()
{
    QvError code = 0;
    char* jobs = JobArchive::archiveFolderPath(&code);
    if (jobs == nullptr)
        return code;
    const std::string folder(jobs);
    std::free(jobs);
    return load(folder);
}

void ArchiveList::RemoveHalfMadeFolder(const std::string& folder, const char* missing)
{
    ArchiveFolderLock lock;
    if (!lock.tryHoldAlone(folder)) {
        QvLog("The half-made archive folder '%s' (%s) is held by a running job and is left as it is", folder.c_str(),
              missing);
        return;
    }
    const QvError code = RecursivelyRemovePath(folder.c_str());
    if (code != 0)
        QvLog("The half-made archive folder '%s' (%s) cannot be removed (%d)", folder.c_str(), missing, code);
    else
        QvLog("Removed the half-made archive folder '%s' (%s)", folder.c_str(), missing);
}

void ArchiveList::RemoveUnfinishedReports(const std::string& folder)
{
    const std::string reports = folder + "/reports";
    DIR* directory = ::opendir(reports.c_str());
    if (directory == nullptr)
        return;
    std::vector<std::string> unfinished;
    while (const dirent* entry = ::readdir(directory)) {
        if (QvIsAtomicWriteTemporaryName(entry->d_name))
            unfinished.emplace_back(entry->d_name);
    }
    ::closedir(directory);
    if (unfinished.empty())
        return;
    // A report being written holds the folder: only a program that ended leaves one unheld.
    ArchiveFolderLock lock;
    if (!lock.tryHoldAlone(folder))
        return;
    for (const std::string& name : unfinished) {
        const std::string path = reports + "/" + name;
        if (::unlink(path.c_str()) == 0) {
            QvLog("Removed the unfinished report '%s': the program ended while it was written", path.c_str());
        } else {
            const int reason = errno;
            QvLog("The unfinished report '%s' cannot be removed (%s)", path.c_str(), std::strerror(reason));
        }
    }
}

QvError ArchiveList::load(const std::string& jobsFolder)
{
    DIR* directory = ::opendir(jobsFolder.c_str());
    if (directory == nullptr)
        return kQvArchiveListFolderUnreadable;
    std::vector<std::string> names;
    std::vector<std::string> removals;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name[0] != '.')
            names.push_back(name);
        else if (name.size() > 1 + std::strlen(kRemovalSuffix) && name.ends_with(kRemovalSuffix))
            removals.push_back(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    // What a removal that was cut short left under its hidden name.
    for (const std::string& name : removals)
        RemoveFolder(jobsFolder + "/" + name, "the rest of a removal that was cut short");

    for (const std::string& name : names) {
        const std::string path = jobsFolder + "/" + name;
        if (!IsDirectory(path))
            continue;
        // A job whose run never ended (and that no running job holds) stopped: what it left is told
        // before anything of its folder goes.
        bool stopped = false;
        if (QvHasJobRunRecord(path)) {
            ArchiveFolderLock probe;
            stopped = (probe.tryHoldAlone(path) || !probe.heldByAnother()) && fStopped.add(path);
        }
        // Job.plist and Task.plist are written first, in that order: without both, the folder is
        // what a failure or a kill left of an archive, and never one.
        const bool hasJobRecord = IsFile((path + "/Job.plist").c_str());
        if (!hasJobRecord || !IsFile((path + "/Task.plist").c_str())) {
            if (stopped)
                QvLog("The half-made archive folder '%s' holds the record of a job that stopped before it ended: it "
                      "is kept until what the job left has been told",
                      path.c_str());
            else
                RemoveHalfMadeFolder(path, hasJobRecord ? "no task list" : "no job record");
            continue;
        }
        QvError code = 0;
        if (!JobArchive::isArchiveDataValidAtPath(path.c_str(), &code) || code != 0) {
            QvLog("Skipping the archive folder '%s': it is not a readable job archive (%d)", path.c_str(), code);
            continue;
        }
        RemoveUnfinishedReports(path);
        code = recordArchivePath(path.c_str());
        if (code != 0)
            QvLog("Skipping the archive folder '%s': it is not a readable job archive (%d)", path.c_str(), code);
    }
    sortNewestFirst();
    return 0;
}

QvError ArchiveList::recordArchivePath(const char* folder, std::shared_ptr<void>* reportHold)
{
    if (folder == nullptr)
        return kQvArchiveListNullPath;
    QvError code = 0;
    if (!JobArchive::isArchiveDataValidAtPath(folder, &code) || code != 0)
        return code;
    try {
        auto archive = std::make_shared<JobArchive>(folder, &code);
        if (code != 0)
            return code;
        if (reportHold != nullptr) {
            // The holder keeps the archive alive too: the job may outlast its place in the list.
            std::shared_ptr<void> hold = archive->holdForReports();
            *reportHold = std::shared_ptr<void>(nullptr, [archive, hold](void*) mutable {
                hold.reset();
                archive.reset();
            });
        }
        std::lock_guard<std::mutex> guard(fMutex);
        fArchives.push_back(std::move(archive));
    } catch (const std::bad_alloc&) {
        return kQvReportNoMemory;
    }
    return 0;
}

uint32_t ArchiveList::getArchiveListCount() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return uint32_t(fArchives.size());
}

QvPacketRec* ArchiveList::getArchiveDataAt(uint32_t index, QvError* error) const
{
    std::shared_ptr<JobArchive> archive;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (index < fArchives.size())
            archive = fArchives[index];
    }
    QvError code = 0;
    QvPacketRec* packet = QvPacketCreate(1, &code);
    if (packet == nullptr || !archive) {
        QvErrorSet(error, code);
        return packet;
    }
    QvFrameRec* frame = archive->createMinimalOffloadDataArchiveFrame(&code);
    if (frame != nullptr) {
        code = QvPacketAppendFrame(packet, frame);
        if (code != 0)
            QvFrameDestroyFrame(frame);
    }
    if (code != 0) {
        QvPacketDestroyPacket(packet);
        packet = nullptr;
    }
    QvErrorSet(error, code);
    return packet;
}

std::shared_ptr<JobArchive> ArchiveList::getJobArchiveWithUUID(const char* uuid, QvError* error) const
{
    QvErrorSet(error, 0);
    if (uuid == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(fMutex);
    for (const std::shared_ptr<JobArchive>& archive : fArchives)
        if (archive->jobUUID() == uuid)
            return archive;
    return nullptr;
}

QvError ArchiveList::createReportForArchivedJobWith(const char* uuid, const char* folder)
{
    const std::shared_ptr<JobArchive> archive = getJobArchiveWithUUID(uuid, nullptr);
    if (!archive)
        return kQvArchiveNoFolder;
    return archive->generateReportsToPath(folder);
}

std::string ArchiveList::RemovalName(const std::string& folder)
{
    const size_t slash = folder.rfind('/');
    return folder.substr(0, slash + 1) + "." + folder.substr(slash + 1) + kRemovalSuffix;
}

void ArchiveList::RemoveFolder(const std::string& folder, const char* why)
{
    const QvError code = RecursivelyRemovePath(folder.c_str());
    if (code != 0)
        QvLog("The archive folder '%s' (%s) cannot be removed (%d)", folder.c_str(), why, code);
    else
        QvLog("Removed the archive folder '%s' (%s)", folder.c_str(), why);
}

QvError ArchiveList::RemoveArchiveFolder(const std::string& folder)
{
    // Held alone while it is renamed away: a job or a report of another program on this data
    // folder keeps its archive.
    // This program's own holds (its job's, until the run ends) are its own business (beginRemoval).
    ArchiveFolderLock alone;
    if (!ArchiveFolderLock::heldHere(folder) && !alone.tryHoldAlone(folder)) {
        if (!PathExists(folder)) {
            QvLog("The archive folder '%s' was removed already, by another Mavrel on this data folder", folder.c_str());
            return 0;
        }
        if (alone.heldByAnother()) {
            QvLog("The archive folder '%s' is not removed: another Mavrel on this data folder is using it",
                  folder.c_str());
            return kQvArchiveInUse;
        }
    }
    // Renamed away first, in one step: an archive is gone whole or still whole, whatever ends the
    // removal; what a kill leaves under the hidden name goes at the next start.
    const std::string removing = RemovalName(folder);
    if (::rename(folder.c_str(), removing.c_str()) != 0) {
        const int reason = errno;
        if (reason == ENOENT && !PathExists(folder)) {
            QvLog("The archive folder '%s' was removed already, by another Mavrel on this data folder", folder.c_str());
            return 0;
        }
        QvLog("The archive folder '%s' cannot be removed (%s)", folder.c_str(), std::strerror(reason));
        return kQvFileManagerCannotRemove;
    }
    alone.release();
    const QvError code = RecursivelyRemovePath(removing.c_str());
    if (code != 0)
        QvLog("The archive folder '%s' cannot be removed whole (%d): '%s' is left and goes at the next start",
              folder.c_str(), code, removing.c_str());
    return code;
}

QvError ArchiveList::RemoveFolders(const std::vector<std::shared_ptr<JobArchive>>& archives)
{
    QvError first = 0;
    for (const std::shared_ptr<JobArchive>& archive : archives) {
        const QvError code = RemoveArchiveFolder(archive->folderPath());
        if (code != 0 && first == 0)
            first = code;
    }
    return first;
}

QvError ArchiveList::deleteJobArchiveWith(const char* uuid)
{
    std::shared_ptr<JobArchive> removed;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        auto found =
            std::find_if(fArchives.begin(), fArchives.end(), [uuid](const std::shared_ptr<JobArchive>& archive) {
                return uuid != nullptr && archive->jobUUID() == uuid;
            });
        if (found == fArchives.end())
            return kQvArchiveNoFolder;
        if (!PathExists((*found)->folderPath()))
            return kQvArchiveListFolderGone;
        if (!(*found)->beginRemoval())
            return kQvArchiveInUse;
        removed = *found;
        fArchives.erase(found);
    }
    return RemoveFolders({removed});
}

QvError ArchiveList::deleteAllArchives()
{
    std::vector<std::shared_ptr<JobArchive>> removed;
    bool keptOne = false;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        std::vector<std::shared_ptr<JobArchive>> kept;
        for (std::shared_ptr<JobArchive>& archive : fArchives) {
            if (archive->beginRemoval())
                removed.push_back(std::move(archive));
            else
                kept.push_back(std::move(archive));
        }
        keptOne = !kept.empty();
        fArchives = std::move(kept);
    }
    const QvError code = RemoveFolders(removed);
    return code != 0 ? code : (keptOne ? kQvArchiveInUse : 0);
}

QvError ArchiveList::checkArchiveCount()
{
    // Asked before the list is locked: the answer comes from the interface.
    if (!TopMavrelCanCleanUpArchives() || getArchiveListCount() == 0)
        return 0;
    SettingsHandler* settings = SettingsHandler::shared();
    if (settings == nullptr)
        return kQvArchiveListNoSettings;
    QvError code = 0;
    std::unique_ptr<QvSettingsRec> record(settings->settingsRec(&code));
    if (!record)
        return code != 0 ? code : kQvArchiveListNoSettings;
    return cleanUpArchiveHistory(record->maxArchive);
}

QvError ArchiveList::cleanUpArchiveHistory(int32_t storedMaximum)
{
    const int32_t maximum = QvSettingsEffectiveMaxArchive(storedMaximum);
    sortNewestFirst();
    // One archive at a time, the oldest first, asking before each whether trimming may go on: a quit
    // or the archive window opening stops it between two archives, and those left stay listed (the
    // next trim takes them).
    QvError first = 0;
    for (;;) {
        std::shared_ptr<JobArchive> oldest;
        size_t left = 0;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            for (size_t index = fArchives.size(); index > size_t(maximum) && !oldest; --index) {
                if (fArchives[index - 1]->beginRemoval()) {
                    oldest = fArchives[index - 1];
                    fArchives.erase(fArchives.begin() + std::ptrdiff_t(index - 1));
                }
            }
            left = fArchives.size() > size_t(maximum) ? fArchives.size() - size_t(maximum) : 0;
        }
        if (!oldest)
            return first;
        // One another program is using stays on disk and comes back to the list at the next start.
        const QvError code = RemoveFolders({oldest});
        if (first == 0 && code != kQvArchiveInUse)
            first = code;
        if (left > 0 && !TopMavrelCanCleanUpArchives()) {
            QvLog("Trimming the archive history stopped with %zu archives above the maximum: they go at the next trim",
                  left);
            return first;
        }
    }
}

void ArchiveList::sortNewestFirst()
{
    std::lock_guard<std::mutex> guard(fMutex);
    sortLocked();
}

void ArchiveList::sortLocked()
{
    // By the end time and then the order the jobs ended in (an unreadable date as the oldest), so
    // jobs that ended in one second keep their order, and the order is a strict one even where
    // Compare answers "equal" for an unreadable date.
    std::stable_sort(fArchives.begin(), fArchives.end(),
                     [](const std::shared_ptr<JobArchive>& a, const std::shared_ptr<JobArchive>& b) {
                         return a->endOrder() > b->endOrder();
                     });
}
