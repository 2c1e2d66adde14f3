// The job center: life cycle, job list, archive access and the packets about jobs.

#include "jobcenter/jobs/JobCenter.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketPlist.h"
#include "foundation/ShellServices.h"
#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/common/JobIDRules.h"
#include "jobcenter/common/JobPacketBuilder.h"
#include "jobcenter/config/PresetManagerV2.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/engine/CameraClipHook.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/QvPlistValue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace {

// Serializes openJobCenter and closeJobCenter, so only one of them at a time creates, publishes or
// removes the shared center; shared() reads gJobCenter without taking it.
std::mutex gOpenMutex;
// The single shared center, or null before opening and after closing. It is atomic so that
// shared() can read it from any thread without gOpenMutex.
std::atomic<JobCenter*> gJobCenter{nullptr};

} // namespace

// ---- Life cycle ----

JobCenter::JobCenter(JobCenterOptions options)
    : fEnvironment(std::move(options.jobEnvironment)), fCloseWaitSeconds(options.closeWaitSeconds),
      fPowerInhibitor(std::move(options.powerInhibitor))
{
}

// Starts each service in turn and returns at the first failure: the archives, the presets, a
// template handler built on the application data folder, and then camera support. fPresetsStarted
// and fCameraSupportStarted are set only once their service has started. The destructor can
// therefore undo exactly what was done, including after a failure part way through, when
// openJobCenter drops the center.
QvError JobCenter::startUp()
{
    QvError code = fArchives.load();
    if (code != kQvNoError)
        return code;
    code = PresetManagerV2::initManager();
    if (code != kQvNoError)
        return code;
    fPresetsStarted = true;
    const char* dataFolder = ApplicationDataFolder(&code);
    // ApplicationDataFolder may return null without setting a code; kQvShellNoDataFolder is
    // returned then, so the caller still sees a failure.
    if (dataFolder == nullptr)
        return code != kQvNoError ? code : kQvShellNoDataFolder;
    fTemplateHandler = std::make_unique<TemplateHandler>(dataFolder);
    // The handler reports a construction failure through error() rather than by throwing, so
    // error() is read before checkTemplate runs.
    code = fTemplateHandler->error();
    if (code == kQvNoError)
        code = fTemplateHandler->checkTemplate();
    if (code != kQvNoError)
        return code;
    code = QvCameraClipInitCameraSupport();
    if (code != kQvNoError)
        return code;
    fCameraSupportStarted = true;
    // A power inhibitor passed in the options is kept; only when none was given is the desktop one
    // made.
    if (!fPowerInhibitor)
        fPowerInhibitor = CreateDesktopPowerInhibitor();
    return kQvNoError;
}

// Opening while a center exists is not an error: the new options are dropped and kQvNoError is
// returned. The center is published only after startUp succeeds. On failure the unique_ptr deletes
// it, which runs the destructor's teardown of whatever had started.
QvError JobCenter::openJobCenter(JobCenterOptions options)
{
    std::lock_guard<std::mutex> guard(gOpenMutex);
    if (gJobCenter.load() != nullptr)
        return kQvNoError;
    try {
        std::unique_ptr<JobCenter> center(new JobCenter(std::move(options)));
        const QvError code = center->startUp();
        if (code != kQvNoError)
            return code;
        // From here the global owns the center, and only closeJobCenter deletes it.
        gJobCenter.store(center.release());
    } catch (const std::bad_alloc&) {
        return kQvJobCenterNoMutex;
    }
    return kQvNoError;
}

// Jobs are dropped first, then a held power inhibition is released. Presets and camera support are
// shut down only if startUp got them running.
JobCenter::~JobCenter()
{
    {
        std::lock_guard<std::mutex> guard(fListMutex);
        fJobs.clear();
        fRetiredJobs.clear();
    }
    {
        std::lock_guard<std::mutex> guard(fPowerMutex);
        if (fPowerHeld && fPowerInhibitor)
            fPowerInhibitor->release();
        fPowerHeld = false;
    }
    fTemplateHandler.reset();
    if (fPresetsStarted)
        PresetManagerV2::deinitManager();
    if (fCameraSupportStarted)
        QvCameraClipCloseCameraSupport();
}

