#include "shell/core/Interface.h"

#include "foundation/Logger.h"
#include "foundation/QvPacket.h"
#include "foundation/QvPacketBridge.h"
#include "foundation/QvUTF8.h"
#include "jobcenter/config/PreferencesHandler.h"
#include "jobcenter/config/PresetManagerV2.h"
#include "jobcenter/config/SettingsHandler.h"
#include "jobcenter/jobs/JobCenter.h"
#include "jobcenter/volumes/VolumeMonitor.h"

#include <memory>
#include <new>

namespace {

std::atomic<Interface*> gInterface{nullptr};

// The job center's answer when there is none (the controller failed before it was opened).
constexpr QvError kNoJobCenter = kQvJobCenterNoListHead;

// A packet result: the back end's code wins; else the packet's dictionary and the conversion's code.
// The packet is destroyed in every case; the out error always gets the final code.
QvPlistValue packetResult(QvPacketRec* packet, QvError backEndCode, QvError* error)
{
    QvPacketOwner owner(packet);
    if (backEndCode != kQvNoError) {
        QvErrorSet(error, backEndCode);
        return {};
    }
    QvError code = kQvNoError;
    QvPlistValue dictionary = QvPacketCreateNSDictionary(owner.get(), &code);
    QvErrorSet(error, code);
    return code == kQvNoError ? dictionary : QvPlistValue();
}

// The same for a result that is already a dictionary.
QvPlistValue dictionaryResult(QvPlistValue dictionary, QvError backEndCode, QvError* error)
{
    QvErrorSet(error, backEndCode);
    return backEndCode == kQvNoError ? dictionary : QvPlistValue();
}

// A packet asked of the job center or the preset manager (`missing` when the program has none),
// converted as packetResult does.
template <typename Owner, typename Ask>
QvPlistValue askForPacket(Owner* owner, QvError missing, QvError* error, Ask ask)
{
    if (owner == nullptr)
        return dictionaryResult({}, missing, error);
    QvError code = kQvNoError;
    QvPacketRec* packet = ask(*owner, &code);
    return packetResult(packet, code, error);
}

} // namespace

Interface* QvInterfaceShared()
{
    return gInterface.load();
}

Interface::Interface(QvError* error, TopMavrelOptions options)
{
    gInterface.store(this);
    QvError code = kQvNoError;
    try {
        fTopMavrelPtr = std::make_unique<TopMavrel>(this, std::move(options), &code);
    } catch (const std::bad_alloc&) {
        code = -1;
    }
    QvErrorSet(error, code);
}

Interface::~Interface()
{
    fAppDelegatePtr.store(nullptr);
    fTopMavrelPtr.reset();
    Interface* self = this;
    gInterface.compare_exchange_strong(self, nullptr);
}

QvError Interface::setAppDelegate(InterfaceDelegate* delegate)
{
    fAppDelegatePtr.store(delegate);
    return delegate != nullptr ? kQvNoError : kQvInterfaceNoDelegate;
}

QvError Interface::applicationDidFinishLaunching()
{
    return fTopMavrelPtr->applicationDidFinishLaunching();
}

QvError Interface::applicationWillTerminate()
{
    return fTopMavrelPtr->applicationWillTerminate();
}

// ---- Jobs ----

QvPlistValue Interface::getNewJobTemplate(QvError* error)
{
    return askForPacket(JobCenter::shared(), kNoJobCenter, error,
                        [&](JobCenter& center, QvError* code) { return center.getNewJobTemplate(code); });
}

QvError Interface::createNewJob(const QvPlistValue& job)
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->createNewJob(job) : kNoJobCenter;
}

uint32_t Interface::getNumberOfJobs()
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->getNumberOfJobs() : 0;
}

QvPlistValue Interface::getMinimalJobDataForJobAt(uint32_t index, QvError* error)
{
    return askForPacket(JobCenter::shared(), kNoJobCenter, error, [&](JobCenter& center, QvError* code) {
        return center.getMinimalJobDataForJobAt(index, code);
    });
}

QvPlistValue Interface::getAllJobData(const std::string& uuid, QvError* error)
{
    return askForPacket(JobCenter::shared(), kNoJobCenter, error,
                        [&](JobCenter& center, QvError* code) { return center.getAllJobData(uuid.c_str(), code); });
}

uint32_t Interface::taskCountForJob(const std::string& uuid, QvError* error)
{
    JobCenter* center = JobCenter::shared();
    if (center == nullptr) {
        QvErrorSet(error, kNoJobCenter);
        return 0;
    }
    return center->taskCountForJob(uuid.c_str(), error);
}

