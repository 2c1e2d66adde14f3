#pragma once
// The frame of the whole-job tests: the recording shell double, a pumped main thread, the
// settings and template written to the test's data folder, the job center opened with a power
// fake, its own volume monitor and file layer, and the status observer recording every job's
// trace. A test acts on a job when it enters a status (on the job's thread, as the interface never
// does but a test must, to hit a phase exactly).
//
// Plain code over GoogleTest-free helpers, so a mount test can run it in its helper process and the
// benchmark can drive jobs the same way.

#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/config/TemplateHandler.h"
#include "jobcenter/jobs/Job.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/MainThreadDispatcher.h"
#include "platform/PowerInhibitor.h"
#include "platform/QvPlistValue.h"
#include "support/FaultInjectingFileIO.h"
#include "support/RecordingShellServices.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mavrel::test {

// What the power fake saw, shared with the test (the job center owns the fake itself).
struct PowerRecord
{
    std::mutex mutex;
    int holds = 0;
    int releases = 0;
    bool held = false;
    std::vector<std::string> events; // "hold" / "release", in order
};

class RecordingPowerInhibitor : public PowerInhibitor
{
public:
    explicit RecordingPowerInhibitor(std::shared_ptr<PowerRecord> record) : fRecord(std::move(record)) {}
    bool hold(std::string* reason) override;
    void release() override;

private:
    std::shared_ptr<PowerRecord> fRecord;
};

class EndToEndRig
{
public:
    // Installs the shell double and the pumped dispatcher; nothing is opened yet.
    EndToEndRig();
    // Closes the job center (pumping) and restores what it installed.
    ~EndToEndRig();
    EndToEndRig(const EndToEndRig&) = delete;
    EndToEndRig& operator=(const EndToEndRig&) = delete;

    // Change before open().
    QvSettingsRec settings;
    QvTemplateRec templateRecord;
    // The file layer of every job: the fault-injecting layer over POSIX (no faults until added).
    FaultInjectingFileIO& io() { return fIO; }
    VolumeMonitor* volumeMonitor() { return fMonitor.get(); }
    RecordingShellServices& shell() { return *fShell; }
    const std::shared_ptr<PowerRecord>& power() const { return fPower; }
    const std::string& dataFolder() const { return fDataFolder; }

    // Writes the settings and the template into the data folder and opens the job center; its code.
    QvError open();
    // Closes the job center now (pumping while it waits for job threads).
    void close();
    // Writes the settings anew (jobs made later read them).
    QvError rewriteSettings();

    // createNewJob with the packet; the UUID of the new job.
    QvError createJob(const QvPlistValue& packet, std::string* uuid = nullptr);
    QvError createJob(const std::string& jobID, const std::vector<std::string>& sources,
                      const std::vector<std::string>& destinations, std::string* uuid = nullptr);

    // Runs `action` on the job's thread right after the job stores `status` (once per job and
    // status, for every job, until cleared).
    void onStatus(QvStatus status, std::function<void(const JobRef& job)> action);
    void clearActions();

    // The statuses the job stored, in order (0 is not stored: a new job starts at 0).
    std::vector<QvStatus> trace(const std::string& uuid) const;
    // Every stored status of every job, in the order they were stored.
    std::vector<std::pair<std::string, QvStatus>> events() const;
    // "0 8 3 4 ..." with the leading 0, for messages and comparisons.
    std::string traceText(const std::string& uuid) const;

    // Pumps the main thread until the job has notified its end and its thread has returned; false
    // after the limit.
    bool waitForEnd(const std::string& uuid, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Pumps until the job has stored the status; false after the limit.
    bool waitForStatus(const std::string& uuid, QvStatus status,
                       std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Pumps the main thread for a while (for alerts raised from job threads).
    void pump(std::chrono::milliseconds duration);

    JobRef job(const std::string& uuid) const;
    // The NotifyJobFinishedWith calls for the job.
    std::vector<RecordedShellCall> notifications(const std::string& uuid) const;
    // The job's log lines without the "(Job ID: <id>) " prefix, in order.
    std::vector<std::string> jobLog(const std::string& jobID) const;
    // Whether some log line (whole text) contains the part.
    bool logged(const std::string& part) const;

    // Threads of the process now, and whether they are back at the count taken when the rig was
    // made (waits up to two seconds for exiting threads).
    static size_t ThreadCount();
    bool noThreadLeft() const;

    // The job's archive folder ("<data folder>/Archives/Jobs/<UUID>").
    std::string archiveFolder(const std::string& uuid) const;

private:
    void observe(const JobRef& job, QvStatus status);

    size_t fInitialThreads = 0;
    std::string fDataFolder;
    std::shared_ptr<RecordingShellServices> fShell;
    std::shared_ptr<QvShellServices> fPreviousShell;
    std::shared_ptr<QvPumpedMainThreadDispatcher> fDispatcher;
    std::shared_ptr<QvMainThreadDispatcher> fPreviousDispatcher;
    FaultInjectingFileIO fIO;
    std::unique_ptr<VolumeMonitor> fMonitor;
    std::unique_ptr<SettingsHandler> fSettingsHandler;
    std::shared_ptr<PowerRecord> fPower = std::make_shared<PowerRecord>();
    bool fOpen = false;

    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    std::map<std::string, std::vector<QvStatus>> fTraces;
    std::vector<std::pair<std::string, QvStatus>> fEvents;
    std::map<std::string, std::weak_ptr<Job>> fJobs; // weak: deletion must be able to free a job
    std::multimap<QvStatus, std::function<void(const JobRef&)>> fActions;
};

} // namespace mavrel::test
