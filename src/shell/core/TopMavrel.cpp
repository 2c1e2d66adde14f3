// The back end's top object: built in a fixed order, owner of what lives as long as the program.

#include "shell/core/TopMavrel.h"

#include "foundation/DataFolder.h"
#include "foundation/HeadlessShellServices.h"
#include "foundation/Logger.h"
#include "foundation/QvPacket.h"
#include "foundation/QvString.h"
#include "foundation/QvUTF8.h"
#include "jobcenter/common/JobStatus.h"
#include "jobcenter/config/PreferencesHandler.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/volumes/VolumeItem.h"
#include "jobcenter/volumes/VolumeMonitor.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/GlobalQueues.h"
#include "shell/core/Interface.h"
#include "shell/core/UpdateCenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <thread>

namespace {

std::atomic<TopMavrel*> gTopMavrelPtr{nullptr};

constexpr QvAlertType kArchiveCleanUpAlert = 7;

// The volume loop's pause between two reports.
constexpr std::chrono::seconds kVolumeDetailsInterval(1);

} // namespace

TopMavrel* TopMavrel::sharedInstance()
{
    return gTopMavrelPtr.load();
}

TopMavrel::TopMavrel(Interface* bridge, TopMavrelOptions options, QvError* error) : fCreator(bridge)
{
    QvError code = startUp(std::move(options));
    if (code == kQvNoError && bridge == nullptr)
        code = kQvTopMavrelNoBridge;
    if (code == kQvNoError)
        fInterfacePtr.store(bridge);
    QvErrorSet(error, code);
}

