// The bridge between the interface and the back end.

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
#include <type_traits>

namespace {

// Holds the process's bridge for QvInterfaceShared. It is atomic so that a load on one thread and
// the constructor's or destructor's store on another do not race on the pointer itself.
std::atomic<Interface*> gInterface{nullptr};

// The job center's answer when there is none (the controller failed before it was opened).
constexpr QvError kNoJobCenter = kQvJobCenterNoListHead;

// A packet result: the back end's code wins; else the packet's dictionary and the conversion's code.
// The packet is destroyed in every case; the out error always gets the final code.
QvPlistValue packetResult(QvPacketRec* packet, QvError backEndCode, QvError* error)
{
    QvPacketOwner owner(packet);
    // A back-end failure skips conversion entirely: any packet that came back with the error is
    // discarded unread, and the caller gets an empty value.
    if (backEndCode != kQvNoError) {
        QvErrorSet(error, backEndCode);
        return {};
    }
    QvError code = kQvNoError;
    QvPlistValue dictionary = QvPacketCreateNSDictionary(owner.get(), &code);
    // The conversion's code overwrites the out error even on success, so a stale code the caller
    // left there becomes kQvNoError. A dictionary from a failed conversion is dropped on the next
    // line.
    QvErrorSet(error, code);
    return code == kQvNoError ? dictionary : QvPlistValue();
}

// The same for a result that is already a dictionary.
QvPlistValue dictionaryResult(QvPlistValue dictionary, QvError backEndCode, QvError* error)
{
    // The out error is written unconditionally, as in packetResult, so success clears it.
    QvErrorSet(error, backEndCode);
    return backEndCode == kQvNoError ? dictionary : QvPlistValue();
}

// A request the bridge passes on to a part of the program that may be missing (the controller
// failed before making it, or the program is quitting): then `missing` is the answer.
template <typename Receiver, typename Call>
auto forwardTo(Receiver* receiver, std::invoke_result_t<Call, Receiver&> missing, Call call)
{
    // Because `missing` must have the lambda's result type, each caller picks a matching fallback.
    // For example, getNumberOfJobs passes 0u for a uint32_t count, and createNewJob passes
    // kNoJobCenter for a QvError.
    return receiver != nullptr ? call(*receiver) : missing;
}

// The same for a request with an out error, which a missing receiver sets to `missingCode`.
template <typename Receiver, typename Call>
auto forwardTo(Receiver* receiver, std::invoke_result_t<Call, Receiver&> missing, QvError missingCode, QvError* error,
               Call call)
{
    // With a receiver present, `error` is left for the receiver itself to write; the lambdas pass
    // the caller's pointer straight through.
    if (receiver != nullptr)
        return call(*receiver);
    QvErrorSet(error, missingCode);
    return missing;
}

// A preset record passed to the preset manager as a packet, which the manager takes over; a record
// that cannot be made a packet is refused with the conversion's code.
template <typename Call>
[[nodiscard]] QvError forwardPresetPacket(const QvPlistValue& preset, Call call)
{
    // The manager is looked up before any conversion, so with no manager the preset is never
    // turned into a packet.
    PresetManagerV2* manager = PresetManagerV2::shared();
    if (manager == nullptr)
        return kQvPresetNoManager;
    QvError code = kQvNoError;
    QvPacketRec* packet = QvPacketCreate(preset, &code);
    // On a failed conversion the manager never sees the packet, so it is destroyed here. On
    // success it goes to `call` and is not destroyed in this function.
    if (code != kQvNoError) {
        QvPacketDestroyPacket(packet);
        return code;
    }
    return call(*manager, packet);
}

// A flag of the settings record; false without the settings handler (with its code) or the record.
bool settingsFlag(SettingsHandler* settings, bool QvSettingsRec::*flag, QvError* error)
{
    // Without a handler, the answer is false and `error` holds kQvTopMavrelNoSettingsHandler. With
    // one, settingsRec writes its own code into `error`.
    return forwardTo(settings, false, kQvTopMavrelNoSettingsHandler, error, [&](SettingsHandler& handler) {
        // The record is deleted when this lambda returns, after the flag is read. A null record
        // reads as false, and `error` keeps whatever settingsRec wrote.
        std::unique_ptr<QvSettingsRec> record(handler.settingsRec(error));
        return record != nullptr && (*record).*flag;
    });
}

// A packet asked of the job center or the preset manager (`missing` when the program has none),
// converted as packetResult does.
template <typename Owner, typename Ask>
QvPlistValue askForPacket(Owner* owner, QvError missing, QvError* error, Ask ask)
{
    if (owner == nullptr)
        return dictionaryResult({}, missing, error);
    QvError code = kQvNoError;
    // The owner writes into a local code rather than the caller's `error`, so packetResult alone
    // decides the final code and whether the packet is converted.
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
    // The pointer is stored before the controller is made, so QvInterfaceShared already returns
    // this bridge while TopMavrel's constructor runs, and still returns it if that construction
    // fails.
    gInterface.store(this);
    QvError code = kQvNoError;
    try {
        // The controller gets this bridge and writes its start-up code into `code`, which reaches
        // `error` below either way.
        fTopMavrelPtr = std::make_unique<TopMavrel>(this, std::move(options), &code);
    } catch (const std::bad_alloc&) {
        // An allocation failure is turned into -1 instead of escaping the constructor, leaving
        // fTopMavrelPtr null.
        code = -1;
    }
    QvErrorSet(error, code);
}

Interface::~Interface()
{
    // The delegate is cleared before the controller is destroyed, so up-calls made during
    // TopMavrel's teardown find no delegate and take their missing answers.
    fAppDelegatePtr.store(nullptr);
    fTopMavrelPtr.reset();
    Interface* self = this;
    // The global is cleared only if it still points at this bridge. Destroying an older bridge
    // therefore leaves a newer bridge's registration in place.
    gInterface.compare_exchange_strong(self, nullptr);
}

QvError Interface::setAppDelegate(InterfaceDelegate* delegate)
{
    fAppDelegatePtr.store(delegate);
    // Null is stored like any other value; only the returned code differs.
    return delegate != nullptr ? kQvNoError : kQvInterfaceNoDelegate;
}

QvError Interface::applicationDidFinishLaunching()
{
    // Forwarded to the controller with its code returned unchanged; the bridge adds no checks of
    // its own.
    return fTopMavrelPtr->applicationDidFinishLaunching();
}

QvError Interface::applicationWillTerminate()
{
    return fTopMavrelPtr->applicationWillTerminate();
}

// ---- Jobs ----

QvPlistValue Interface::getNewJobTemplate(QvError* error)
{
    // Each job request looks up JobCenter::shared() at call time instead of keeping a pointer, so
    // a center that appears later is used.
    return askForPacket(JobCenter::shared(), kNoJobCenter, error,
                        [&](JobCenter& center, QvError* code) { return center.getNewJobTemplate(code); });
}

QvError Interface::createNewJob(const QvPlistValue& job)
{
    return forwardTo(JobCenter::shared(), kNoJobCenter, [&](JobCenter& center) { return center.createNewJob(job); });
}

uint32_t Interface::getNumberOfJobs()
{
    // With no job center this is 0, the same answer as an empty job list.
    return forwardTo(JobCenter::shared(), 0u, [](JobCenter& center) { return center.getNumberOfJobs(); });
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
    // The job center writes its own code into `error`. Without a center the count is 0 and `error`
    // is kNoJobCenter, which is how a caller tells that case apart from a job with no tasks.
    return forwardTo(JobCenter::shared(), 0u, kNoJobCenter, error,
                     [&](JobCenter& center) { return center.taskCountForJob(uuid.c_str(), error); });
}

QvPlistValue Interface::getTaskAt(uint32_t index, const std::string& uuid, QvError* error)
{
    return askForPacket(JobCenter::shared(), kNoJobCenter, error,
                        [&](JobCenter& center, QvError* code) { return center.getTaskAt(index, uuid.c_str(), code); });
}

QvError Interface::deleteJobWith(const std::string& uuid)
{
    return forwardTo(JobCenter::shared(), kNoJobCenter,
                     [&](JobCenter& center) { return center.deleteJobWith(uuid.c_str()); });
}

QvError Interface::cancelJobWithUUID(const std::string& uuid)
{
    return forwardTo(JobCenter::shared(), kNoJobCenter,
                     [&](JobCenter& center) { return center.cancelJobWithUUID(uuid.c_str()); });
}

bool Interface::isJobActive(const std::string& uuid, QvError* error)
{
    // False means either inactive or no job center; only `error` separates the two.
    return forwardTo(JobCenter::shared(), false, kNoJobCenter, error,
                     [&](JobCenter& center) { return center.isJobActive(uuid.c_str(), error); });
}

uint32_t Interface::getNumberOfActiveJobs()
{
    return forwardTo(JobCenter::shared(), 0u, [](JobCenter& center) { return center.getNumberOfActiveJobs(); });
}

void Interface::getSizeAndCountForSourcePathsIn(const QvPlistValue& sources)
{
    JobCenter* center = JobCenter::shared();
    InterfaceDelegate* delegate = appDelegate();
    // Both a center and a delegate are needed. Without either, the request ends here and nothing
    // is reported, as there is no out error.
    if (center == nullptr || delegate == nullptr)
        return;
    QvError code = kQvNoError;
    // The job center keeps the caller's packet: it is destroyed here after the call.
    QvPacketOwner packet(QvPacketCreate(sources, &code));
    if (code != kQvNoError || packet == nullptr)
        return;
    // The answer packet is owned as well, so both packets are destroyed on every return. A null
    // result with a success code also ends the request.
    QvPacketOwner result(center->getTotalOffloadSizeAndOffloadCountForSources(packet.get(), &code));
    if (code != kQvNoError || result == nullptr)
        return;
    const QvPlistValue details = QvPacketCreateNSDictionary(result.get(), &code);
    if (code != kQvNoError)
        return;
    // A null error pointer is passed, so a failure inside the delegate is not reported back here.
    delegate->updateSourceStackDetailsWith(details, nullptr);
}

QvError Interface::writeTemplateData(const QvPlistValue& templateData)
{
    return forwardTo(JobCenter::shared(), kNoJobCenter,
                     [&](JobCenter& center) { return center.writeTemplateData(templateData); });
}

bool Interface::ignoringHiddenItems(QvError* error)
{
    // Reads the hidden-items flag through the controller's settings handler. A missing handler or
    // record gives false.
    return settingsFlag(fTopMavrelPtr->settingsHandler(), &QvSettingsRec::ignoreHiddenFoldersAndFiles, error);
}

// ---- Archives ----

uint32_t Interface::getArchiveCount()
{
    // 0 when there is no job center.
    return forwardTo(JobCenter::shared(), 0u, [](JobCenter& center) { return center.getArchiveListCount(); });
}

QvPlistValue Interface::getArchiveDataAt(uint32_t index, QvError* error)
{
    return askForPacket(JobCenter::shared(), kNoJobCenter, error,
                        [&](JobCenter& center, QvError* code) { return center.getArchiveDataAt(index, code); });
}

QvError Interface::createReportForArchivedJobWith(const std::string& uuid, const std::string& folder)
{
    return forwardTo(JobCenter::shared(), kNoJobCenter, [&](JobCenter& center) {
        return center.createReportForArchivedJobWith(uuid.c_str(), folder.c_str());
    });
}

QvError Interface::deleteJobArchiveWith(const std::string& uuid)
{
    return forwardTo(JobCenter::shared(), kNoJobCenter,
                     [&](JobCenter& center) { return center.deleteJobArchiveWith(uuid.c_str()); });
}

QvError Interface::deleteAllJobArchives()
{
    // Removes every archive in one call; there is no uuid to check.
    return forwardTo(JobCenter::shared(), kNoJobCenter, [](JobCenter& center) { return center.deleteAllArchives(); });
}

void Interface::runArchiveCleanUp()
{
    fTopMavrelPtr->runArchiveCleanUp();
}

// ---- Presets ----

QvPlistValue Interface::getPresetTemplate(QvError* error)
{
    QvError code = kQvNoError;
    // The template comes from PresetItemV2 directly and does not need the preset manager, so this
    // works even when PresetManagerV2::shared() is null.
    QvPlistValue dictionary = PresetItemV2::createTemplate(&code);
    return dictionaryResult(std::move(dictionary), code, error);
}

QvError Interface::createNewPreset(const QvPlistValue& preset)
{
    // Ownership of the packet passes to the manager's createPresetUsingPacket, whose code is
    // returned as is.
    return forwardPresetPacket(
        preset, [](PresetManagerV2& manager, QvPacketRec* packet) { return manager.createPresetUsingPacket(packet); });
}

QvPlistValue Interface::presetPacketWithUUID(const std::string& uuid, QvError* error)
{
    return askForPacket(
        PresetManagerV2::shared(), kQvPresetNoManager, error,
        [&](PresetManagerV2& manager, QvError* code) { return manager.copyPacketForPresetWithUUID(uuid, code); });
}

QvError Interface::savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset)
{
    return forwardPresetPacket(preset, [&](PresetManagerV2& manager, QvPacketRec* packet) {
        // The uuid is captured by reference and passed to the manager together with the new
        // packet.
        return manager.setDataForPresetWithUUID(uuid, packet);
    });
}

