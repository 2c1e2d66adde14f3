// The rig of the whole-job tests: shell double, pumped main thread, configuration files and job center.

#include "jobcenter/support/EndToEndRig.h"

#include "jobcenter/archive/JobArchive.h"
#include "jobcenter/support/JobPackets.h"

#include <cstdlib>
#include <dirent.h>
#include <thread>

namespace mavrel::test {

// Counts a hold only on the change from released to held, so repeated holds without a release add
// one "hold" event and one to holds; it always reports success and never writes the reason.
bool RecordingPowerInhibitor::hold(std::string*)
{
    std::lock_guard lock(fRecord->mutex);
    if (!fRecord->held) {
        ++fRecord->holds;
        fRecord->held = true;
        fRecord->events.push_back("hold");
    }
    return true;
}

// A release while nothing is held records nothing, so the events list keeps alternating "hold" and
// "release".
void RecordingPowerInhibitor::release()
{
    std::lock_guard lock(fRecord->mutex);
    if (fRecord->held) {
        ++fRecord->releases;
        fRecord->held = false;
        fRecord->events.push_back("release");
    }
}

// fInitialThreads is the first declared member, so the thread count is taken before the shell
// double, dispatcher and volume monitor are built; noThreadLeft compares against this count.
EndToEndRig::EndToEndRig()
    : fInitialThreads(ThreadCount()), fShell(std::make_shared<RecordingShellServices>()),
      fDispatcher(std::make_shared<QvPumpedMainThreadDispatcher>())
{
    // The installs give back what was installed before; the destructor puts those back.
    fPreviousShell = QvShellServicesInstall(fShell);
    fPreviousDispatcher = QvMainThreadDispatcherInstall(fDispatcher);
    fShell->runAlertsOnMainThread(true);
    QvError error = kQvNoError;
    // The data folder comes from the shell double, so open() writes the settings and template
    // where the job center will look for them.
    fDataFolder = fShell->applicationDataFolder(&error);
    fMonitor = std::make_unique<VolumeMonitor>(&error);
    // Tests check copies against their sources byte for byte; dates are not their concern.
    settings.keepOriginalFileModificationDate = false;
    templateRecord.reportFormat = 2; // TXT: no thumbnails to render
    templateRecord.checksumStorageOption = 1;
    templateRecord.generateMHLReport = true;
}

// close() pumps the dispatcher while job threads finish, so it has to run before the dispatcher is
// replaced and stopped; the settings handler and monitor go before the previous shell returns.
EndToEndRig::~EndToEndRig()
{
    close();
    fSettingsHandler.reset();
    fMonitor.reset();
    QvMainThreadDispatcherInstall(fPreviousDispatcher);
    fDispatcher->stop();
    QvShellServicesInstall(fPreviousShell);
}

// The handler is made and checked only on the first call; later calls only write the record, and a
// failed check leaves the handler in place, so a retry skips the check.
QvError EndToEndRig::rewriteSettings()
{
    if (fSettingsHandler == nullptr) {
        fSettingsHandler = std::make_unique<SettingsHandler>(fDataFolder);
        if (const QvError code = fSettingsHandler->checkSettings(); code != kQvNoError)
            return code;
    }
    return fSettingsHandler->writeSettingsRec(&settings);
}

// The template handler lives in its own block and is gone before the job center opens; fOpen
// becomes true only when openJobCenter succeeds, and the observer is set after that.
QvError EndToEndRig::open()
{
    if (const QvError code = rewriteSettings(); code != kQvNoError)
        return code;
    {
        TemplateHandler handler(fDataFolder);
        if (const QvError code = handler.checkTemplate(); code != kQvNoError)
            return code;
        if (const QvError code = handler.writeTemplateRec(&templateRecord); code != kQvNoError)
            return code;
    }
    JobCenterOptions options;
    // The fake shares fPower with the rig, so a test still sees its counts though the job center
    // owns the fake.
    options.powerInhibitor = std::make_unique<RecordingPowerInhibitor>(fPower);
    options.jobEnvironment.volumeMonitor = fMonitor.get();
    options.jobEnvironment.fileIO = &fIO;
    const QvError code = JobCenter::openJobCenter(std::move(options));
    if (code != kQvNoError)
        return code;
    fOpen = true;
    JobCenter::shared()->setStatusObserver([this](const JobRef& job, QvStatus status) { observe(job, status); });
    return kQvNoError;
}

// fOpen is cleared first, so a second call returns at once and job() stops asking the job center.
void EndToEndRig::close()
{
    if (!fOpen)
        return;
    fOpen = false;
    // Lets every running job reach its end while alerts are answered, then closes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Each round checks, under the lock, only jobs that have reported a status; pumping lets
    // alerts from job threads be answered; after 30 seconds the center is closed even with threads
    // still running.
    for (;;) {
        bool running = false;
        {
            std::lock_guard lock(fMutex);
            for (const auto& [uuid, weak] : fJobs)
                if (const std::shared_ptr<Job> job = weak.lock(); job != nullptr && job->threadRunning())
                    running = true;
        }
        if (!running || std::chrono::steady_clock::now() > deadline)
            break;
        fDispatcher->pump(16, std::chrono::milliseconds(20));
    }
    JobCenter::closeJobCenter();
}

// The UUID is passed back even when creation fails, holding whatever createNewJob left in it.
QvError EndToEndRig::createJob(const QvPlistValue& packet, std::string* uuid)
{
    std::string made;
    const QvError code = JobCenter::shared()->createNewJob(packet, &made);
    if (uuid != nullptr)
        *uuid = made;
    return code;
}

QvError EndToEndRig::createJob(const std::string& jobID, const std::vector<std::string>& sources,
                               const std::vector<std::string>& destinations, std::string* uuid)
{
    return createJob(MakeJobPacket(jobID, sources, destinations), uuid);
}

// Several actions may share one status; equal_range gives them in the order they were added.
void EndToEndRig::onStatus(QvStatus status, std::function<void(const JobRef& job)> action)
{
    std::lock_guard lock(fMutex);
    fActions.emplace(status, std::move(action));
}

void EndToEndRig::clearActions()
{
    std::lock_guard lock(fMutex);
    fActions.clear();
}

// Runs on the job's thread. Actions are copied under the lock and run after it is released, so an
// action may call onStatus, clearActions or trace without deadlocking.
void EndToEndRig::observe(const JobRef& job, QvStatus status)
{
    std::vector<std::function<void(const JobRef&)>> actions;
    {
        std::lock_guard lock(fMutex);
        const std::string uuid = job->jobUUID();
        fJobs[uuid] = job;
        fTraces[uuid].push_back(status);
        fEvents.emplace_back(uuid, status);
        const auto [first, last] = fActions.equal_range(status);
        for (auto entry = first; entry != last; ++entry)
            actions.push_back(entry->second);
    }
    fChanged.notify_all();
    for (const auto& action : actions)
        action(job);
}

std::vector<QvStatus> EndToEndRig::trace(const std::string& uuid) const
{
    std::lock_guard lock(fMutex);
    const auto found = fTraces.find(uuid);
    return found == fTraces.end() ? std::vector<QvStatus>{} : found->second;
}

std::vector<std::pair<std::string, QvStatus>> EndToEndRig::events() const
{
    std::lock_guard lock(fMutex);
    return fEvents;
}

// A trace of 8 then 3 gives "0 8 3"; an unknown UUID gives "0".
std::string EndToEndRig::traceText(const std::string& uuid) const
{
    std::string text = "0";
    for (QvStatus status : trace(uuid))
        text += " " + std::to_string(status);
    return text;
}

// Needs both a NotifyJobFinishedWith call for the job and a thread that is no longer running; a
// job that can no longer be found counts as ended once it has notified. A zero limit returns false
// without checking.
bool EndToEndRig::waitForEnd(const std::string& uuid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const JobRef ended = job(uuid);
        if (!notifications(uuid).empty() && (ended == nullptr || !ended->threadRunning()))
            return true;
        fDispatcher->pump(16, std::chrono::milliseconds(10));
    }
    return false;
}