QvError TopMavrel::startUp(TopMavrelOptions options)
{
    // Nothing is owned yet; the headless object answers until the bridge has a delegate.
    try {
        fHeadless = std::make_shared<QvHeadlessShellServices>();
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The one instance, and the program's services object: the back end reaches the shell here.
    gTopMavrelPtr.store(this);
    fInstalled = std::shared_ptr<QvShellServices>(this, [](QvShellServices*) {});
    QvShellServicesInstall(fInstalled);

    // The data folder: a path by the shared rule, made with mode 0700.
    const std::string folder = QvDataFolderPath();
    if (folder.empty())
        return kQvTopMavrelNoDataFolder;
    if (!QvMakeFolders(folder, 0700))
        return kQvNotMade;
    fApplicationDataFolderPtr = folder;

    // The log, then the separator.
    try {
        auto logger = std::make_shared<Logger>(fApplicationDataFolderPtr.c_str());
        if (logger->error() != kQvNoError)
            return logger->error();
        fLogPtr = logger;
        fHeadless->attachLogger(std::move(logger));
    } catch (const std::bad_alloc&) {
        return kQvTopMavrelNoLog;
    }
    logText(kQvLogSeparator);

    // The settings and preferences handlers, each with its check.
    if (const QvError code = loadConfigurationObjects(); code != kQvNoError)
        return code;

    if (const QvError code = JobCenter::openJobCenter(std::move(options.jobCenter)); code != kQvNoError)
        return code;
    fJobCenterOpened = true;

    // The update center, made from the preferences record.
    QvError code = kQvNoError;
    std::unique_ptr<QvPreferencesRec> preferences(fPreferencesHandler->preferencesRec(&code));
    if (code != kQvNoError)
        return code;
    try {
        auto center = std::make_shared<UpdateCenter>(*preferences, &code);
        if (code != kQvNoError)
            return code;
        std::lock_guard lock(fUpdateCenterMutex);
        fUpdateCenterPtr = std::move(center);
    } catch (const std::bad_alloc&) {
        return kQvTopMavrelNoSystemInfo;
    }

    try {
        fSystemInfoRec = std::make_unique<QvSystemInfoRec>(QvSystemInfoMakeRecord(QvSystemInfoReadFacts()));
    } catch (const std::bad_alloc&) {
        return kQvTopMavrelNoSystemInfo;
    }

    try {
        code = kQvNoError;
        auto monitor = std::make_unique<VolumeMonitor>(&code);
        if (code != kQvNoError)
            return code;
        fVolumeMonitor = std::move(monitor);
    } catch (const std::bad_alloc&) {
        return kQvVolumeMonitorNoMutex;
    }
    return kQvNoError;
}

QvError TopMavrel::loadConfigurationObjects()
{
    try {
        fSettingsHandler = std::make_unique<SettingsHandler>(fApplicationDataFolderPtr);
    } catch (const std::bad_alloc&) {
        return kQvTopMavrelNoSettingsHandler;
    }
    if (const QvError code = fSettingsHandler->error(); code != kQvNoError)
        return code;
    if (const QvError code = fSettingsHandler->checkSettings(); code != kQvNoError)
        return code;
    try {
        fPreferencesHandler = std::make_unique<PreferencesHandler>(fApplicationDataFolderPtr);
    } catch (const std::bad_alloc&) {
        return kQvTopMavrelNoPreferencesHandler;
    }
    if (const QvError code = fPreferencesHandler->error(); code != kQvNoError)
        return code;
    return fPreferencesHandler->checkPreferences();
}

TopMavrel::~TopMavrel()
{
    fInterfacePtr.store(nullptr);
    // Background work of the shell works in the job center, so it ends first; then the job center,
    // whose closing lines and any late entry point still find the log.
    const bool queuesReturned = QvGlobalQueues::shared().waitForAll(std::chrono::seconds(5));
    const bool jobsReturned = !fJobCenterOpened || JobCenter::closeJobCenter(queuesReturned);
    // An alert queued by a job as it closed is logged before the log goes.
    const bool alertsReturned = QvGlobalQueues::shared().waitForAll(std::chrono::seconds(5));
    if (!queuesReturned || !jobsReturned || !alertsReturned) {
        // A job or background thread is still running: nothing may be freed under it.
        LogFile::Flush();
        std::quick_exit(kQvExitJobLeftRunning);
    }
    fVolumeMonitor.reset();
    fPreferencesHandler.reset();
    fSettingsHandler.reset();
    fSystemInfoRec.reset();
    {
        std::lock_guard lock(fUpdateCenterMutex);
        fUpdateCenterPtr.reset();
    }
    // Back to the headless object, then the log goes last.
    TopMavrel* self = this;
    gTopMavrelPtr.compare_exchange_strong(self, nullptr);
    if (QvShellServicesCurrent() == fInstalled)
        QvShellServicesInstall(nullptr);
    fInstalled.reset();
    if (fHeadless)
        fHeadless->attachLogger(nullptr);
    if (fLogPtr)
        LogFile::Flush();
    fLogPtr.reset();
}

std::shared_ptr<Logger> TopMavrel::logger() const
{
    return fLogPtr;
}

UpdateCenter* TopMavrel::updateCenter() const
{
    std::lock_guard lock(fUpdateCenterMutex);
    return fUpdateCenterPtr.get();
}

QvError TopMavrel::applicationDidFinishLaunching()
{
    logText(std::string("Starting Mavrel ") + QvStringGetRawBuildVersionString());
    if (UpdateCenter* center = updateCenter())
        center->startMonitor();
    // What jobs stopped by a kill, a crash or a power cut left is told once the window is up, in
    // turn with the alerts: the launch never waits for the user's answers.
    if (JobCenter* jobs = JobCenter::shared(); jobs != nullptr && jobs->stoppedJobCount() > 0)
        fAlerts.post([] {
            if (JobCenter* center = JobCenter::shared())
                center->tellStoppedJobs();
        });
    return kQvNoError;
}

QvError TopMavrel::applicationWillTerminate()
{
    logText("Quitting Mavrel");
    logText(kQvLogSeparator);
    LogFile::Flush();
    // cleanUpMemory: the bridge and the update center are let go; the center checks no more (an
    // update window may still hold it until it closes).
    fInterfacePtr.store(nullptr);
    std::lock_guard lock(fUpdateCenterMutex);
    if (fUpdateCenterPtr)
        fUpdateCenterPtr->stopMonitor();
    fUpdateCenterPtr.reset();
    return kQvNoError;
}

void TopMavrel::setQuitting()
{
    fQuitting.store(true);
}

Interface* TopMavrel::liveBridge() const
{
    if (fQuitting.load())
        return nullptr;
    Interface* bridge = fInterfacePtr.load();
    if (bridge == nullptr || bridge->appDelegate() == nullptr)
        return nullptr;
    return bridge;
}

// ---- Requests ----

std::string TopMavrel::archiveFolderPath(QvError* error)
{
    TopMavrel* top = sharedInstance();
    return QvMakeArchiveFolder(top != nullptr ? top->fApplicationDataFolderPtr : std::string(), error);
}

void TopMavrel::runArchiveCleanUp()
{
    QvDispatchGlobalAsync(QvQueuePriority::kDefault, [] {
        JobCenter* center = JobCenter::shared();
        if (center == nullptr)
            return;
        const QvError code = center->checkArchiveCount();
        if (code == kQvNoError)
            return;
        PerformOnMain(false, true, [code] {
            if (TopMavrel* top = sharedInstance())
                top->alert(kArchiveCleanUpAlert, "", code);
        });
    });
}

QvError TopMavrel::initiateVolumeDataStreamFor(const std::string& path)
{
    if (!fVolumeMonitor)
        return kQvVolumeMonitorNoItem;
    QvError code = kQvNoError;
    fVolumeMonitor->getVolumeItemForSomePath(path, false, &code);
    if (code != kQvNoError)
        return code;
    if (!QvDispatchGlobalAsync(QvQueuePriority::kDefault, [this, path] { streamVolumeDetailsFrom(path); }))
        return kQvVolumeMonitorNoMutex;
    return kQvNoError;
}

void TopMavrel::streamVolumeDetailsFrom(const std::string& path)
{
    // The item stays valid while the monitor lives: a removed volume's item is retired, not freed,
    // and termination waits for this thread before the monitor goes.
    QvError code = kQvNoError;
    VolumeItem* item = fVolumeMonitor->getVolumeItemForSomePath(path, false, &code);
    if (item == nullptr || code != kQvNoError)
        return;
    bool showing = true;
    while (code == kQvNoError && showing) {
        QvPacketRec* details = item->getDetails(&code);
        if (code == kQvNoError) {
            Interface* bridge = fInterfacePtr.load();
            code = bridge != nullptr ? bridge->updateVolumeDetailsWith(details) : kQvInterfaceNoDelegate;
            if (bridge == nullptr)
                QvPacketDestroyPacket(details);
        } else if (details != nullptr) {
            QvPacketDestroyPacket(details);
        }
        if (code == kQvNoError) {
            Interface* bridge = fInterfacePtr.load();
            showing = bridge != nullptr && bridge->isAnFSPopoverShowing() && !fQuitting.load();
        }
        if (code != kQvNoError || !showing)
            break;
        std::this_thread::sleep_for(kVolumeDetailsInterval);
    }
}

bool TopMavrel::canShowSplashWindow()
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr && PreferencesHandler::canShowSplashWindow(center->getNumberOfCompletedJobs());
}