QvPlistValue Interface::createActivePresetPacket(QvError* error)
{
    return askForPacket(PresetManagerV2::shared(), kQvPresetNoManager, error,
                        [&](PresetManagerV2& manager, QvError* code) { return manager.createPresetListPacket(code); });
}

QvError Interface::deletePresetWith(const std::string& uuid)
{
    return forwardTo(PresetManagerV2::shared(), kQvPresetNoManager,
                     [&](PresetManagerV2& manager) { return manager.deletePresetWithUUID(uuid); });
}

uint32_t Interface::presetCount()
{
    // The manager's count is narrowed to the 32-bit type the requests use; with no manager it is
    // 0.
    return forwardTo(PresetManagerV2::shared(), 0u,
                     [](PresetManagerV2& manager) { return static_cast<uint32_t>(manager.presetCount()); });
}

QvPlistValue Interface::minimalPresetPacketAtIndex(uint32_t index, QvError* error)
{
    return askForPacket(
        PresetManagerV2::shared(), kQvPresetNoManager, error,
        [&](PresetManagerV2& manager, QvError* code) { return manager.createMinimalPresetPacketAtIndex(index, code); });
}

bool Interface::togglePresetActivationWithUUID(const std::string& uuid, QvError* error)
{
    // The manager's toggle code, or kQvPresetNoManager without a manager, is written into `error`.
    QvErrorSet(error, forwardTo(PresetManagerV2::shared(), kQvPresetNoManager, [&](PresetManagerV2& manager) {
                   return manager.togglePresetActivationWithUUID(uuid);
               }));
    return true;
}