// Returns true when no center was open, or when every job thread returned within
// fCloseWaitSeconds. The global is cleared in both outcomes, so shared() gives null from then on.
// When a thread remains, the center is not deleted and false is returned; with freeCenter false it
// is not deleted either.
bool JobCenter::closeJobCenter(bool freeCenter)
{
    std::lock_guard<std::mutex> guard(gOpenMutex);
    JobCenter* center = gJobCenter.load();
    if (center == nullptr)
        return true;
    std::vector<JobRef> jobs;
    {
        std::lock_guard<std::mutex> list(center->fListMutex);
        // The list is copied under the lock so that the cancels below can run without holding it.
        jobs = center->fJobs;
    }
    // Outside the list lock: a cancel may tell a report to stop and calls the observer.
    for (const JobRef& job : jobs)
        job->cancelJob();
    const bool allReturned = center->waitForJobThreads(center->fCloseWaitSeconds);
    gJobCenter.store(nullptr);
    if (allReturned) {
        if (freeCenter)
            delete center;
        return true;
    }
    // A job thread still running uses the center and its job: both stay as they are.
    std::lock_guard<std::mutex> list(center->fListMutex);
    // Each job still running, in the live or the retired list, is logged by its ID.
    for (const std::vector<JobRef>* group : {&center->fJobs, &center->fRetiredJobs})
        for (const JobRef& job : *group)
            if (job->threadRunning())
                QvLog("Job (%s) was still running when the job center closed; it is left running",
                      job->jobID().c_str());
    return false;
}

JobCenter* JobCenter::shared()
{
    return gJobCenter.load();
}

// Pumps the main thread until no job in fJobs or fRetiredJobs reports a running thread, or until
// the time runs out (2.5 seconds becomes 2500 ms). On timeout it returns false and joins nothing.
// On success it joins every thread and empties fRetiredJobs.
bool JobCenter::waitForJobThreads(double seconds)
{
    // What job threads wait for on the main thread runs meanwhile.
    const auto noneRunning = [this] {
        std::lock_guard<std::mutex> guard(fListMutex);
        for (const std::vector<JobRef>* group : {&fJobs, &fRetiredJobs})
            for (const JobRef& job : *group)
                if (job->threadRunning())
                    return false;
        return true;
    };
    // The double seconds are truncated to whole milliseconds, so 0.0015 becomes 1 ms.
    if (!QvPumpMainThreadUntil(
            noneRunning, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds))))
        return false;
    // Every thread has cleared its flag and only returns now: the joins are short.
    std::vector<JobRef> jobs;
    {
        std::lock_guard<std::mutex> guard(fListMutex);
        jobs = fJobs;
        jobs.insert(jobs.end(), fRetiredJobs.begin(), fRetiredJobs.end());
        fRetiredJobs.clear();
    }
    // The joins run after fListMutex is released, so no join waits while that lock is held.
    for (const JobRef& job : jobs)
        job->join();
    return true;
}

// stable_partition keeps the jobs whose thread still runs at the front, in their order, and the
// finished ones are moved out and joined after the lock is released. For example, [A running, B
// done, C running] leaves [A, C] and joins B. This runs at the start of createNewJob and after
// deleteJobWith.
void JobCenter::reapRetiredJobs()
{
    std::vector<JobRef> finished;
    {
        std::lock_guard<std::mutex> guard(fListMutex);
        auto firstFinished = std::stable_partition(fRetiredJobs.begin(), fRetiredJobs.end(),
                                                   [](const JobRef& job) { return job->threadRunning(); });
        finished.assign(firstFinished, fRetiredJobs.end());
        fRetiredJobs.erase(firstFinished, fRetiredJobs.end());
    }
    for (const JobRef& job : finished)
        job->join();
}

// ---- Jobs ----

