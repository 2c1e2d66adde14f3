#pragma once
// The bridge between the interface and the back end. Downward it turns the pages' dictionaries
// into packets and back and forwards each request to the controller; upward it forwards the
// controller's calls to the delegate, turning packets into dictionaries. It never changes threads:
// every call runs on its caller's thread.
//
// Ownership: the application delegate owns the bridge, the bridge owns the controller; the
// delegate pointer is not owning and is cleared at termination.

#include "shell/core/InterfaceDelegate.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/ShellCoreErrors.h"
#include "shell/core/TopMavrel.h"

#include <atomic>
#include <memory>

struct QvPacketRec;

class Interface : public InterfaceRequests
{
public:
    // Makes the controller, which builds the back end; its start-up code goes to `error`. The
    // bridge exists either way.
    explicit Interface(QvError* error, TopMavrelOptions options = {});
    ~Interface() override;
    Interface(const Interface&) = delete;
    Interface& operator=(const Interface&) = delete;

    // 1001 for none. Null clears it (termination).
    [[nodiscard]] QvError setAppDelegate(InterfaceDelegate* delegate);
    InterfaceDelegate* appDelegate() const { return fAppDelegatePtr.load(); }
    TopMavrel* topMavrel() const { return fTopMavrelPtr.get(); }

    [[nodiscard]] QvError applicationDidFinishLaunching();
    [[nodiscard]] QvError applicationWillTerminate();

    // ---- Requests ----
    QvPlistValue getNewJobTemplate(QvError* error) override;
    [[nodiscard]] QvError createNewJob(const QvPlistValue& job) override;
    uint32_t getNumberOfJobs() override;
    QvPlistValue getMinimalJobDataForJobAt(uint32_t index, QvError* error) override;
    QvPlistValue getAllJobData(const std::string& uuid, QvError* error) override;
    uint32_t taskCountForJob(const std::string& uuid, QvError* error) override;
    QvPlistValue getTaskAt(uint32_t index, const std::string& uuid, QvError* error) override;
    [[nodiscard]] QvError deleteJobWith(const std::string& uuid) override;
    [[nodiscard]] QvError cancelJobWithUUID(const std::string& uuid) override;
    bool isJobActive(const std::string& uuid, QvError* error) override;
    uint32_t getNumberOfActiveJobs() override;
    void getSizeAndCountForSourcePathsIn(const QvPlistValue& sources) override;
    [[nodiscard]] QvError writeTemplateData(const QvPlistValue& templateData) override;
    bool ignoringHiddenItems(QvError* error) override;

    uint32_t getArchiveCount() override;
    QvPlistValue getArchiveDataAt(uint32_t index, QvError* error) override;
    [[nodiscard]] QvError createReportForArchivedJobWith(const std::string& uuid, const std::string& folder) override;
    [[nodiscard]] QvError deleteJobArchiveWith(const std::string& uuid) override;
    [[nodiscard]] QvError deleteAllJobArchives() override;
    void runArchiveCleanUp() override;

    QvPlistValue getPresetTemplate(QvError* error) override;
    [[nodiscard]] QvError createNewPreset(const QvPlistValue& preset) override;
    QvPlistValue presetPacketWithUUID(const std::string& uuid, QvError* error) override;
    [[nodiscard]] QvError savePresetDataWithUUID(const std::string& uuid, const QvPlistValue& preset) override;
    QvPlistValue createActivePresetPacket(QvError* error) override;
    [[nodiscard]] QvError deletePresetWith(const std::string& uuid) override;
    uint32_t presetCount() override;
    QvPlistValue minimalPresetPacketAtIndex(uint32_t index, QvError* error) override;
    bool togglePresetActivationWithUUID(const std::string& uuid, QvError* error) override;
    [[nodiscard]] QvError duplicatePresetWithUUID(const std::string& uuid) override;

    QvPlistValue readSettings() override;
    [[nodiscard]] QvError updateSettings(const QvPlistValue& settings) override;
    bool allowAlertSounds(QvError* error) override;
    bool splashShowStatus(QvError* error) override;
    [[nodiscard]] QvError setAlwaysShowSplashWindowTo(bool show) override;

    [[nodiscard]] QvError addVolumeAt(const std::string& path) override;
    [[nodiscard]] QvError initiateVolumeDataStreamFor(const std::string& path) override;

    void log(const std::string& text) override;
    [[nodiscard]] QvError startLoggerMonitor() override;
    [[nodiscard]] QvError stopLoggerMonitor() override;
    [[nodiscard]] QvError clearLogFile() override;

    [[nodiscard]] QvError initCheckForUpdates() override;
    NumVersion versionAsNumVersionVariant() override;

    // ---- Up-calls (the controller to the delegate); 1001 or the safe answer without a delegate ----
    void alert(QvAlertType type, const std::string& customPrompt, QvError error);
    bool askPermissionFor(QvAlertType type, const std::string& customPrompt, QvError* error);
    // Takes the packet over: it is turned into a dictionary and destroyed at once (also when that
    // fails); on a conversion error the delegate is not called. The answer becomes a new packet.
    QvPacketRec* warnDuplicatesForJobWithUUID(const std::string& uuid, QvPacketRec* conflictData, QvError* error);
    [[nodiscard]] QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid);
    [[nodiscard]] QvError updateLogWindow(const std::string& text);
    // Takes the packet over; the conversion's code.
    [[nodiscard]] QvError updateVolumeDetailsWith(QvPacketRec* details);
    bool isArchiveWindowOpen();
    bool isAnFSPopoverShowing();
    bool isAnOnGoingJobDisplaying();
    void removePathFromFileSystemStacks(const std::string& path);
    bool isPathInDestinationStack(const std::string& path);
    [[nodiscard]] QvError showUpdateWindowWithMonitor(ZEL_UpdateMonitor* monitor);
    [[nodiscard]] QvError startCheckingForUpdatesWith(UpdateCenter* center);
    [[nodiscard]] QvError showSplashWindow();

private:
    std::atomic<InterfaceDelegate*> fAppDelegatePtr{nullptr};
    std::unique_ptr<TopMavrel> fTopMavrelPtr;
};

// The process's bridge while one exists (set by its constructor, cleared by its destructor).
Interface* QvInterfaceShared();