QvError Interface::duplicatePresetWithUUID(const std::string& uuid)
{
    return forwardTo(PresetManagerV2::shared(), kQvPresetNoManager,
                     [&](PresetManagerV2& manager) { return manager.duplicatePresetWithUUID(uuid); });
}

// ---- Settings and preferences ----

QvPlistValue Interface::readSettings()
{
    SettingsHandler* settings = fTopMavrelPtr->settingsHandler();
    // This request has no out error. A missing handler or a failing getInfo both give an empty
    // value, with no code reported.
    if (settings == nullptr)
        return {};
    QvError code = kQvNoError;
    QvPlistValue dictionary = settings->getInfo(&code);
    return code == kQvNoError ? dictionary : QvPlistValue();
}

QvError Interface::updateSettings(const QvPlistValue& settings)
{
    // The checks run in this order, so an empty dictionary is refused with
    // kQvInterfaceEmptySettings even when there is no settings handler, and a non-dictionary is
    // refused before anything else.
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
    // The same lookup as ignoringHiddenItems, reading the alert-sound flag instead.
    return settingsFlag(fTopMavrelPtr->settingsHandler(), &QvSettingsRec::makeAlertSounds, error);
}

bool Interface::splashShowStatus(QvError* error)
{
    // The preferences handler writes its own code into `error`. Without a handler the answer is
    // false with kQvTopMavrelNoPreferencesHandler.
    return forwardTo(fTopMavrelPtr->preferencesHandler(), false, kQvTopMavrelNoPreferencesHandler, error,
                     [&](PreferencesHandler& preferences) { return preferences.splashWindowShowState(error); });
}

