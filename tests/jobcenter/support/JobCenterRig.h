#pragma once
// A job center for tests: the recording shell double, a settings handler, a volume monitor, a power
// inhibitor that counts, the job center itself with a status observer that records every stored
// status, and helpers to make small cards and start jobs on plain temporary folders.

#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/PowerInhibitor.h"
#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mavrel::test {

// Counts holds and releases; hold() fails with a reason when asked to.
class CountingPowerInhibitor : public PowerInhibitor
{
public:
    struct Counts
    {
        std::atomic<int> holds{0};
        std::atomic<int> releases{0};
        std::atomic<bool> failHolds{false};
    };
    explicit CountingPowerInhibitor(std::shared_ptr<Counts> counts) : fCounts(std::move(counts)) {}
    bool hold(std::string* reason) override;
    void release() override;

private:
    std::shared_ptr<Counts> fCounts;
};

// Holds a job's thread (in the status observer) until the test opens it; opens by itself after the
// limit, so a failing test never hangs.
class Gate
{
public:
    void open();
    // True when opened within the limit.
    bool wait(std::chrono::seconds limit = std::chrono::seconds(30));

private:
    std::mutex fMutex;
    std::condition_variable fOpened;
    bool fOpen = false;
};

class JobCenterRig
{
public:
    // Opens the job center (reports: TXT only, unless changed with setTemplate).
    JobCenterRig();
    // Closes the job center (waiting for every job) and puts the shell back.
    ~JobCenterRig();
    JobCenterRig(const JobCenterRig&) = delete;
    JobCenterRig& operator=(const JobCenterRig&) = delete;

    JobCenter& center() { return *JobCenter::shared(); }
    RecordingShellServices& shell() { return *fShell; }
    CountingPowerInhibitor::Counts& power() { return *fPower; }
    VolumeMonitor& monitor() { return *fMonitor; }
    std::string path(const std::string& name) const { return fTemp / name; }

    // The jobs' clock, seconds since 1970 (empty: the wall clock).
    void setClock(std::function<double()> clock);

    // The records every new job takes.
    QvError setSettings(const std::function<void(QvSettingsRec&)>& change);
    QvError setTemplate(const std::function<void(QvTemplateRec&)>& change);

    // A folder holding the files (relative path -> size), made below the rig's folder.
    std::string makeCard(const std::string& name, const std::map<std::string, size_t>& files);
    std::string makeFolder(const std::string& name);

    // createNewJob with a plain job packet; the job's UUID in `uuid`.
    QvError createJob(const std::string& jobID, const std::vector<std::string>& sources,
                      const std::vector<std::string>& destinations, std::string* uuid = nullptr);

    // Called on the job's thread after the status was recorded and waiters were woken.
    void onStatus(std::function<void(const JobRef&, QvStatus)> action);
    // The stored statuses of the job, in order.
    std::vector<QvStatus> trace(const std::string& uuid) const;
    // Every stored status of every job, in the order they were recorded.
    std::vector<std::pair<std::string, QvStatus>> events() const;
    // Waits until the job ended (1, 2 or 15 after its thread returned); false on time-out.
    bool waitForEnd(const std::string& uuid, std::chrono::seconds limit = std::chrono::seconds(60));
    // Waits until the job has stored the status; false on time-out.
    bool waitForStatus(const std::string& uuid, QvStatus status, std::chrono::seconds limit = std::chrono::seconds(60));

private:
    ScopedTempDir fTemp;
    std::shared_ptr<RecordingShellServices> fShell;
    std::unique_ptr<ScopedShellServices> fScopedShell;
    std::unique_ptr<SettingsHandler> fSettings;
    std::unique_ptr<VolumeMonitor> fMonitor;
    std::shared_ptr<CountingPowerInhibitor::Counts> fPower;

    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    std::map<std::string, std::vector<QvStatus>> fTraces;
    std::vector<std::pair<std::string, QvStatus>> fEvents;
    std::function<void(const JobRef&, QvStatus)> fAction;
    std::function<double()> fClock;
};

} // namespace mavrel::test