QvError JobCenter::readJobID(const QvPlistValue& dictionary, std::string& jobID) const
{
    // The ID is the Data string of the first element of the kJobFrameType array, and that
    // element's Key must be kJobIDKey. Each failed step returns its own code. dictionary() is
    // dereferenced directly, so the caller must pass a dictionary, as createNewJob checks.
    const QvPlistValue* frame = dictionary.dictionary()->find("kJobFrameType");
    if (frame == nullptr || !frame->isArray())
        return kQvJobCenterNoJobFrame;
    // An empty frame leaves no ID to use.
    if (frame->array()->empty())
        return kQvJobCenterBadJobID;
    const QvPlistValue& payload = frame->array()->at(0);
    if (!payload.isDictionary())
        return kQvJobCenterNoDictionary;
    const QvPlistValue* data = payload.dictionary()->find("Data");
    const QvPlistValue* key = payload.dictionary()->find("Key");
    if (data == nullptr || key == nullptr)
        return kQvJobCenterNoDataOrKey;
    if (key->string() == nullptr || *key->string() != "kJobIDKey")
        return kQvJobCenterNotJobIDKey;
    if (data->string() == nullptr)
        return kQvJobCenterJobIDNotCopied;
    jobID = *data->string();
    // size() counts bytes. An ID of exactly kQvJobIDMaximumLength bytes is accepted.
    if (jobID.empty() || jobID.size() > kQvJobIDMaximumLength)
        return kQvJobCenterBadJobID;
    // The ID is escaped before it is logged. The refusal words come back empty when nothing in the
    // ID is refused.
    if (const std::string refused = QvJobIDRefusedCharacterWords(jobID); !refused.empty()) {
        QvLog("A job with the ID '%s' was refused: the ID holds %s", QvReportEscapeName(jobID).c_str(),
              refused.c_str());
        return kQvJobIDHoldsCodedCharacter;
    }
    return kQvNoError;
}

// The caller holds fListMutex. Appends " (n)" to the requested ID, counting n up, until no job in
// fJobs has that ID, and rescans from the start after each clash. With "Card" and "Card (1)"
// taken, "Card (2)" is returned. Suffixes are never stacked, and retired jobs are not compared.
std::string JobCenter::evaluateJobIDLocked(const std::string& requested) const
{
    std::string candidate = requested;
    unsigned long counter = 0;
    for (bool clash = true; clash;) {
        clash = false;
        for (const JobRef& job : fJobs) {
            if (job->jobID() == candidate) {
                candidate = requested + " (" + std::to_string(++counter) + ")";
                clash = true;
                break;
            }
        }
    }
    return candidate;
}

// Appends one PathInfo per element of the named array. Each element must be a dictionary holding
// an integer DataType equal to kQvDataTypePath, a Data string and a Key string. A failure returns
// at once and leaves the earlier elements in paths and presets. An empty array is accepted.
QvError JobCenter::setPathInfoForFrame(const QvPlistValue& dictionary, const char* frameName, PathInfoList& paths,
                                       std::vector<PresetSnapshot>& presets) const
{
    const QvPlistValue* frame = dictionary.dictionary()->find(frameName);
    if (frame == nullptr || !frame->isArray())
        return kQvJobCenterNoPathFrame;
    for (const QvPlistValue& element : *frame->array()) {
        if (!element.isDictionary())
            return kQvJobCenterNoDictionary;
        const QvPlistValue* type = element.dictionary()->find("DataType");
        if (type == nullptr || !type->int64())
            return kQvJobCenterNoDataType;
        if (*type->int64() != kQvDataTypePath)
            return kQvJobCenterNotPathType;
        const QvPlistValue* data = element.dictionary()->find("Data");
        if (data == nullptr || data->string() == nullptr)
            return kQvJobCenterNoPathData;
        const QvPlistValue* key = element.dictionary()->find("Key");
        if (key == nullptr || key->string() == nullptr)
            return kQvJobCenterNoPathKey;
        PathInfo info{*data->string(), *key->string()};
        // Any key other than kDefaultFileSystemKey is looked up as a preset UUID. createNewJob
        // passes the same presets vector for both frames, so a preset used by a source and a
        // destination is fetched and snapshotted once.
        if (info.key != kDefaultFileSystemKey) {
            // The job keeps a frozen copy of the preset: later edits change nothing for it.
            const bool known = std::any_of(presets.begin(), presets.end(),
                                           [&](const PresetSnapshot& preset) { return preset.uuid == info.key; });
            if (!known) {
                PresetManagerV2* manager = PresetManagerV2::shared();
                if (manager == nullptr)
                    return kQvPresetNoManager;
                QvError code = kQvNoError;
                PresetSnapshot snapshot = manager->getPresetItemForUUID(info.key, &code);
                if (code != kQvNoError)
                    return code;
                presets.push_back(std::move(snapshot));
            }
        }
        paths.push_back(std::move(info));
    }
    return kQvNoError;
}

