// A dialog presenter for tests that records every dialog and answers from a script.

#include "support/qt/RecordingPresenter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QEventLoop>
#include <QThread>

#include <utility>

namespace mavrel::test {

RecordingPresenter::RecordingPresenter()
{
    // The presenter calls back into this object until the destructor puts the previous one back.
    fPrevious = QvDialogPresenterInstall([this](const QvDialogRequest& request) { return present(request); });
}

RecordingPresenter::~RecordingPresenter()
{
    QvDialogPresenterInstall(fPrevious);
}

int RecordingPresenter::present(const QvDialogRequest& request)
{
    // fOpen counts nested dialogs, so a dialog opened while another waits in its loop gets depth
    // 2.
    ++fOpen;
    PresentedDialog dialog;
    dialog.request = request;
    dialog.thread = std::this_thread::get_id();
    dialog.depth = fOpen;
    if (!fAnswers.empty()) {
        dialog.answer = fAnswers.front();
        fAnswers.pop_front();
    } else {
        dialog.answer = fFallback;
    }
    // An index is kept rather than a reference, because a nested dialog pushed during fWhileOpen
    // or exec may reallocate fDialogs.
    const size_t index = fDialogs.size();
    fDialogs.push_back(dialog);
    if (fRealDialogs) {
        QDialog modal;
        modal.setModal(true);
        // The outer dialog is restored afterwards, so currentDialog() returns to it when a nested
        // one ends.
        QDialog* outer = std::exchange(fCurrent, &modal);
        if (fWhileOpen)
            fWhileOpen(dialog);
        fDialogs[index].answer = modal.exec();
        fCurrent = outer;
        --fOpen;
        return fDialogs[index].answer;
    }
    if (fWhileOpen)
        fWhileOpen(dialog);
    if (index == 0 && fHoldFirst) {
        // Only the first dialog is held; the condition is copied so that reassigning fHoldFirst
        // during processEvents leaves the running one intact.
        const std::function<bool()> condition = fHoldFirst;
        QDeadlineTimer deadline(60000);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    --fOpen;
    return dialog.answer;
}

} // namespace mavrel::test