// Searches the whole trace, so a status stored long before the call already satisfies it.
bool EndToEndRig::waitForStatus(const std::string& uuid, QvStatus status, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        for (QvStatus stored : trace(uuid))
            if (stored == status)
                return true;
        fDispatcher->pump(16, std::chrono::milliseconds(10));
    }
    return false;
}

void EndToEndRig::pump(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline)
        fDispatcher->pump(16, std::chrono::milliseconds(10));
}

// Prefers the job recorded by observe while it is still alive, and asks the job center only while
// the rig is open.
JobRef EndToEndRig::job(const std::string& uuid) const
{
    {
        std::lock_guard lock(fMutex);
        const auto found = fJobs.find(uuid);
        if (found != fJobs.end())
            if (JobRef job = found->second.lock(); job != nullptr)
                return job;
    }
    if (!fOpen || JobCenter::shared() == nullptr)
        return nullptr;
    return JobCenter::shared()->getJobWith(uuid.c_str(), nullptr);
}

std::vector<RecordedShellCall> EndToEndRig::notifications(const std::string& uuid) const
{
    std::vector<RecordedShellCall> found;
    for (RecordedShellCall& call : fShell->callsTo("NotifyJobFinishedWith"))
        if (call.uuid == uuid)
            found.push_back(std::move(call));
    return found;
}

// For job ID "Card A", "(Job ID: Card A) Copying" gives "Copying"; lines of other jobs are
// dropped.
std::vector<std::string> EndToEndRig::jobLog(const std::string& jobID) const
{
    const std::string prefix = "(Job ID: " + jobID + ") ";
    std::vector<std::string> lines;
    for (const std::string& text : fShell->loggedTexts())
        if (text.starts_with(prefix))
            lines.push_back(text.substr(prefix.size()));
    return lines;
}

bool EndToEndRig::logged(const std::string& part) const
{
    for (const std::string& text : fShell->loggedTexts())
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

// Counts the entries of /proc/self/task, skipping "." and ".."; gives 0 when the folder cannot be
// opened.
size_t EndToEndRig::ThreadCount()
{
    size_t count = 0;
    if (DIR* folder = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(folder))
            if (entry->d_name[0] != '.')
                ++count;
        ::closedir(folder);
    }
    return count;
}

// Polls every 10 ms for up to two seconds; a count below the initial one also passes.
bool EndToEndRig::noThreadLeft() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (ThreadCount() > fInitialThreads) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Gives "" when the archive path cannot be had; the path returned by archiveFolderPath is released
// with std::free.
std::string EndToEndRig::archiveFolder(const std::string& uuid) const
{
    QvError error = kQvNoError;
    char* folder = JobArchive::archiveFolderPath(&error);
    const std::string path = folder == nullptr ? std::string() : std::string(folder) + "/" + uuid;
    std::free(folder);
    return path;
}

} // namespace mavrel::test
