#include "shell/ModalRun.h"

#include "platform/MainThreadDispatcher.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>

#include <utility>
#include <vector>

namespace {

std::atomic<bool> gSuppressed{false};

// Main thread only.
int gOpenDialogs = 0;
std::vector<std::function<void()>> gAfterDialogs;

void RunWaitingActions()
{
    std::vector<std::function<void()>> actions = std::exchange(gAfterDialogs, {});
    for (std::function<void()>& action : actions)
        action();
}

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
        ++gOpenDialogs;
        answer.fResult = QvPresentDialog(request);
        answer.fShown = true;
        if (--gOpenDialogs == 0 && !gAfterDialogs.empty())
            // Outside the presenter's stack, so the waiting action never runs inside a dialog's loop.
            QTimer::singleShot(0, [] {
                if (gOpenDialogs == 0)
                    RunWaitingActions();
            });
    };
    if (!SafeSyncDispatchOnMain(show))
        LogUnshown(request);
    return answer;
}

int QvOpenModalDialogCount()
{
    return gOpenDialogs;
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

void QvAfterModalDialogs(std::function<void()> action)
{
    if (!action)
        return;
    if (gOpenDialogs == 0) {
        action();
        return;
    }
    gAfterDialogs.push_back(std::move(action));
}