NumVersion TopMavrel::versionAsNumVersionVariant()
{
    NumVersion version;
    ConvertStringToNumVersion(QvStringGetRawBuildVersionString(), &version);
    return version;
}

QvError TopMavrel::initCheckForUpdates()
{
    Interface* bridge = liveBridge();
    UpdateCenter* center = updateCenter();
    if (bridge == nullptr)
        return kQvInterfaceNoDelegate;
    return bridge->startCheckingForUpdatesWith(center);
}

QvError TopMavrel::showUpdateWindowWithMonitor(ZEL_UpdateMonitor* monitor)
{
    Interface* bridge = liveBridge();
    if (bridge == nullptr)
        return kQvInterfaceNoDelegate;
    return bridge->showUpdateWindowWithMonitor(monitor);
}

QvPlistValue TopMavrel::readPreferences(QvError* error)
{
    if (!fPreferencesHandler) {
        QvErrorSet(error, kQvTopMavrelNoPreferencesHandler);
        return {};
    }
    return fPreferencesHandler->getInfo(error);
}

QvError TopMavrel::writePreferences(const QvPlistValue& preferences)
{
    if (!fPreferencesHandler)
        return kQvTopMavrelNoPreferencesHandler;
    return fPreferencesHandler->setInfo(preferences);
}

void TopMavrel::logText(const std::string& text)
{
    fHeadless->log(text);
}

// ---- Shell services ----

void TopMavrel::log(const std::string& text)
{
    logText(text);
}