// Reads the ID, copies the template and settings, makes the ID unique, builds the job, parses the
// paths and runs canJobRun, and only then inserts and starts the job. Every earlier return leaves
// fJobs unchanged. A code set by canJobRun refuses the job even when it returned true, and false
// without a code gives kQvJobCannotRun. Any bad_alloc becomes kQvJobNoMemory.
QvError JobCenter::createNewJob(const QvPlistValue& dictionary, std::string* jobUUID)
{
    try {
        reapRetiredJobs();
        if (!dictionary.isDictionary())
            return kQvJobCenterNoDictionary;

        std::string requestedID;
        QvError code = readJobID(dictionary, requestedID);
        if (code != kQvNoError)
            return code;

        if (!fTemplateHandler)
            return kQvArchiveNoTemplateHandler;
        std::unique_ptr<QvTemplateRec> templateRecord(fTemplateHandler->templateRec(&code));
        if (!templateRecord || code != kQvNoError)
            return code != kQvNoError ? code : kQvTemplateNoRecord;
        SettingsHandler* settingsHandler = SettingsHandler::shared();
        if (settingsHandler == nullptr)
            return kQvJobCenterNoSettings;
        std::unique_ptr<QvSettingsRec> settings(settingsHandler->settingsRec(&code));
        if (!settings || code != kQvNoError)
            return code != kQvNoError ? code : kQvSettingsNoRecord;
        // Read here because settings is moved into the job below.
        const bool skipHidden = settings->ignoreHiddenFoldersAndFiles;

        std::string jobID;
        {
            std::lock_guard<std::mutex> guard(fListMutex);
            // The lock is released during the checks, so the ID is made unique again before
            // insertion.
            jobID = evaluateJobIDLocked(requestedID);
        }
        auto job = std::make_shared<Job>(jobID, std::move(settings), std::move(templateRecord), fEnvironment, &code);
        if (code != kQvNoError)
            return code;

        PathInfoList sources;
        PathInfoList destinations;
        std::vector<PresetSnapshot> presets;
        code = setPathInfoForFrame(dictionary, "kSourcesFrameType", sources, presets);
        if (code == kQvNoError)
            code = setPathInfoForFrame(dictionary, "kDestinationFrameType", destinations, presets);
        if (code != kQvNoError)
            return code;
        // A job that could never start is refused before anyone sees it.
        if (destinations.empty())
            return kQvJobStartNoDestinations;
        if (sources.empty())
            return kQvJobStartNoSources;
        // Computed before the sources are moved into the job.
        job->setOffloadSize(offloadSizeFor(sources, skipHidden));
        job->setSources(std::move(sources));
        job->setDestinations(std::move(destinations));
        job->setPresetSnapshots(std::move(presets));
        job->fCenter = this;

        const bool canRun = job->canJobRun(&code);
        if (!canRun)
            QvLog("Job (%s) cannot be run", job->jobID().c_str());
        if (!canRun || code != kQvNoError)
            return code != kQvNoError ? code : kQvJobCannotRun;

        {
            std::lock_guard<std::mutex> guard(fListMutex);
            // Another job may have taken the ID while the checks ran.
            job->fJobID = evaluateJobIDLocked(requestedID);
            fJobs.insert(fJobs.begin(), job);
        }
        sortJobArray();
        // start runs without the list lock while the job is already listed. If it fails, the job
        // is erased again by pointer.
        code = job->start(this);
        if (code != kQvNoError) {
            std::lock_guard<std::mutex> guard(fListMutex);
            fJobs.erase(std::remove(fJobs.begin(), fJobs.end(), job), fJobs.end());
            return code;
        }
        if (jobUUID != nullptr)
            *jobUUID = job->jobUUID();
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvJobNoMemory;
    }
}

uint32_t JobCenter::getNumberOfJobs() const
{
    std::lock_guard<std::mutex> guard(fListMutex);
    return static_cast<uint32_t>(fJobs.size());
}

