#pragma once
// The back end's top object. Made once by the bridge, it builds the back end in a fixed order and
// stops at the first failure, owns what lives as long as the program (log, settings and preferences
// handlers, update center, volume monitor, system-information record), serves the bridge's requests
// and is the program's shell services object: every road from the back end to the interface runs
// entry point, TopMavrel, Interface, delegate.
//
// Start-up (the constructor), in this order, the first failure stopping it with its code:
//  - it becomes the one instance and the services object (before the log exists, lines go to
//    standard error; before the bridge has a delegate, alerts and questions get the headless
//    answers, logged);
//  - the data folder: 21 without an absolute XDG_DATA_HOME or HOME, -2 when it cannot be made;
//  - the log (its construction code) and the separator line;
//  - settings handler and its check, preferences handler and its check (their codes);
//  - the job center; the preferences record and the update center; the system-information record;
//    the volume monitor.
//
// Termination: applicationWillTerminate writes the closing lines and lets go of the bridge and the
// update center; the destructor closes the job center first, then the volume monitor, the handlers
// and the record, installs the headless object again and deletes the log last.

#include "foundation/NumVersion.h"
#include "foundation/QvError.h"
#include "foundation/QvSystemInfo.h"
#include "foundation/ShellServices.h"
#include "jobcenter/jobs/JobCenter.h"
#include "platform/QvPlistValue.h"
#include "shell/core/AlertQueue.h"
#include "shell/core/ShellCoreErrors.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class Interface;
class Logger;
class PreferencesHandler;
class QvHeadlessShellServices;
class SettingsHandler;
class UpdateCenter;
class ZEL_UpdateMonitor;
class VolumeMonitor;

// The process's exit status when quitting left a job or background thread running past its bound:
// the process ends at once, freeing nothing under the running thread, and never with 0.
constexpr int kQvExitJobLeftRunning = 70;

// The separator line written at start and at the end.
inline constexpr const char* kQvLogSeparator = "=========================";

struct TopMavrelOptions
{
    JobCenterOptions jobCenter;
};

class TopMavrel : public QvShellServices
{
public:
    // Start-up as above; `error` receives the first failure's code (0 when all went well). The
    // object exists either way and must be destroyed by its maker.
    TopMavrel(Interface* bridge, TopMavrelOptions options, QvError* error);
    ~TopMavrel() override;
    TopMavrel(const TopMavrel&) = delete;
    TopMavrel& operator=(const TopMavrel&) = delete;

    // The one instance from early in its start-up until it is destroyed; null otherwise.
    static TopMavrel* sharedInstance();

    // "Starting Mavrel <version>", the update center's monitor, and the jobs that stopped before
    // they ended told in turn with the alerts (JobCenter::tellStoppedJobs), without waiting; 0.
    [[nodiscard]] QvError applicationDidFinishLaunching();
    // "Quitting Mavrel", the separator, a flush; then the bridge and the update center are let go.
    [[nodiscard]] QvError applicationWillTerminate();
    // From now on the back end's alerts and questions are logged and answered without a window (a
    // naming conflict gets no answer and 2165), and a job's end is only logged.
    void setQuitting();
    bool isQuitting() const { return fQuitting.load(); }

    // ---- What the bridge forwards to ----
    SettingsHandler* settingsHandler() const { return fSettingsHandler.get(); }
    PreferencesHandler* preferencesHandler() const { return fPreferencesHandler.get(); }
    VolumeMonitor* volumeMonitor() const { return fVolumeMonitor.get(); }
    std::shared_ptr<Logger> logger() const;
    UpdateCenter* updateCenter() const;