void TopMavrel::alert(QvAlertType type, const std::string& prompt, QvError code)
{
    if (QvOnJobThread() && !IsMainThread() && liveBridge() != nullptr)
        fAlerts.post(type, prompt, code);
    else if (!alertInTurn(type, prompt, code))
        showAlert(type, prompt, code);
}

bool TopMavrel::alertInTurn(QvAlertType type, const std::string& prompt, QvError code)
{
    // Without a bridge the alert is only logged: nobody waits for that. On the main thread it is
    // shown in place.
    if (IsMainThread() || liveBridge() == nullptr)
        return false;
    fAlerts.postAndWait(type, prompt, code);
    return true;
}

void TopMavrel::showAlert(QvAlertType type, const std::string& prompt, QvError code)
{
    if (Interface* bridge = liveBridge()) {
        bridge->alert(type, prompt, code);
        return;
    }
    fHeadless->alert(type, prompt, code);
}

bool TopMavrel::askPermissionForType(QvAlertType type, const std::string& prompt, QvError* error)
{
    if (Interface* bridge = liveBridge())
        return bridge->askPermissionFor(type, prompt, error);
    return fHeadless->askPermissionForType(type, prompt, error);
}

QvPacketRec* TopMavrel::warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflicts, QvError* error)
{
    if (fQuitting.load()) {
        // Nobody answers any more: nothing is written at that name.
        QvPacketDestroyPacket(conflicts);
        logText("Naming conflict in job " + uuid + " ended without an answer (quitting)");
        QvErrorSet(error, kQvNoAnswer);
        return nullptr;
    }
    if (Interface* bridge = liveBridge())
        return bridge->warnDuplicatesForJobWithUUID(uuid, conflicts, error);
    return fHeadless->warnDuplicatesForJobWithUUID(uuid, conflicts, error);
}

QvError TopMavrel::notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid)
{
    Interface* bridge = liveBridge();
    if (bridge == nullptr)
        return fHeadless->notifyJobFinishedWith(status, jobID, uuid);
    const QvError code = bridge->notifyJobFinishedWith(status, jobID, uuid);
    // The feedback invitation follows a job that finished, never one that failed or was cancelled.
    if (code != kQvNoError || status != kQvStatusFinished || !canShowSplashWindow())
        return code;
    QvError error = kQvNoError;
    std::unique_ptr<QvPreferencesRec> preferences(fPreferencesHandler ? fPreferencesHandler->preferencesRec(&error)
                                                                      : nullptr);
    if (error != kQvNoError)
        return error;
    if (preferences && preferences->alwaysShowSplashWindow)
        (void)bridge->showSplashWindow(); // a splash that cannot show does not stop the launch
    return kQvNoError;
}

void TopMavrel::updateLogWindow(const std::string& text)
{
    if (Interface* bridge = liveBridge())
        (void)bridge->updateLogWindow(text); // the window only mirrors the log file
}

std::string TopMavrel::applicationDataFolder(QvError* error)
{
    if (fApplicationDataFolderPtr.empty()) {
        QvErrorSet(error, kQvShellNoDataFolder);
        return "";
    }
    QvErrorSet(error, kQvNoError);
    return fApplicationDataFolderPtr;
}

std::string TopMavrel::archiveFolder(QvError* error)
{
    return QvMakeArchiveFolder(fApplicationDataFolderPtr, error);
}

bool TopMavrel::canCleanUpArchives()
{
    // Quitting: a trim under way stops between two archives, the rest goes at the next start.
    if (fQuitting.load())
        return false;
    Interface* bridge = fInterfacePtr.load();
    return bridge == nullptr || !bridge->isArchiveWindowOpen();
}

std::optional<QvSystemInfoRec> TopMavrel::systemInfo()
{
    if (!fSystemInfoRec)
        return std::nullopt;
    return *fSystemInfoRec;
}

bool TopMavrel::isAnOnGoingJobDisplaying()
{
    Interface* bridge = liveBridge();
    return bridge != nullptr && bridge->isAnOnGoingJobDisplaying();
}

void TopMavrel::removePathFromFileSystemStacks(const std::string& path)
{
    if (Interface* bridge = liveBridge())
        bridge->removePathFromFileSystemStacks(path);
}

bool TopMavrel::isPathBeingUsedInTemplate(const std::string& path)
{
    Interface* bridge = liveBridge();
    return bridge != nullptr && bridge->isPathInDestinationStack(path);
}