QvError Interface::setAlwaysShowSplashWindowTo(bool show)
{
    return forwardTo(fTopMavrelPtr->preferencesHandler(), kQvTopMavrelNoPreferencesHandler,
                     [&](PreferencesHandler& preferences) { return preferences.saveSplashWindowShowState(show); });
}

// ---- Volumes ----

QvError Interface::addVolumeAt(const std::string& path)
{
    // Without a volume monitor the request fails with kQvVolumeMonitorNoItem.
    return forwardTo(fTopMavrelPtr->volumeMonitor(), kQvVolumeMonitorNoItem,
                     [&](VolumeMonitor& monitor) { return monitor.addSomePathToVolumes(path); });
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

// The three below hold the logger until their call has returned.
QvError Interface::startLoggerMonitor()
{
    // A null logger gives kQvTopMavrelNoLog, and the monitor is not touched.
    return forwardTo(fTopMavrelPtr->logger().get(), kQvTopMavrelNoLog,
                     [](Logger& logger) { return logger.monitor().start(); });
}

QvError Interface::stopLoggerMonitor()
{
    return forwardTo(fTopMavrelPtr->logger().get(), kQvTopMavrelNoLog,
                     [](Logger& logger) { return logger.monitor().stop(); });
}

QvError Interface::clearLogFile()
{
    return forwardTo(fTopMavrelPtr->logger().get(), kQvTopMavrelNoLog,
                     [](Logger& logger) { return logger.clearLogFile(); });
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
    // With no delegate the alert is dropped, and the caller learns nothing, since this returns
    // void.
    if (InterfaceDelegate* delegate = appDelegate())
        delegate->alertFor(type, customPrompt, error);
}

bool Interface::askPermissionFor(QvAlertType type, const std::string& customPrompt, QvError* error)
{
    // The delegate's signature takes the error before the prompt, the reverse of this method's
    // order.
    return forwardTo(appDelegate(), false, kQvInterfaceNoDelegate, error,
                     [&](InterfaceDelegate& delegate) { return delegate.askPermissionFor(type, error, customPrompt); });
}

QvPacketRec* Interface::warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflictData, QvError* error)
{
    // The conversion code is kept locally, so a failure is reported before any delegate is looked
    // up.
    QvError code = kQvNoError;
    QvPlistValue conflicts;
    {
        // Converted and destroyed at once, whatever the conversion gives.
        QvPacketOwner owner(conflictData);
        conflicts = QvPacketCreateNSDictionary(owner.get(), &code);
    }
    // A conflict packet that cannot be converted ends the call here, so the delegate is never
    // asked.
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    InterfaceDelegate* delegate = appDelegate();
    // By this point the packet is already destroyed. Without a delegate the call returns null with
    // kQvInterfaceNoDelegate.
    if (delegate == nullptr) {
        QvErrorSet(error, kQvInterfaceNoDelegate);
        return nullptr;
    }
    // The delegate writes into the local code. Any non-zero code discards its answer and returns
    // null.
    const QvPlistValue answer = delegate->warnDuplicatesForJobWith(uuid, conflicts, &code);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    // The answer becomes a packet that the caller receives and owns. A failed conversion destroys
    // the partial packet and returns null instead.
    QvPacketRec* packet = QvPacketCreate(answer, &code);
    if (code != kQvNoError) {
        QvPacketDestroyPacket(packet);
        packet = nullptr;
    }
    // Whichever way it ends, `error` receives the last code, kQvNoError on success.
    QvErrorSet(error, code);
    return packet;
}

