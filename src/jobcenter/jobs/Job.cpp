// One offload job: its paths, tasks, counters, status and dates.

#include "jobcenter/jobs/Job.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/ArchivedRecords.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/engine/JobTask.h"
#include "jobcenter/engine/QvProgressor.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/FileIO.h"

#include <chrono>
#include <cstdlib>
#include <new>

namespace {

constexpr QvError kQvJobNoSettings = 98;
constexpr QvError kQvJobNoTemplate = 236;

double WallClock()
{
    // Sub-second stamps: a short job starts and ends within one second.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The folder at the path, made when missing; "" with the code.
std::string MakeFolder(const std::string& path, QvError* error)
{
    QvError code = kQvNoError;
    // A failure that sets no code still reports kQvJobFolderNotCreated, so callers can tell
    // failure both by the empty string and by a code other than kQvNoError.
    if (!CreateDirectory(path.c_str(), true, &code)) {
        QvErrorSet(error, code != kQvNoError ? code : kQvJobFolderNotCreated);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return path;
}

// Statuses in which the job no longer holds its paths; the isSourcePathBeingUsed and
// isOffloadPathBeingUsed queries answer false for them.
bool EndedOrCleaningUp(QvStatus status)
{
    return status == kQvStatusFinished || status == kQvStatusErrored || status == kQvStatusCleaningUp ||
           status == kQvStatusCancelled;
}

} // namespace

Job::Job(const std::string& jobID, std::unique_ptr<QvSettingsRec> settings,
         std::unique_ptr<QvTemplateRec> templateRecord, const JobEnvironment& environment, QvError* error)
    : fJobID(jobID), fSettings(std::move(settings)), fTemplate(std::move(templateRecord)),
      fMonitor(environment.volumeMonitor != nullptr ? environment.volumeMonitor : VolumeMonitor::shared()),
      fIO(environment.fileIO != nullptr ? environment.fileIO : &QvFileIODefault()), fClock(environment.clock)
{
    // Set before anything else, so every task the list holds, or that appendTask rejects, is
    // deleted through JobTask::Delete.
    fTasks.setFreeCallback(&JobTask::Delete);
    QvError code = kQvNoError;
    // Settings are checked before the template and the first missing one wins; the job is still
    // built, with the code kept in fError and the creation date set in every case.
    if (!fSettings)
        code = kQvJobNoSettings;
    else if (!fTemplate)
        code = kQvJobNoTemplate;
    else {
        fChecksumType = fTemplate->checksumType;
        // The UUID string is owned here and freed with free. A null result without a code becomes
        // kQvJobNoMemory, and fJobUUID then stays empty.
        std::unique_ptr<char, decltype(&free)> uuid(QvStringCreateUUID(&code), &free);
        if (uuid != nullptr && code == kQvNoError)
            fJobUUID = uuid.get();
        else if (code == kQvNoError)
            code = kQvJobNoMemory;
    }
    // currentTime uses the clock from the environment when one is given, else wall-clock seconds.
    fCreationDate.store(currentTime());
    fError = code;
    QvErrorSet(error, code);
}

Job::~Job()
{
    // The last reference may be dropped by the job's own thread as it returns: that thread is
    // finishing and touches nothing of the job any more.
    if (fThread.joinable()) {
        // Joining from the job's own thread would throw std::system_error, so that thread is
        // detached.
        if (fThread.get_id() == std::this_thread::get_id())
            fThread.detach();
        else
            fThread.join();
    }
    // The generation thread is joined after the job thread, and the archived packet is destroyed
    // only after both.
    if (fGenerationThread.joinable())
        fGenerationThread.join();
    QvPacketDestroyPacket(fArchivedJobPacket);
}

uint32_t Job::taskArrayCount() const
{
    // Counted under fTaskListMutex, the mutex appendTask also holds while adding.
    std::lock_guard<std::mutex> guard(fTaskListMutex);
    return static_cast<uint32_t>(fTasks.count());
}

std::string Job::hoursRemainingText() const
{
    std::lock_guard<std::mutex> guard(fProgressMutex);
    // "--:--:--" stands in both when there is no progressor and when it gives no text; its error
    // code is ignored.
    if (!fOwnedProgressor)
        return "--:--:--";
    QvError code = kQvNoError;
    std::unique_ptr<char, decltype(&free)> text(fOwnedProgressor->getHoursRemainingString(&code), &free);
    return text != nullptr ? std::string(text.get()) : std::string("--:--:--");
}

int32_t Job::percentComplete() const
{
    std::lock_guard<std::mutex> guard(fProgressMutex);
    return fOwnedProgressor ? fOwnedProgressor->percentComplete() : 0;
}

PathInfoList Job::offloadPaths() const
{
    std::lock_guard<std::mutex> guard(fOffloadPathsMutex);
    // A copy is returned under the mutex, so callers keep a snapshot while the job thread changes
    // the list.
    return fOffloadPaths;
}

PathInfoList Job::vanishedDestinations() const
{
    std::lock_guard<std::mutex> guard(fVanishedMutex);
    return fVanishedDestinations;
}

bool Job::isSourcePathBeingUsed(const std::string& path, QvError* error) const
{
    QvErrorSet(error, kQvNoError);
    if (EndedOrCleaningUp(statusCode()))
        return false;
    for (const PathInfo& source : fSources) {
        QvError code = kQvNoError;
        // Each comparison's error code is dropped and the caller's error stays kQvNoError; a
        // failed comparison counts as not within.
        if (CFURLIsWithinURL(path, source.path, &code))
            return true;
    }
    return false;
}

bool Job::isOffloadPathBeingUsed(const std::string& path, QvError* error) const
{
    QvErrorSet(error, kQvNoError);
    if (EndedOrCleaningUp(statusCode()))
        return false;
    // Before the offload folders are set, the destinations stand for them.
    PathInfoList written = offloadPaths();
    // With no offload folders yet, a path inside a destination root counts as in use, since the
    // job will write below it.
    if (written.empty())
        written = fDestinations;
    for (const PathInfo& folder : written) {
        QvError code = kQvNoError;
        if (CFURLIsWithinURL(path, folder.path, &code))
            return true;
    }
    return false;
}

QvPacketRec* Job::templatePacket(QvError* error) const
{
    QvError code = kQvNoError;
    const QvPlistValue dictionary = ConvertTemplateRecToDictionary(fTemplate.get(), &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return QvPacketCreate(dictionary, error);
}

std::string Job::archiveFolderLocation(QvError* error) const
{
    QvError code = kQvNoError;
    // The archives root comes from JobArchive and is freed with free; the job's own folder below
    // it is named by fJobUUID.
    std::unique_ptr<char, decltype(&free)> archives(JobArchive::archiveFolderPath(&code), &free);
    if (archives == nullptr) {
        QvErrorSet(error, code != kQvNoError ? code : kQvJobFolderNotCreated);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return std::string(archives.get()) + "/" + fJobUUID;
}

std::string Job::archiveFolderPath(QvError* error) const
{
    const std::string folder = archiveFolderLocation(error);
    if (folder.empty())
        return folder;
    std::lock_guard<std::mutex> guard(fArchiveFolderMutex);
    // Made under fArchiveFolderMutex, the mutex releaseArchiveFolder also holds. The shared hold
    // is taken only once and only while fThreadRunning is set; a call after the thread stops makes
    // the folder without holding it.
    const std::string made = MakeFolder(folder, error);
    // Held while the job runs, so no start of a job center takes it for a half-made archive.
    if (!made.empty() && fThreadRunning.load() && !fArchiveFolderLock.held())
        fArchiveFolderLock.holdShared(made);
    return made;
}

void Job::releaseArchiveFolder()
{
    std::lock_guard<std::mutex> guard(fArchiveFolderMutex);
    fArchiveFolderLock.release();
}

std::string Job::createFolderWithName(const std::string& name, QvError* error) const
{
    const std::string folder = archiveFolderPath(error);
    // Each call makes sure both the archive folder and the named subfolder exist, so it may also
    // take the archive folder's hold.
    return folder.empty() ? folder : MakeFolder(folder + "/" + name, error);
}

std::string Job::metadataFolder(QvError* error) const
{
    return createFolderWithName("metadata", error);
}

std::string Job::thumbnailFolder(QvError* error) const
{
    return createFolderWithName("thumbnails", error);
}

void Job::initMetaDataRec(QvMetaDataRecV2* record)
{
    // Resets the record to its value-initialised state; a null pointer is ignored.
    if (record != nullptr)
        *record = QvMetaDataRecV2{};
}

void Job::log(const std::string& text)
{
    QvLog("(Job ID: %s) %s", fJobID.c_str(), text.c_str());
}

QvProgressor* Job::progressor()
{
    std::lock_guard<std::mutex> guard(fProgressMutex);
    return fOwnedProgressor.get();
}

QvError Job::recordResolvedNamingConflict(const std::string& path)
{
    // push_back can throw std::bad_alloc; it is turned into kQvJobNoMemory so no exception leaves.
    try {
        std::lock_guard<std::mutex> guard(fNamingMutex);
        fResolvedNamingConflicts.push_back(path);
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
    return kQvNoError;
}

bool Job::wasNamingConflictAlreadyResolved(const std::string& path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    std::lock_guard<std::mutex> guard(fNamingMutex);
    // A linear scan under fNamingMutex; recordResolvedNamingConflict does not check for
    // duplicates, so one path may be listed more than once.
    for (const std::string& resolved : fResolvedNamingConflicts)
        if (resolved == path)
            return true;
    return false;
}

double Job::currentTime()
{
    return fClock ? fClock() : WallClock();
}

bool Job::copiesNamedOnceVerified() const
{
    // True for every verificationType other than 1, and false when there is no template.
    return fTemplate != nullptr && fTemplate->verificationType != 1;
}

QvError Job::appendTask(JobTask* task)
{
    // The list owns the task from here, also when it cannot be added.
    if (task == nullptr)
        return kQvTaskMissingEntry;
    std::lock_guard<std::mutex> guard(fTaskListMutex);
    const QvError code = fTasks.add(task);
    if (code != kQvNoError)
        JobTask::Delete(task);
    return code;
}

void Job::replaceProgressor(std::unique_ptr<QvProgressor> progressor)
{
    // The old progressor is moved out under the lock and destroyed when this function returns,
    // after fProgressMutex is released.
    std::unique_ptr<QvProgressor> previous;
    {
        std::lock_guard<std::mutex> guard(fProgressMutex);
        previous = std::move(fOwnedProgressor);
        fOwnedProgressor = std::move(progressor);
    }
}

void Job::addProgressEvents(unsigned long long count)
{
    std::lock_guard<std::mutex> guard(fProgressMutex);
    // Events reported while there is no progressor are dropped.
    if (fOwnedProgressor)
        fOwnedProgressor->addCompletedEvents(count);
}

// A clip answers through the task's own operations (a plain task makes nothing).
bool Job::clipMakesMetadataAndThumbnails(JobTask* clip)
{
    return clip->canReadMetaData() && clip->canCreateThumbnails();
}

QvError Job::clipGenerateMetaDataAndThumbnails(JobTask* clip, const std::string& metadataFolder,
                                               const std::string& thumbnailFolder, const QvTemplateRec* record)
{
    // Forwards to the task; clip is dereferenced without a check, so it must not be null.
    return clip->generateMetaDataAndThumbnails(metadataFolder, thumbnailFolder, record);
}

QvFrameRec* Job::clipCreateFrame(JobTask* clip, QvError* error)
{
    return clip->createQvFrameRec(error);
}