// Each count is taken under its own lock. Separate active and completed counts can differ in sum
// from getNumberOfJobs if a job changes state between the calls.
uint32_t JobCenter::getNumberOfActiveJobs() const
{
    std::lock_guard<std::mutex> guard(fListMutex);
    return static_cast<uint32_t>(
        std::count_if(fJobs.begin(), fJobs.end(), [](const JobRef& job) { return job->isActive(); }));
}

uint32_t JobCenter::getNumberOfCompletedJobs() const
{
    std::lock_guard<std::mutex> guard(fListMutex);
    return static_cast<uint32_t>(
        std::count_if(fJobs.begin(), fJobs.end(), [](const JobRef& job) { return !job->isActive(); }));
}

// The caller holds fListMutex. This is a linear search by UUID, and a null uuid goes straight to
// kQvJobCenterNoJob. error is set on both outcomes.
JobRef JobCenter::findLocked(const char* uuid, QvError* error) const
{
    if (uuid != nullptr)
        for (const JobRef& job : fJobs)
            if (job->jobUUID() == uuid) {
                QvErrorSet(error, kQvNoError);
                return job;
            }
    QvErrorSet(error, kQvJobCenterNoJob);
    return nullptr;
}

// The returned shared reference keeps the job alive after the lock is released, even if it is
// deleted meanwhile.
JobRef JobCenter::getJobWith(const char* uuid, QvError* error) const
{
    std::lock_guard<std::mutex> guard(fListMutex);
    return findLocked(uuid, error);
}

// The index counts into fJobs in its current sorted order. The job is taken under the lock and its
// packet is built after release.
QvPacketRec* JobCenter::getMinimalJobDataForJobAt(uint32_t index, QvError* error)
{
    JobRef job;
    {
        std::lock_guard<std::mutex> guard(fListMutex);
        if (index >= fJobs.size()) {
            QvErrorSet(error, kQvJobCenterIndexOutOfRange);
            return nullptr;
        }
        job = fJobs[index];
    }
    return constructMinimalDataFor(job.get(), error);
}

QvPacketRec* JobCenter::getAllJobData(const char* uuid, QvError* error)
{
    const JobRef job = getJobWith(uuid, error);
    return job ? getAllJobDataFor(job.get(), false, error) : nullptr;
}

uint32_t JobCenter::taskCountForJob(const char* uuid, QvError* error) const
{
    const JobRef job = getJobWith(uuid, error);
    return job ? job->taskArrayCount() : 0;
}

QvPacketRec* JobCenter::getTaskAt(uint32_t index, const char* uuid, QvError* error)
{
    const JobRef job = getJobWith(uuid, error);
    return job ? job->getTaskInfoAtIndex(index, error) : nullptr;
}

bool JobCenter::isJobActive(const char* uuid, QvError* error) const
{
    const JobRef job = getJobWith(uuid, error);
    return job && job->isActive();
}

// Returns the lookup's code; cancelJob runs outside the list lock.
QvError JobCenter::cancelJobWithUUID(const char* uuid)
{
    QvError code = kQvNoError;
    const JobRef job = getJobWith(uuid, &code);
    if (job)
        job->cancelJob();
    return code;
}

// An active job is refused with kQvJobCenterJobActive. If its thread is still returning, the job
// moves to fRetiredJobs, so it stays alive until it is joined. Otherwise `removed` may hold the
// last reference, which ends when this returns.
QvError JobCenter::deleteJobWith(const char* uuid)
{
    JobRef removed;
    {
        std::lock_guard<std::mutex> guard(fListMutex);
        QvError code = kQvNoError;
        removed = findLocked(uuid, &code);
        if (!removed)
            return code;
        if (removed->isActive())
            return kQvJobCenterJobActive;
        fJobs.erase(std::remove(fJobs.begin(), fJobs.end(), removed), fJobs.end());
        // Its thread may still be returning: the job is freed once it has.
        if (removed->threadRunning())
            fRetiredJobs.push_back(removed);
    }
    reapRetiredJobs();
    return kQvNoError;
}

