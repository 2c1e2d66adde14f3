// The manual update check the menu starts.

#include "ui/sidebar/QvCheckForUpdatesController.h"

#include "shell/AppDelegate.h"
#include "shell/ModalRun.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/UpdateCenter.h"

namespace {

constexpr QvAlertType kQvAlertTypeCheckForUpdatesFailed = 35;
constexpr QvAlertType kQvAlertTypeNoUpdatesOrUpgrades = 102;

} // namespace

QvCheckForUpdatesController::QvCheckForUpdatesController(QvError* error)
{
    // sharedOnMainThread gives no delegate off the main thread; the window handed on is then null
    // as well, and so is the update monitor below.
    fAppDelegate = AppDelegate::sharedOnMainThread();
    QWidget* mainWindow = fAppDelegate != nullptr ? fAppDelegate->mainWindow() : nullptr;
    initWithWindowPtr(mainWindow, error);
}

ZEL_UpdateMonitor* QvCheckForUpdatesController::updateMonitorPtr() const
{
    return fAppDelegate != nullptr ? fAppDelegate->updateCenter() : nullptr;
}

void QvCheckForUpdatesController::showUpdateAvailableWindow()
{
    if (fAppDelegate == nullptr)
        return;
    // A failure to show the update window is only logged; the user sees nothing more.
    if (const QvError error = fAppDelegate->showUpdateWindowWith(fAppDelegate->updateCenter()); error != kQvNoError)
        DLog("Could not show update available window, ", error);
}

QvAlertType QvCheckForUpdatesController::alertTypeForKind(UpdateAlertPanelNumber kind)
{
    // Only these five kinds lead to a dialog; kind 1 means the check ran and found nothing.
    switch (kind) {
    case kUpdateAlertNothingFound:
        return kQvAlertTypeNoUpdatesOrUpgrades;
    // Each is a check that failed; the user asked for it and is told.
    case kUpdateAlertNoInformation:
    case kUpdateAlertNotConnected:
    case kUpdateAlertServerNotFound:
    case kUpdateAlertBrokeOff:
        return kQvAlertTypeCheckForUpdatesFailed;
    default:
        // Any other kind maps to -1, and runAlertPanel then returns without showing anything.
        return -1;
    }
}

void QvCheckForUpdatesController::runAlertPanel(UpdateAlertPanelNumber kind, const std::optional<QString>&)
{
    // The monitor's message is ignored: each dialog is chosen by its kind alone.
    const QvAlertType type = alertTypeForKind(kind);
    if (type < 0)
        return;
    // The delegate's alert is preferred; without a delegate, the same dialog is run modally here,
    // with no text and no error.
    if (AppDelegate* delegate = AppDelegate::shared()) {
        delegate->alert(type, std::nullopt, kQvNoError);
        return;
    }
    QvRunModal(QvDialogRequest{type, std::nullopt, kQvNoError});
}
