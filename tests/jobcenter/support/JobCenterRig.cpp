// A job center for tests, with its doubles and a recorded status history.

#include "jobcenter/support/JobCenterRig.h"

#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/support/JobPackets.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace mavrel::test {

// Every call is counted, including failing ones, in the Counts shared with the rig, so a test
// reads them through power().
bool CountingPowerInhibitor::hold(std::string* reason)
{
    ++fCounts->holds;
    // failHolds is atomic, so a test can switch it from its own thread while jobs are running.
    if (fCounts->failHolds.load()) {
        if (reason != nullptr)
            *reason = "no session bus";
        return false;
    }
    return true;
}

void CountingPowerInhibitor::release()
{
    ++fCounts->releases;
}

// The flag is set under the mutex before the notification, so a waiter cannot test the predicate
// between the two and miss the opening.
void Gate::open()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fOpen = true;
    }
    fOpened.notify_all();
}

bool Gate::wait(std::chrono::seconds limit)
{
    std::unique_lock<std::mutex> lock(fMutex);
    // The predicate covers a gate that was already open and any spurious wake-ups. The result is
    // false only when the limit passed while the gate was still closed.
    return fOpened.wait_for(lock, limit, [this] { return fOpen; });
}

void JobCenterRig::setClock(std::function<double()> clock)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fClock = std::move(clock);
}

// The members start in their declaration order, so fShell exists before fScopedShell installs it.
// A failure in any later step throws, and the members built so far are destroyed.
JobCenterRig::JobCenterRig()
    : fShell(std::make_shared<RecordingShellServices>()), fScopedShell(std::make_unique<ScopedShellServices>(fShell)),
      fPower(std::make_shared<CountingPowerInhibitor::Counts>())
{
    QvError code = kQvNoError;
    const char* dataFolder = ApplicationDataFolder(&code);
    if (dataFolder == nullptr)
        throw std::runtime_error("job center rig: no data folder");
    fSettings = std::make_unique<SettingsHandler>(dataFolder);
    if (fSettings->error() != kQvNoError || fSettings->checkSettings() != kQvNoError)
        throw std::runtime_error("job center rig: no settings");
    fMonitor = std::make_unique<VolumeMonitor>(&code);
    if (code != kQvNoError)
        throw std::runtime_error("job center rig: no volume monitor");

    JobCenterOptions options;
    options.powerInhibitor = std::make_unique<CountingPowerInhibitor>(fPower);
    options.jobEnvironment.volumeMonitor = fMonitor.get();
    // The clock is copied under the mutex and called outside it, so setClock() may run at the same
    // time, and a slow test clock never holds the rig's mutex. An empty clock falls back to
    // wall-clock seconds since 1970 as a double.
    options.jobEnvironment.clock = [this] {
        std::function<double()> clock;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            clock = fClock;
        }
        return clock ? clock()
                     : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    };
    // The options are moved in, so the job center takes ownership of the counting inhibitor, while
    // the rig keeps the shared Counts.
    code = JobCenter::openJobCenter(std::move(options));
    if (code != kQvNoError)
        throw std::runtime_error("job center rig: openJobCenter gave " + std::to_string(code));
    // Each stored status goes into the job's own trace and into the global event list under one
    // lock, so trace() and events() agree.
    JobCenter::shared()->setStatusObserver([this](const JobRef& job, QvStatus status) {
        std::function<void(const JobRef&, QvStatus)> action;
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fTraces[job->jobUUID()].push_back(status);
            fEvents.emplace_back(job->jobUUID(), status);
            action = fAction;
        }
        // Waiters learn of the status before the action may hold the job's thread.
        fChanged.notify_all();
        // The action runs without the mutex, so it may call trace() or events(), or block on a
        // Gate, without stopping other jobs from recording.
        if (action)
            action(job, status);
    });
    // Small, quick reports that need no drawing.
    code = setTemplate([](QvTemplateRec& record) {
        record.reportFormat = 2;
        record.checksumStorageOption = 1;
        record.generateMHLReport = true;
    });
    if (code != kQvNoError)
        throw std::runtime_error("job center rig: template not written");
}

