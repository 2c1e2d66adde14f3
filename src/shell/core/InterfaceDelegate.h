#pragma once
// What the bridge calls above itself: the application delegate's side. The application delegate
// implements it; tests put a recording delegate here. Calls arrive on whatever thread the back end
// made them (job threads, the log monitor, the volume loop, the main thread); an implementation
// decides itself whether to hop to the main thread.

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"
#include "platform/QvPlistValue.h"

#include <atomic>
#include <string>

class UpdateCenter;
class ZEL_UpdateMonitor;

class InterfaceDelegate
{
public:
    virtual ~InterfaceDelegate() = default;

    // Shows the alert of the type with the prompt ("" for none) and the code; returns when the user
    // has closed it.
    virtual void alertFor(QvAlertType type, const std::string& customPrompt, QvError error) = 0;
    // Asks the question; true only when the user agreed (the first button) and `error` is 0.
    virtual bool askPermissionFor(QvAlertType type, QvError* error, const std::string& customPrompt) = 0;
    // Hands the naming conflicts of the job (dictionary form) to the job list and waits for the
    // answer: the answer dictionary, or none with the code.
    virtual QvPlistValue warnDuplicatesForJobWith(const std::string& uuid, const QvPlistValue& conflicts,
                                                  QvError* error) = 0;
    // The job ended with the status: the internal notice, the user notification and the sound.
    [[nodiscard]] virtual QvError notifyJobFinishedWith(QvStatus status, const std::string& jobID,
                                                        const std::string& uuid) = 0;
    // New log text for the log window (dropped when there is none).
    virtual void updateLogWindowWith(const std::string& text) = 0;
    // A volume's details for the open volume pop-over.
    virtual void updateVolumeDetailsWith(const QvPlistValue& details) = 0;
    // True while the job page shows a job that runs.
    virtual bool displayingOnGoingJob() = 0;
    virtual void removeFromFileSystemStackWithPath(const std::string& path) = 0;
    // True when the new-job page's destination stack holds the path.
    virtual bool isPathInDestinationStackWithPath(const std::string& path) = 0;
    [[nodiscard]] virtual QvError showUpdateWindowWith(ZEL_UpdateMonitor* monitor) = 0;
    [[nodiscard]] virtual QvError startCheckingForUpdatesWith(UpdateCenter* center) = 0;
    [[nodiscard]] virtual QvError showSplashWindow() = 0;
    // The sources' size and file count (dictionary form) for the new-job page.
    virtual void updateSourceStackDetailsWith(const QvPlistValue& details, QvError* error) = 0;

    // Flags the back end reads from any thread; the windows that own them set them.
    bool isArchiveWindowOpen() const { return fIsArchiveWindowOpen.load(); }
    void setArchiveWindowOpen(bool open) { fIsArchiveWindowOpen.store(open); }
    bool isAnFSPopoverShowing() const { return fIsAnFSPopoverShowing.load(); }
    void setAnFSPopoverShowing(bool showing) { fIsAnFSPopoverShowing.store(showing); }

private:
    std::atomic<bool> fIsArchiveWindowOpen{false};
    std::atomic<bool> fIsAnFSPopoverShowing{false};
};
