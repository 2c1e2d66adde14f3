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

#include <QKeyEvent>

#include <algorithm>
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

std::vector<int> JobList::waitingRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < numberOfRows(); ++row) {
        const JobCell* cell = cellForRow(row);
        if (cell == nullptr || !cell->jobUUID())
            continue;
        const OpenConflictQuestion* question = OpenConflictQuestions::find(QString::fromStdString(*cell->jobUUID()));
        if (question != nullptr && question->fPopover && question->fPopover->isShown())
            rows.push_back(row);
    }
    return rows;
}

bool JobList::goToConflictQuestion(const QString& uuid)
{
    const OpenConflictQuestion* question = OpenConflictQuestions::find(uuid);
    QvPopover* popover = question != nullptr ? question->fPopover.data() : nullptr;
    if (popover == nullptr || !popover->isShown())
        return false;
    // A question out of sight with its row comes back with the row, scrolled into view; the ring is
    // on the row when the keyboard comes back.
    if (const int row = indexOfKey(uuid); row >= 0)
        moveKeyboardRow(row);
    popover->followAnchor();
    if (popover->isOutOfSight())
        return false;
    popover->takeKeyboardNow(this);
    return true;
}

void JobList::tabFromQuestion(const QString& uuid, bool next)
{
    const int row = indexOfKey(uuid);
    std::vector<int> rows = waitingRows();
    if (!next)
        std::reverse(rows.begin(), rows.end());
    for (const int candidate : rows)
        if (row >= 0 && (next ? candidate > row : candidate < row) && goToConflictQuestion(rowKey(candidate)))
            return;
    // Past the last question the keyboard leaves the list; before the first it is back on the list.
    const OpenConflictQuestion* question = OpenConflictQuestions::find(uuid);
    if (question != nullptr && question->fPopover)
        question->fPopover->giveKeyboardBackNow();
    setFocus(Qt::TabFocusReason);
    if (next)
        QvTableView::focusNextPrevChild(true);
}

void JobList::arrowFromQuestion(const QString& uuid, int step)
{
    const OpenConflictQuestion* question = OpenConflictQuestions::find(uuid);
    if (question != nullptr && question->fPopover)
        question->fPopover->giveKeyboardBackNow();
    setFocus(Qt::TabFocusReason);
    if (const int row = indexOfKey(uuid); row >= 0)
        moveKeyboardRow(row + step);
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
    if (next && hasFocus())
        for (const int row : waitingRows())
            if (row >= keyboardRow() && goToConflictQuestion(rowKey(row)))
                return true;
    return QvTableView::focusNextPrevChild(next);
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
