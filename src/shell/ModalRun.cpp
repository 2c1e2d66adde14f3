// Running a dialog modally from any thread, and suppressing or closing dialogs.

#include "shell/ModalRun.h"

#include "platform/MainThreadDispatcher.h"
#include "shell/core/ModalLoops.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> gSuppressed{false};

// A dialog of another thread waiting for the modal loops on the main thread to end.
class DialogTurn : public std::enable_shared_from_this<DialogTurn>
{
public:
    // Main thread: the turn is woken once the last modal loop has ended (asked once per wait).
    void wakeAfterModalLoops()
    {
        {
            std::lock_guard lock(fMutex);
            fWoken = false;
            if (fAsked)
                return;
            fAsked = true;
        }
        QvAfterModalLoops([turn = shared_from_this()] {
            std::lock_guard lock(turn->fMutex);
            turn->fAsked = false;
            turn->fWoken = true;
            turn->fWake.notify_all();
        });
    }
    // The waiting thread: until woken, or a short while (a loop the main thread does not run
    // through Qt wakes no one; quitting ends the wait at the next look).
    void waitForWake()
    {
        std::unique_lock lock(fMutex);
        fWake.wait_for(lock, std::chrono::milliseconds(250), [this] { return fWoken; });
    }

private:
    std::mutex fMutex;
    std::condition_variable fWake;
    bool fWoken = false;
    bool fAsked = false;
};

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
    const bool fromElsewhere = !IsMainThread();
    const auto turn = std::make_shared<DialogTurn>();
    for (;;) {
        bool busy = false;
        const auto show = [&] {
            if (gSuppressed.load()) {
                LogUnshown(request);
                return;
            }
            // A dialog from another thread waits until no modal loop runs: opened over another
            // dialog, it would keep that one unanswerable under it until it closes itself.
            if (fromElsewhere && QvOpenModalLoopCount() > 0) {
                busy = true;
                turn->wakeAfterModalLoops();
                return;
            }
            const QvModalLoopScope loop;
            answer.fResult = QvPresentDialog(request);
            answer.fShown = true;
        };
        if (!SafeSyncDispatchOnMain(show)) {
            LogUnshown(request);
            return answer;
        }
        if (!busy)
            return answer;
        turn->waitForWake();
    }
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
