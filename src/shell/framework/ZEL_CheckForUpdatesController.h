#pragma once
// The update library's manual check: a progress sheet on a parent window while the monitor fetches
// the update list, then the outcome handed to the subclass's hooks (the update window when
// something was found, else the alert kind). The controller is the monitor's client from the start
// of the check until its sheet closes, so the update center hears nothing of a manual check. It
// lives as long as its sheet, which the parent window owns. Main thread only.

// The monitor's headers are more than moc can parse, and it needs nothing of them.
#ifndef Q_MOC_RUN
#include "shell/UpdateAlertPanelNumber.h"
#include "shell/core/ZEL_UpdateMonitor.h"
#endif
#include "foundation/QvError.h"
#include "shell/ShellErrors.h"
#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QWidget;

class ZEL_CheckForUpdatesController : public QObject, public ZEL_UpdateMonitorClient
{
    Q_OBJECT
public:
    ZEL_CheckForUpdatesController();
    ~ZEL_CheckForUpdatesController() override;

    // ---- Hooks (empty here) ----
    virtual ZEL_UpdateMonitor* updateMonitorPtr() const { return nullptr; }
    virtual void runAlertPanel(UpdateAlertPanelNumber, const std::optional<QString>&) {}
    virtual void showUpdateAvailableWindow() {}

    // Shows the sheet on the parent's window and starts the check. False (and nothing shown) without
    // a parent window or a monitor.
    bool initWithWindowPtr(QWidget* parentWindow);

    // The sheet's Cancel.
    void cancelButtonClicked();
    // The sheet's done action.
    void checkForUpdatesDone();
    // No longer the monitor's client; the sheet closes (and this controller with it).
    virtual void closeWindow();

    void downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error, uint32_t percentDone) override;

    ZEL_WaitForProcessCompletionWindowController* progressSheet() const
    {
        return fWaitForProcessCompletionWindowControllerPtr.data();
    }

protected:
    bool fOperationCancelled = false;
    QPointer<ZEL_WaitForProcessCompletionWindowController> fWaitForProcessCompletionWindowControllerPtr;

private:
    ZEL_UpdateMonitor* fRegisteredMonitor = nullptr;
};

class QvCheckForUpdatesControllerWrapper : public ZEL_CheckForUpdatesController
{
    Q_OBJECT
public:
    QvCheckForUpdatesControllerWrapper() = default;

    // The base's start; 2152 when it gives nothing (no parent window, no monitor).
    bool initWithWindowPtr(QWidget* parentWindow, QvError* error);
    // The base's, then the sheet is dropped.
    void closeWindow() override;
};