QvError Interface::notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid)
{
    // The delegate's own code is returned; kQvInterfaceNoDelegate without a delegate.
    return forwardTo(appDelegate(), kQvInterfaceNoDelegate,
                     [&](InterfaceDelegate& delegate) { return delegate.notifyJobFinishedWith(status, jobID, uuid); });
}

QvError Interface::updateLogWindow(const std::string& text)
{
    InterfaceDelegate* delegate = appDelegate();
    if (delegate == nullptr)
        return kQvInterfaceNoDelegate;
    // The text goes through QvUTF8Repaired first, so the delegate always receives the repaired
    // form.
    delegate->updateLogWindowWith(QvUTF8Repaired(text));
    return kQvNoError;
}

QvError Interface::updateVolumeDetailsWith(QvPacketRec* details)
{
    QvError code = kQvNoError;
    QvPlistValue dictionary;
    {
        QvPacketOwner owner(details);
        // The packet is converted and destroyed before the delegate check, so it is consumed even
        // when there is no delegate.
        dictionary = QvPacketCreateNSDictionary(owner.get(), &code);
    }
    if (code != kQvNoError)
        return code;
    InterfaceDelegate* delegate = appDelegate();
    if (delegate == nullptr)
        return kQvInterfaceNoDelegate;
    // The delegate's call returns nothing, so success means only that the details were handed
    // over.
    delegate->updateVolumeDetailsWith(dictionary);
    return kQvNoError;
}