QvPlistValue Interface::getTaskAt(uint32_t index, const std::string& uuid, QvError* error)
{
    return askForPacket(JobCenter::shared(), kNoJobCenter, error,
                        [&](JobCenter& center, QvError* code) { return center.getTaskAt(index, uuid.c_str(), code); });
}

QvError Interface::deleteJobWith(const std::string& uuid)
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->deleteJobWith(uuid.c_str()) : kNoJobCenter;
}

QvError Interface::cancelJobWithUUID(const std::string& uuid)
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->cancelJobWithUUID(uuid.c_str()) : kNoJobCenter;
}

bool Interface::isJobActive(const std::string& uuid, QvError* error)
{
    JobCenter* center = JobCenter::shared();
    if (center == nullptr) {
        QvErrorSet(error, kNoJobCenter);
        return false;
    }
    return center->isJobActive(uuid.c_str(), error);
}

uint32_t Interface::getNumberOfActiveJobs()
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->getNumberOfActiveJobs() : 0;
}

void Interface::getSizeAndCountForSourcePathsIn(const QvPlistValue& sources)
{
    JobCenter* center = JobCenter::shared();
    InterfaceDelegate* delegate = appDelegate();
    if (center == nullptr || delegate == nullptr)
        return;
    QvError code = kQvNoError;
    // The job center keeps the caller's packet: it is destroyed here after the call.
    QvPacketOwner packet(QvPacketCreate(sources, &code));
    if (code != kQvNoError || packet == nullptr)
        return;
    QvPacketOwner result(center->getTotalOffloadSizeAndOffloadCountForSources(packet.get(), &code));
    if (code != kQvNoError || result == nullptr)
        return;
    const QvPlistValue details = QvPacketCreateNSDictionary(result.get(), &code);
    if (code != kQvNoError)
        return;
    delegate->updateSourceStackDetailsWith(details, nullptr);
}

QvError Interface::writeTemplateData(const QvPlistValue& templateData)
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->writeTemplateData(templateData) : kNoJobCenter;
}

bool Interface::ignoringHiddenItems(QvError* error)
{
    SettingsHandler* settings = fTopMavrelPtr->settingsHandler();
    if (settings == nullptr) {
        QvErrorSet(error, kQvTopMavrelNoSettingsHandler);
        return false;
    }
    std::unique_ptr<QvSettingsRec> record(settings->settingsRec(error));
    return record != nullptr && record->ignoreHiddenFoldersAndFiles;
}

// ---- Archives ----

uint32_t Interface::getArchiveCount()
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->getArchiveListCount() : 0;
}

QvPlistValue Interface::getArchiveDataAt(uint32_t index, QvError* error)
{
    return askForPacket(JobCenter::shared(), kNoJobCenter, error,
                        [&](JobCenter& center, QvError* code) { return center.getArchiveDataAt(index, code); });
}

QvError Interface::createReportForArchivedJobWith(const std::string& uuid, const std::string& folder)
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->createReportForArchivedJobWith(uuid.c_str(), folder.c_str()) : kNoJobCenter;
}

QvError Interface::deleteJobArchiveWith(const std::string& uuid)
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->deleteJobArchiveWith(uuid.c_str()) : kNoJobCenter;
}

QvError Interface::deleteAllJobArchives()
{
    JobCenter* center = JobCenter::shared();
    return center != nullptr ? center->deleteAllArchives() : kNoJobCenter;
}

void Interface::runArchiveCleanUp()
{
    fTopMavrelPtr->runArchiveCleanUp();
}

// ---- Presets ----

QvPlistValue Interface::getPresetTemplate(QvError* error)
{
    QvError code = kQvNoError;
    QvPlistValue dictionary = PresetItemV2::createTemplate(&code);
    return dictionaryResult(std::move(dictionary), code, error);
}

QvError Interface::createNewPreset(const QvPlistValue& preset)
{
    PresetManagerV2* manager = PresetManagerV2::shared();
    if (manager == nullptr)
        return kQvPresetNoManager;
    QvError code = kQvNoError;
    QvPacketRec* packet = QvPacketCreate(preset, &code);
    if (code != kQvNoError) {
        QvPacketDestroyPacket(packet);
        return code;
    }
    return manager->createPresetUsingPacket(packet);
}

QvPlistValue Interface::presetPacketWithUUID(const std::string& uuid, QvError* error)
{
    return askForPacket(
        PresetManagerV2::shared(), kQvPresetNoManager, error,
        [&](PresetManagerV2& manager, QvError* code) { return manager.copyPacketForPresetWithUUID(uuid, code); });
}