// The center is closed first, while the members are still alive. Afterwards the members are
// destroyed in reverse order, so the shell is put back after the jobs end and the temporary folder
// goes last.
JobCenterRig::~JobCenterRig()
{
    JobCenter::closeJobCenter();
}

QvError JobCenterRig::setSettings(const std::function<void(QvSettingsRec&)>& change)
{
    QvError code = kQvNoError;
    // A null record means the read failed, and `code` holds the reason. The unique_ptr frees the
    // record on every path.
    std::unique_ptr<QvSettingsRec> record(fSettings->settingsRec(&code));
    if (!record)
        return code;
    // The whole record is edited and then written back, so fields the change leaves alone keep
    // their stored values.
    change(*record);
    return fSettings->writeSettingsRec(record.get());
}

QvError JobCenterRig::setTemplate(const std::function<void(QvTemplateRec&)>& change)
{
    TemplateHandler* handler = center().templateHandler();
    QvError code = kQvNoError;
    std::unique_ptr<QvTemplateRec> record(handler->templateRec(&code));
    if (!record)
        return code;
    change(*record);
    return handler->writeTemplateRec(record.get());
}

std::string JobCenterRig::makeFolder(const std::string& name)
{
    const std::string folder = fTemp / name;
    std::filesystem::create_directories(folder);
    return folder;
}

std::string JobCenterRig::makeCard(const std::string& name, const std::map<std::string, size_t>& files)
{
    const std::string card = makeFolder(name);
    // The seed depends only on the file count and the name length, so the same card gives the same
    // contents on every run. For example, two files on "CARD" give 2 * 7919 + 4 = 15842.
    FixtureGenerator generator(static_cast<uint32_t>(files.size() * 7919 + name.size()));
    // The map gives the files in sorted path order, so the generator writes them in the same order
    // each time.
    for (const auto& [relative, size] : files)
        generator.writeFile(card + "/" + relative, size);
    return card;
}

QvError JobCenterRig::createJob(const std::string& jobID, const std::vector<std::string>& sources,
                                const std::vector<std::string>& destinations, std::string* uuid)
{
    return center().createNewJob(MakeJobPacket(jobID, sources, destinations), uuid);
}

void JobCenterRig::onStatus(std::function<void(const JobRef&, QvStatus)> action)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fAction = std::move(action);
}

std::vector<QvStatus> JobCenterRig::trace(const std::string& uuid) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fTraces.find(uuid);
    // An unknown UUID gives an empty trace. The result is a copy taken under the lock.
    return found != fTraces.end() ? found->second : std::vector<QvStatus>();
}

std::vector<std::pair<std::string, QvStatus>> JobCenterRig::events() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fEvents;
}

bool JobCenterRig::waitForStatus(const std::string& uuid, QvStatus status, std::chrono::seconds limit)
{
    std::unique_lock<std::mutex> lock(fMutex);
    // The whole trace is searched, so a status stored before the wait began also satisfies it at
    // once.
    return fChanged.wait_for(lock, limit, [&] {
        const auto found = fTraces.find(uuid);
        if (found == fTraces.end())
            return false;
        for (QvStatus stored : found->second)
            if (stored == status)
                return true;
        return false;
    });
}

bool JobCenterRig::waitForEnd(const std::string& uuid, std::chrono::seconds limit)
{
    const JobRef job = center().getJobWith(uuid.c_str(), nullptr);
    if (!job)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Nothing signals the end of a job's thread, so this polls every 5 ms until the thread stops
    // and the job is no longer active.
    while (job->threadRunning() || job->isActive()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The join happens only after both flags cleared. A time-out returns without joining.
    job->join();
    return true;
}

} // namespace mavrel::test