bool Interface::isArchiveWindowOpen()
{
    // Reads the delegate's atomic window flag; false with no delegate.
    return forwardTo(appDelegate(), false, [](InterfaceDelegate& delegate) { return delegate.isArchiveWindowOpen(); });
}

bool Interface::isAnFSPopoverShowing()
{
    return forwardTo(appDelegate(), false, [](InterfaceDelegate& delegate) { return delegate.isAnFSPopoverShowing(); });
}

bool Interface::isAnOnGoingJobDisplaying()
{
    // The delegate names this displayingOnGoingJob; false with no delegate.
    return forwardTo(appDelegate(), false, [](InterfaceDelegate& delegate) { return delegate.displayingOnGoingJob(); });
}

void Interface::removePathFromFileSystemStacks(const std::string& path)
{
    // Without a delegate the path is not removed, and nothing reports that.
    if (InterfaceDelegate* delegate = appDelegate())
        delegate->removeFromFileSystemStackWithPath(path);
}

bool Interface::isPathInDestinationStack(const std::string& path)
{
    // False both when the path is absent and when there is no delegate.
    return forwardTo(appDelegate(), false,
                     [&](InterfaceDelegate& delegate) { return delegate.isPathInDestinationStackWithPath(path); });
}

QvError Interface::showUpdateWindowWithMonitor(ZEL_UpdateMonitor* monitor)
{
    // The monitor pointer is passed through unchanged; the bridge neither checks nor owns it.
    return forwardTo(appDelegate(), kQvInterfaceNoDelegate,
                     [&](InterfaceDelegate& delegate) { return delegate.showUpdateWindowWith(monitor); });
}

QvError Interface::startCheckingForUpdatesWith(UpdateCenter* center)
{
    // The update center pointer is passed through unchanged.
    return forwardTo(appDelegate(), kQvInterfaceNoDelegate,
                     [&](InterfaceDelegate& delegate) { return delegate.startCheckingForUpdatesWith(center); });
}

QvError Interface::showSplashWindow()
{
    // Returns the delegate's code, or kQvInterfaceNoDelegate without one.
    return forwardTo(appDelegate(), kQvInterfaceNoDelegate,
                     [](InterfaceDelegate& delegate) { return delegate.showSplashWindow(); });
}