QvError Interface::savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset)
{
    PresetManagerV2* manager = PresetManagerV2::shared();
    if (manager == nullptr)
        return kQvPresetNoManager;
    QvError code = kQvNoError;
    QvPacketRec* packet = QvPacketCreate(preset, &code);
    if (code != kQvNoError) {
        QvPacketDestroyPacket(packet);
        return code;
    }
    return manager->setDataForPresetWithUUID(uuid, packet);
}

QvPlistValue Interface::createActivePresetPacket(QvError* error)
{
    return askForPacket(PresetManagerV2::shared(), kQvPresetNoManager, error,
                        [&](PresetManagerV2& manager, QvError* code) { return manager.createPresetListPacket(code); });
}

QvError Interface::deletePresetWith(const std::string& uuid)
{
    PresetManagerV2* manager = PresetManagerV2::shared();
    return manager != nullptr ? manager->deletePresetWithUUID(uuid) : kQvPresetNoManager;
}

uint32_t Interface::presetCount()
{
    PresetManagerV2* manager = PresetManagerV2::shared();
    return manager != nullptr ? static_cast<uint32_t>(manager->presetCount()) : 0;
}

QvPlistValue Interface::minimalPresetPacketAtIndex(uint32_t index, QvError* error)
{
    return askForPacket(
        PresetManagerV2::shared(), kQvPresetNoManager, error,
        [&](PresetManagerV2& manager, QvError* code) { return manager.createMinimalPresetPacketAtIndex(index, code); });
}

bool Interface::togglePresetActivationWithUUID(const std::string& uuid, QvError* error)
{
    PresetManagerV2* manager = PresetManagerV2::shared();
    QvErrorSet(error, manager != nullptr ? manager->togglePresetActivationWithUUID(uuid) : kQvPresetNoManager);
    return true;
}

QvError Interface::duplicatePresetWithUUID(const std::string& uuid)
{
    PresetManagerV2* manager = PresetManagerV2::shared();
    return manager != nullptr ? manager->duplicatePresetWithUUID(uuid) : kQvPresetNoManager;
}

// ---- Settings and preferences ----

QvPlistValue Interface::readSettings()
{
    SettingsHandler* settings = fTopMavrelPtr->settingsHandler();
    if (settings == nullptr)
        return {};
    QvError code = kQvNoError;
    QvPlistValue dictionary = settings->getInfo(&code);
    return code == kQvNoError ? dictionary : QvPlistValue();
}

QvError Interface::updateSettings(const QvPlistValue& settings)
{
    if (!settings.isDictionary())
        return kQvTopMavrelNoSettingsDictionary;
    if (settings.dictionary()->empty())
        return kQvInterfaceEmptySettings;
    SettingsHandler* handler = fTopMavrelPtr->settingsHandler();
    if (handler == nullptr)
        return kQvTopMavrelNoSettingsHandler;
    return handler->setInfo(settings);
}

bool Interface::allowAlertSounds(QvError* error)
{
    SettingsHandler* settings = fTopMavrelPtr->settingsHandler();
    if (settings == nullptr) {
        QvErrorSet(error, kQvTopMavrelNoSettingsHandler);
        return false;
    }
    std::unique_ptr<QvSettingsRec> record(settings->settingsRec(error));
    return record != nullptr && record->makeAlertSounds;
}

bool Interface::splashShowStatus(QvError* error)
{
    PreferencesHandler* preferences = fTopMavrelPtr->preferencesHandler();
    if (preferences == nullptr) {
        QvErrorSet(error, kQvTopMavrelNoPreferencesHandler);
        return false;
    }
    return preferences->splashWindowShowState(error);
}

QvError Interface::setAlwaysShowSplashWindowTo(bool show)
{
    PreferencesHandler* preferences = fTopMavrelPtr->preferencesHandler();
    return preferences != nullptr ? preferences->saveSplashWindowShowState(show) : kQvTopMavrelNoPreferencesHandler;
}

// ---- Volumes ----

QvError Interface::addVolumeAt(const std::string& path)
{
    VolumeMonitor* monitor = fTopMavrelPtr->volumeMonitor();
    return monitor != nullptr ? monitor->addSomePathToVolumes(path) : kQvVolumeMonitorNoItem;
}

QvError Interface::initiateVolumeDataStreamFor(const std::string& path)
{
    return fTopMavrelPtr->initiateVolumeDataStreamFor(path);
}

// ---- Log ----

void Interface::log(const std::string& text)
{
    fTopMavrelPtr->logText(text);
}