// error is reset first. The scan stops at the first job that reports the path in use, and except
// is matched by UUID, not by pointer. The job checks run under fListMutex.
bool JobCenter::isSourcePathCurrentlyBeingUsed(const std::string& path, const Job* except, QvError* error) const
{
    QvErrorSet(error, kQvNoError);
    std::lock_guard<std::mutex> guard(fListMutex);
    for (const JobRef& job : fJobs) {
        if (except != nullptr && job->jobUUID() == except->jobUUID())
            continue;
        if (job->isSourcePathBeingUsed(path, error))
            return true;
    }
    return false;
}

// Like the source check, but a path is also in use when it is one of a job's offload paths.
bool JobCenter::isPathCurrentlyBeingUsed(const std::string& path, const Job* except, QvError* error) const
{
    QvErrorSet(error, kQvNoError);
    std::lock_guard<std::mutex> guard(fListMutex);
    for (const JobRef& job : fJobs) {
        if (except != nullptr && job->jobUUID() == except->jobUUID())
            continue;
        if (job->isSourcePathBeingUsed(path, error) || job->isOffloadPathBeingUsed(path, error))
            return true;
    }
    return false;
}

QvError JobCenter::writeTemplateData(const QvPlistValue& dictionary)
{
    if (!fTemplateHandler)
        return kQvArchiveNoTemplateHandler;
    return fTemplateHandler->setInfo(dictionary);
}

// Splits the jobs into three groups by testing one bit per status against a mask. Running and done
// jobs are sorted newest first by creationDate, idle jobs oldest first, and stable sorting keeps
// equal dates in order; done dates 3, 1, 2 become 3, 2, 1. A null entry, a status outside
// 0..kQvStatusCancelled, or a status in no mask returns an error.
QvError SortJobsByState(std::vector<JobRef>& jobs)
{
    std::vector<JobRef> running;
    std::vector<JobRef> idle;
    std::vector<JobRef> done;
    for (const JobRef& job : jobs) {
        if (!job)
            return kQvJobCenterNullEntry;
        const QvStatus status = job->statusCode();
        if (status < 0 || status > kQvStatusCancelled)
            return kQvJobCenterBadStatus;
        const unsigned bit = 1u << status;
        if (bit & 0x7EB8u)
            running.push_back(job);
        else if (bit & 0x101u)
            idle.push_back(job);
        else if (bit & 0x8006u)
            done.push_back(job);
        else
            return kQvJobCenterBadStatus;
    }
    const auto newestFirst = [](const JobRef& a, const JobRef& b) { return a->creationDate() > b->creationDate(); };
    const auto oldestFirst = [](const JobRef& a, const JobRef& b) { return a->creationDate() < b->creationDate(); };
    std::stable_sort(running.begin(), running.end(), newestFirst);
    std::stable_sort(idle.begin(), idle.end(), oldestFirst);
    std::stable_sort(done.begin(), done.end(), newestFirst);
    std::vector<JobRef> sorted;
    sorted.reserve(jobs.size());
    for (std::vector<JobRef>* group : {&running, &idle, &done})
        sorted.insert(sorted.end(), group->begin(), group->end());
    // Swapped in only once every job has its place: a failure leaves the list as it was.
    jobs.swap(sorted);
    return kQvNoError;
}

// Sorts fJobs in place under fListMutex.
QvError JobCenter::sortJobArray()
{
    std::lock_guard<std::mutex> guard(fListMutex);
    return SortJobsByState(fJobs);
}

// ---- Status observer ----

void JobCenter::setStatusObserver(StatusObserver observer)
{
    // An empty observer clears fObserver. The shared_ptr is built before the lock is taken.
    auto shared = observer ? std::make_shared<const StatusObserver>(std::move(observer)) : nullptr;
    std::lock_guard<std::mutex> guard(fObserverMutex);
    fObserver = std::move(shared);
}

// The observer is copied under fObserverMutex and called outside it. A callback can therefore
// replace the observer without deadlock, and the copy keeps the old one alive until this call
// ends. Nothing is called when there is no observer or job is null.
void JobCenter::jobStatusChanged(const JobRef& job, QvStatus status)
{
    std::shared_ptr<const StatusObserver> observer;
    {
        std::lock_guard<std::mutex> guard(fObserverMutex);
        observer = fObserver;
    }
    if (observer && job)
        (*observer)(job, status);
}
