#pragma once
// The manual update check the menu starts: the update library's check over the delegate's update
// center, with its progress sheet on the main window. Something found opens the update window; a
// check that found nothing shows notice 102, one that failed (the list could not be fetched or
// read, no network, no server, a transfer that broke off) alert 35. The monitor's message is never
// shown. Made through the registry under "QvCheckForUpdatesController".

#include "foundation/ShellServices.h"
#include "shell/framework/ZEL_CheckForUpdatesController.h"

class AppDelegate;

class QvCheckForUpdatesController : public QvCheckForUpdatesControllerWrapper
{
public:
    // Starts the check with its sheet on the main window; 2152 without a main window or an update
    // center (nothing is shown then, and the caller deletes the controller).
    explicit QvCheckForUpdatesController(QvError* error);

    ZEL_UpdateMonitor* updateMonitorPtr() const override;
    void showUpdateAvailableWindow() override;
    // Kinds 4, 6, 7 and 8 give alert 35, kind 1 notice 102, any other nothing. From any thread; the
    // caller waits until the user has dismissed the alert.
    void runAlertPanel(UpdateAlertPanelNumber kind, const std::optional<QString>& message) override;

    // The dialog of a kind, or -1 for none.
    static QvAlertType alertTypeForKind(UpdateAlertPanelNumber kind);

private:
    AppDelegate* fAppDelegate = nullptr; // the delegate, when made on the main thread
};