    // "<data folder>/Archives", made when missing: 28 without a data folder, 170 when not made.
    static std::string archiveFolderPath(QvError* error);
    // Returns at once; on a global queue the job center trims the archive history (not while the
    // archive window is open), and a failure is shown as alert 7 with its code on the main thread.
    void runArchiveCleanUp();
    // Starts the volume-details loop for the volume holding the path on a global queue: the first
    // details at once, then once a second while a volume pop-over is showing. The look-up's code,
    // returned at once, when the path is on no known volume.
    [[nodiscard]] QvError initiateVolumeDataStreamFor(const std::string& path);
    // After the 4th, 14th, 24th ... completed job.
    bool canShowSplashWindow();
    NumVersion versionAsNumVersionVariant();
    [[nodiscard]] QvError initCheckForUpdates();
    [[nodiscard]] QvError showUpdateWindowWithMonitor(ZEL_UpdateMonitor* monitor);
    QvPlistValue readPreferences(QvError* error);
    [[nodiscard]] QvError writePreferences(const QvPlistValue& preferences);
    // The text as one log line, verbatim, flushed.
    void logText(const std::string& text);

    // ---- Shell services (the plain entry points arrive here) ----
    void log(const std::string& text) override;
    // On the main thread the alert is shown in place. From any other thread it is queued and shown
    // in order, one alert at a time: a job's thread goes on at once (no job waits for its alert to
    // be closed), any other thread once its alert has been shown (alertInTurn).
    void alert(QvAlertType type, const std::string& prompt, QvError code) override;
    // Off the main thread, with a bridge: the alert waits its turn behind those already queued and
    // the call returns once it has been shown (true). False elsewhere: the caller shows it itself.
    bool alertInTurn(QvAlertType type, const std::string& prompt, QvError code);
    // Alerts waiting behind the one shown now.
    size_t alertsWaiting() { return fAlerts.waiting(); }
    bool askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error) override;
    QvPacketRec* warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts, QvError* error) override;
    // The bridge and the delegate post the notices; then, when that gave 0 and the splash rule
    // holds, the splash window is shown if the preferences ask for it always.
    [[nodiscard]] QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID,
                                                const std::string& uuid) override;
    void updateLogWindow(const std::string& text) override;
    std::string applicationDataFolder(QvError* error) override;
    std::string archiveFolder(QvError* error) override;
    bool canCleanUpArchives() override;
    std::optional<QvSystemInfoRec> systemInfo() override;
    bool isAnOnGoingJobDisplaying() override;
    void removePathFromFileSystemStacks(const std::string& path) override;
    bool isPathBeingUsedInTemplate(const std::string& path) override;

private:
    [[nodiscard]] QvError startUp(TopMavrelOptions options);
    [[nodiscard]] QvError loadConfigurationObjects();
    // The bridge when it has a delegate and the program is not quitting; else null (headless answers).
    Interface* liveBridge() const;
    // Through the bridge, or logged by the headless object while there is none (quitting).
    void showAlert(QvAlertType type, const std::string& prompt, QvError code);
    void streamVolumeDetailsFrom(const std::string& path);

    std::atomic<Interface*> fInterfacePtr{nullptr};
    Interface* const fCreator;
    std::unique_ptr<SettingsHandler> fSettingsHandler;
    std::shared_ptr<Logger> fLogPtr;
    mutable std::mutex fUpdateCenterMutex;
    std::shared_ptr<UpdateCenter> fUpdateCenterPtr;
    std::unique_ptr<PreferencesHandler> fPreferencesHandler;
    std::unique_ptr<VolumeMonitor> fVolumeMonitor;
    std::string fApplicationDataFolderPtr; // set once during start-up, read-only afterwards
    std::unique_ptr<QvSystemInfoRec> fSystemInfoRec;
    std::shared_ptr<QvHeadlessShellServices> fHeadless; // answers while there is no delegate
    std::shared_ptr<QvShellServices> fInstalled;        // this object as the services, not owning
    std::atomic<bool> fQuitting{false};
    bool fJobCenterOpened = false;
    // Its thread is a global queue's, waited for before anything above is freed.
    QvAlertQueue fAlerts{
        [this](QvAlertType type, const std::string& prompt, QvError code) { showAlert(type, prompt, code); }};
};
