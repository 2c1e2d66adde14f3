// The job list's side of a naming conflict. A job's thread looks for its job's row among the visible
// rows (inside hops to the main thread, never touching a widget itself) and, once the row is in
// view, asks there; while the row is out of view it looks again every 0.25 s, without a time limit,
// so a job whose row the user has scrolled away waits until the row is back. A job cancelled while
// it waits, and every waiting job when the program quits, gets no answer (2165). The question never
// takes the keyboard by itself: the user goes to it from the list (Tab, Return, the row's menu).

#include "ui/sidebar/JobList.h"

#include "platform/MainThreadDispatcher.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/InterfaceRequests.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/ReturnKey.h"
#include "ui/toolkit/UiErrors.h"

#include <QFocusEvent>
#include <QKeyEvent>

#include <chrono>
#include <thread>

namespace {

constexpr int kRowRetries = 10;

} // namespace

JobCell* JobList::pinnedCell(const QString& uuid) const
{
    return OpenConflictQuestions::pinnedCell(uuid);
}

bool JobList::releaseWaitingConflict(const QString& uuid)
{
    return OpenConflictQuestions::release(uuid, kQvNoAnswer);
}

void JobList::releaseAllWaitingConflicts()
{
    for (const QString& uuid : OpenConflictQuestions::jobs())
        OpenConflictQuestions::release(uuid, kQvNoAnswer);
}

QString JobList::waitingQuestionJob() const
{
    auto waitsAt = [this](int row) {
        const JobCell* cell = cellForRow(row);
        if (cell == nullptr || !cell->jobUUID())
            return QString();
        const QString uuid = QString::fromStdString(*cell->jobUUID());
        const OpenConflictQuestion* question = OpenConflictQuestions::find(uuid);
        return question != nullptr && question->fPopover && question->fPopover->isShown() ? uuid : QString();
    };
    if (const QString atKeyRow = waitsAt(keyboardRow()); !atKeyRow.isEmpty())
        return atKeyRow;
    for (int row = 0; row < numberOfRows(); ++row)
        if (const QString uuid = waitsAt(row); !uuid.isEmpty())
            return uuid;
    return {};
}

bool JobList::goToConflictQuestion(const QString& uuid)
{
    const OpenConflictQuestion* question = OpenConflictQuestions::find(uuid);
    QvPopover* popover = question != nullptr ? question->fPopover.data() : nullptr;
    if (popover == nullptr || !popover->isShown())
        return false;
    // A question out of sight with its row comes back with the row, scrolled into view.
    if (const int row = popover->isOutOfSight() ? indexOfKey(uuid) : visibleRowOf(uuid); row >= 0)
        moveKeyboardRow(row);
    popover->followAnchor();
    if (popover->isOutOfSight())
        return false;
    popover->takeKeyboardNow(this);
    return true;
}

void JobList::keyPressEvent(QKeyEvent* event)
{
    if (QvIsReturnKey(*event)) {
        const JobCell* cell = cellForRow(keyboardRow());
        if (cell != nullptr && cell->jobUUID() && goToConflictQuestion(QString::fromStdString(*cell->jobUUID()))) {
            event->accept();
            return;
        }
    }
    QvTableView::keyPressEvent(event);
}

bool JobList::focusNextPrevChild(bool next)
{
    if (next && fEnteredByTab && hasFocus()) {
        fEnteredByTab = false;
        if (const QString uuid = waitingQuestionJob(); !uuid.isEmpty() && goToConflictQuestion(uuid))
            return true;
    }
    return QvTableView::focusNextPrevChild(next);
}

void JobList::focusInEvent(QFocusEvent* event)
{
    QvTableView::focusInEvent(event);
    fEnteredByTab = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
}

QvPlistValue JobList::warnDuplicateFiles(const QString& jobUUID, const QvPlistValue& conflicts, QvError* error)
{
    const QPointer<JobList> list(this);
    for (;;) {
        enum class Pass
        {
            kFound,
            kNotVisible,
            kNoCell,
            kEnded,
        };
        Pass pass = Pass::kEnded;
        QPointer<JobCell> found;
        const bool ran = SafeSyncDispatchOnMain([&] {
            AppDelegate* delegate = AppDelegate::shared();
            if (!list || (delegate != nullptr && delegate->isQuitting()))
                return;
            // A job cancelled (or ended) before its row came into view asks nothing: the back end
            // says so at once, the row at its next reload.
            if (JobCell* kept = list->cellForJob(jobUUID); kept != nullptr && kept->statusCode() == kQvStatusCancelled)
                return;
            if (InterfaceRequests* bridge = list->requests()) {
                QvError unknown = kQvNoError;
                const bool active = bridge->isJobActive(jobUUID.toStdString(), &unknown);
                if (unknown == kQvNoError && !active)
                    return;
            }
            ++list->fVisibleRowScans;
            const auto [first, end] = list->visibleRows();
            int retries = 0;
            for (int row = first; row < end;) {
                JobCell* cell = list->cellForRow(row);
                if (cell == nullptr) {
                    if (retries >= kRowRetries) {
                        pass = Pass::kNoCell;
                        return;
                    }
                    ++retries;
                    list->reloadRow(row);
                    continue;
                }
                if (cell->jobUUID() && QString::fromStdString(*cell->jobUUID()) == jobUUID) {
                    found = cell;
                    pass = Pass::kFound;
                    return;
                }
                ++row;
            }
            pass = Pass::kNotVisible;
        });
        if (!ran)
            pass = Pass::kEnded;
        switch (pass) {
        case Pass::kFound:
            return JobCell::showWarning(found, conflicts, error);
        case Pass::kNoCell:
            DLog("Could not find job with ", jobUUID.toStdString());
            QvErrorSet(error, kQvNoJobRow);
            return {};
        case Pass::kEnded:
            DLog("Could not find job with ", jobUUID.toStdString());
            QvErrorSet(error, kQvNoAnswer);
            return {};
        case Pass::kNotVisible:
            // Out of view: look again after a pause, so the waiting thread neither spins a core nor
            // floods the main thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(kRowScanPauseMilliseconds));
            break;
        }
    }
}