QvError Interface::startLoggerMonitor()
{
    const std::shared_ptr<Logger> logger = fTopMavrelPtr->logger();
    return logger != nullptr ? logger->monitor().start() : kQvTopMavrelNoLog;
}

QvError Interface::stopLoggerMonitor()
{
    const std::shared_ptr<Logger> logger = fTopMavrelPtr->logger();
    return logger != nullptr ? logger->monitor().stop() : kQvTopMavrelNoLog;
}

QvError Interface::clearLogFile()
{
    const std::shared_ptr<Logger> logger = fTopMavrelPtr->logger();
    return logger != nullptr ? logger->clearLogFile() : kQvTopMavrelNoLog;
}

// ---- Updates ----

QvError Interface::initCheckForUpdates()
{
    return fTopMavrelPtr->initCheckForUpdates();
}

NumVersion Interface::versionAsNumVersionVariant()
{
    return fTopMavrelPtr->versionAsNumVersionVariant();
}

// ---- Up-calls ----

void Interface::alert(QvAlertType type, const std::string& customPrompt, QvError error)
{
    if (InterfaceDelegate* delegate = appDelegate())
        delegate->alertFor(type, customPrompt, error);
}

bool Interface::askPermissionFor(QvAlertType type, const std::string& customPrompt, QvError* error)
{
    InterfaceDelegate* delegate = appDelegate();
    if (delegate == nullptr) {
        QvErrorSet(error, kQvInterfaceNoDelegate);
        return false;
    }
    return delegate->askPermissionFor(type, error, customPrompt);
}

QvPacketRec* Interface::warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflictData, QvError* error)
{
    QvError code = kQvNoError;
    QvPlistValue conflicts;
    {
        // Converted and destroyed at once, whatever the conversion gives.
        QvPacketOwner owner(conflictData);
        conflicts = QvPacketCreateNSDictionary(owner.get(), &code);
    }
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    InterfaceDelegate* delegate = appDelegate();
    if (delegate == nullptr) {
        QvErrorSet(error, kQvInterfaceNoDelegate);
        return nullptr;
    }
    const QvPlistValue answer = delegate->warnDuplicatesForJobWith(uuid, conflicts, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    QvPacketRec* packet = QvPacketCreate(answer, &code);
    if (code != kQvNoError) {
        QvPacketDestroyPacket(packet);
        packet = nullptr;
    }
    QvErrorSet(error, code);
    return packet;
}

QvError Interface::notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid)
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr ? delegate->notifyJobFinishedWith(status, jobID, uuid) : kQvInterfaceNoDelegate;
}

QvError Interface::updateLogWindow(const std::string& text)
{
    InterfaceDelegate* delegate = appDelegate();
    if (delegate == nullptr)
        return kQvInterfaceNoDelegate;
    delegate->updateLogWindowWith(QvUTF8Repaired(text));
    return kQvNoError;
}

QvError Interface::updateVolumeDetailsWith(QvPacketRec* details)
{
    QvError code = kQvNoError;
    QvPlistValue dictionary;
    {
        QvPacketOwner owner(details);
        dictionary = QvPacketCreateNSDictionary(owner.get(), &code);
    }
    if (code != kQvNoError)
        return code;
    InterfaceDelegate* delegate = appDelegate();
    if (delegate == nullptr)
        return kQvInterfaceNoDelegate;
    delegate->updateVolumeDetailsWith(dictionary);
    return kQvNoError;
}

bool Interface::isArchiveWindowOpen()
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr && delegate->fIsArchiveWindowOpen.load();
}

bool Interface::isAnFSPopoverShowing()
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr && delegate->fIsAnFSPopoverShowing.load();
}

bool Interface::isAnOnGoingJobDisplaying()
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr && delegate->displayingOnGoingJob();
}

void Interface::removePathFromFileSystemStacks(const std::string& path)
{
    if (InterfaceDelegate* delegate = appDelegate())
        delegate->removeFromFileSystemStackWithPath(path);
}

bool Interface::isPathInDestinationStack(const std::string& path)
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr && delegate->isPathInDestinationStackWithPath(path);
}

QvError Interface::showUpdateWindowWithMonitor(ZEL_UpdateMonitor* monitor)
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr ? delegate->showUpdateWindowWith(monitor) : kQvInterfaceNoDelegate;
}

QvError Interface::startCheckingForUpdatesWith(UpdateCenter* center)
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr ? delegate->startCheckingForUpdatesWith(center) : kQvInterfaceNoDelegate;
}

QvError Interface::showSplashWindow()
{
    InterfaceDelegate* delegate = appDelegate();
    return delegate != nullptr ? delegate->showSplashWindow() : kQvInterfaceNoDelegate;
}
