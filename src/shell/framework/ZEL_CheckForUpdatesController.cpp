// The update library's manual check: a progress sheet while the update list is fetched.

#include "shell/framework/ZEL_CheckForUpdatesController.h"

#include "foundation/QvString.h"
#include "shell/core/NotificationCenter.h"
#include "shell/framework/ZEL_WaitForProcessCompletionWindowController.h"

#include <QWidget>

ZEL_CheckForUpdatesController::ZEL_CheckForUpdatesController() = default;

ZEL_CheckForUpdatesController::~ZEL_CheckForUpdatesController()
{
    // Gone with its window: the monitor must not report to it any more.
    if (fRegisteredMonitor != nullptr)
        fRegisteredMonitor->removeDownloadCompletionTarget(this);
}

// Returns false without a parent window or an update monitor; otherwise it shows the sheet first
// and only then registers with the monitor and starts the check, so the sheet exists before the
// first progress report.
bool ZEL_CheckForUpdatesController::initWithWindowPtr(QWidget* parentWindow)
{
    ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    if (parentWindow == nullptr || monitor == nullptr)
        return false;
    // The sheet is made as a child of the parent's top-level window.
    auto* sheet = new ZEL_WaitForProcessCompletionWindowController(parentWindow->window());
    sheet->setObjectName(QStringLiteral("WaitForProcessCompletionWindow"));
    fWaitForProcessCompletionWindowControllerPtr = sheet;
    // The controller lives as long as its sheet.
    setParent(sheet);
    sheet->setPrompt(ZEL_LocalizedUpdateText("Check For Updates Prompt"));
    // The prefix and the message are joined with no separator between them.
    sheet->setStatusText(ZEL_LocalizedUpdateText("Status") + ZEL_LocalizedUpdateText("kUM_ConnectingMessage"), 0,
                         false);
    sheet->setButtonTitle(QString::fromStdString(QvStringGetLocalizeNSString("Cancel")));
    sheet->setCancelButtonAction([this] { cancelButtonClicked(); });
    sheet->setDoneStatusAction([this] { checkForUpdatesDone(); });
    sheet->displaySheetWithWindow(parentWindow);

    // Earlier results are dropped so that checkForUpdatesDone judges only this check.
    monitor->releaseAllDictionaries();
    monitor->setDownloadCompletionTarget(this);
    fRegisteredMonitor = monitor;
    monitor->checkForUpdates();
    return true;
}

// Without an error, the sheet's status follows the state: the done text, downloading, retrying, or
// connecting for any other state. A cancel closes the sheet quietly; any other error clears the
// results, closes the sheet and shows the alert chosen for that operation and error.
void ZEL_CheckForUpdatesController::downloadCompleteWithOperation(int32_t operation, int32_t state, int32_t error,
                                                                  uint32_t)
{
    ZEL_WaitForProcessCompletionWindowController* sheet = fWaitForProcessCompletionWindowControllerPtr.data();
    if (error == kUpdateErrorNone) {
        // The sheet may already be gone; the progress then has nowhere to show.
        if (sheet == nullptr)
            return;
        if (state == kUpdateStateDone) {
            sheet->setStatusText(sheet->doneString(), 0, true);
            return;
        }
        const QString message = state == kUpdateStateReceiving
                                    ? ZEL_LocalizedUpdateText("kUM_DownloadingUpdateInformationMessage")
                                : state == kUpdateStateRetrying ? ZEL_LocalizedUpdateText("kUM_RetryingMessage")
                                                                : ZEL_LocalizedUpdateText("kUM_ConnectingMessage");
        sheet->setStatusText(ZEL_LocalizedUpdateText("Status") + message, 0, true);
        return;
    }
    if (error == kUpdateErrorCancelled) {
        closeWindow();
        return;
    }
    // Clearing the results keeps a failed check from leaving an update or upgrade marked
    // available.
    if (ZEL_UpdateMonitor* monitor = updateMonitorPtr())
        monitor->releaseAllDictionaries();
    closeWindow();
    // What went wrong is the kind's alone: the monitor's message is never shown.
    runAlertPanel(UpdateAlertForError(operation, error), std::nullopt);
}

void ZEL_CheckForUpdatesController::cancelButtonClicked()
{
    // Set before cancelling so that checkForUpdatesDone skips the nothing-found alert.
    fOperationCancelled = true;
    if (ZEL_UpdateMonitor* monitor = updateMonitorPtr()) {
        monitor->releaseAllDictionaries();
        monitor->cancelOperation();
    }
}

void ZEL_CheckForUpdatesController::checkForUpdatesDone()
{
    closeWindow();
    const ZEL_UpdateMonitor* monitor = updateMonitorPtr();
    // An update or upgrade opens the update window, and the done notification is posted only when
    // neither is found.
    if (monitor != nullptr && (monitor->updateAvailable() || monitor->upgradeAvailable())) {
        showUpdateAvailableWindow();
        return;
    }
    QvNotificationCenter::defaultCenter().post(kCheckForUpdatesDone);
    if (!fOperationCancelled)
        runAlertPanel(kUpdateAlertNothingFound, std::nullopt);
}

void ZEL_CheckForUpdatesController::closeWindow()
{
    // fRegisteredMonitor is cleared after unregistering, so a second call or the destructor does
    // not unregister again.
    if (fRegisteredMonitor != nullptr) {
        fRegisteredMonitor->removeDownloadCompletionTarget(this);
        fRegisteredMonitor = nullptr;
    }
    if (ZEL_WaitForProcessCompletionWindowController* sheet = fWaitForProcessCompletionWindowControllerPtr.data())
        sheet->closeSheet();
}

bool QvCheckForUpdatesControllerWrapper::initWithWindowPtr(QWidget* parentWindow, QvError* error)
{
    const bool made = ZEL_CheckForUpdatesController::initWithWindowPtr(parentWindow);
    // A false result sets kQvUpdateCheckNotMade in error; success sets kQvNoError.
    QvErrorSet(error, made ? kQvNoError : kQvUpdateCheckNotMade);
    return made;
}

void QvCheckForUpdatesControllerWrapper::closeWindow()
{
    ZEL_CheckForUpdatesController::closeWindow();
    // The sheet goes once the event loop is back, and this controller with it.
    if (ZEL_WaitForProcessCompletionWindowController* sheet = fWaitForProcessCompletionWindowControllerPtr.data())
        sheet->deleteLater();
}
