// Running a dialog modally from any thread, and suppressing or closing dialogs.

#include "shell/ModalRun.h"

#include "platform/MainThreadDispatcher.h"
#include "shell/core/ModalLoops.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <vector>

namespace {

std::atomic<bool> gSuppressed{false};

void LogUnshown(const QvDialogRequest& request)
{
    QvLog("Dialog %d (code %d) was not shown: the program is quitting. %s", static_cast<int>(request.fType),
          static_cast<int>(request.fCode), request.fPrompt.value_or(std::string()).c_str());
}

} // namespace

void QvSetDialogsSuppressed(bool suppressed)
{
    gSuppressed = suppressed;
}

bool QvDialogsSuppressed()
{
    return gSuppressed.load();
}

QvModalAnswer QvRunModal(const QvDialogRequest& request)
{
    QvModalAnswer answer;
    const auto show = [&answer, &request] {
        if (gSuppressed.load()) {
            LogUnshown(request);
            return;
        }
        const QvModalLoopScope loop;
        answer.fResult = QvPresentDialog(request);
        answer.fShown = true;
    };
    if (!SafeSyncDispatchOnMain(show))
        LogUnshown(request);
    return answer;
}

void QvCloseOpenDialogs()
{
    std::vector<QPointer<QDialog>> open;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog != nullptr && dialog->isVisible() && dialog->isModal())
            open.emplace_back(dialog);
    for (const QPointer<QDialog>& dialog : open)
        if (dialog)
            dialog->done(0);
}
