// A job row asks its job's naming-conflict question. The job's thread runs this and waits here for
// the user; every touch of a widget is a synchronous hop onto the main thread, and the wait itself
// is on the wait object the page shares, so a row or pop-over destroyed while the job waits never
// leaves the thread reading freed memory. No lock is held across a hop or the wait.

#include "ui/sidebar/JobCell.h"

#include "platform/MainThreadDispatcher.h"
#include "shell/ShellDeclarations.h"
#include "shell/ShellRegistry.h"
#include "shell/core/ConflictAnswerWait.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/sidebar/WarningsVC.h"

#include <QLabel>

namespace {

// Closes and frees what the question showed and takes the row out of its warning state and the
// pin. Main thread; whatever is already gone is passed over.
void CloseQuestion(const QString& uuid, OpenConflictQuestion question)
{
    if (JobCell* cell = question.fJobCell.data()) {
        cell->leaveWarningState();
    }
    if (question.fWarningsVC)
        question.fWarningsVC->setViewCanClose(true);
    if (QvPopover* popover = question.fPopover.data()) {
        popover->closePopover();
        // Whichever view is not in the pop-over is freed below, the other with the pop-over.
        popover->deleteLater();
    }
    if (question.fWarningsVC && question.fWarningsVC->parent() == nullptr)
        question.fWarningsVC->deleteLater();
    if (question.fPage && question.fPage->parent() == nullptr)
        question.fPage->deleteLater();
    if (OpenConflictQuestions::pinnedCell(uuid) == question.fJobCell.data())
        OpenConflictQuestions::unpin(uuid);
}

} // namespace

QString JobCell::conflictJobIDText() const
{
    return fID != nullptr ? fID->text() : QString();
}

QvPlistValue JobCell::showWarning(QPointer<JobCell> cell, const QvPlistValue& question, QvError* error)
{
    QvError code = kQvNoError;
    QString uuid;
    std::shared_ptr<QvConflictAnswerWait> wait;
    // Asked beside the row; nothing is pinned or shown for a question without a packet.
    const bool ran = SafeSyncDispatchOnMain([&] {
        if (!question.isDictionary() || question.dictionary()->empty()) {
            code = kQvNoPacket;
            return;
        }
        if (!cell || !cell->fUUID) {
            code = kQvNoJobRow;
            return;
        }
        uuid = QString::fromStdString(*cell->fUUID);
        cell->fNamingConflictData = QvPlistValue();
        QvError missing = kQvNoError;
        auto* warnings = new WarningsVC;
        auto* page = dynamic_cast<NamingConflictVC*>(QvShellRegistry::shared().make(
            QString::fromLatin1(kNamingConflictVCIdentifier), nullptr, kQvContentNotMade, &missing));
        if (page == nullptr) {
            delete warnings;
            code = kQvContentNotMade;
            return;
        }
        auto* popover = new QvPopover(cell, QvPopover::Behavior::kApplicationDefined);
        popover->setObjectName(QStringLiteral("WarningsPopover"));
        // The question comes by itself, maybe while the user types elsewhere: it waits beside the
        // row until the user goes to it (JobListConflicts.cpp).
        popover->setTakesKeyboardWhenShown(false);
        // It scrolls with the row, and is out of sight while the row is.
        popover->setFollowsAnchor(true);
        warnings->attach(cell.data(), page, popover);
        page->setData(question);
        page->setHosts(cell.data(), warnings, popover);
        OpenConflictQuestion open{cell, warnings, page, popover, page->answerWait()};
        wait = open.fWait;
        OpenConflictQuestions::pin(uuid, open);
        // The warnings view comes first, in the room the row makes for it; its button brings up the
        // question. (Cosmetic: a bar that cannot be drawn leaves the question open and the job
        // waiting.)
        cell->enterWarningState();
        popover->setContentViewController(warnings);
        popover->setDelegate(warnings, warnings);
        cell->showConflictPopover(popover);
        if (!popover->isShown()) {
            CloseQuestion(uuid, open);
            code = kQvPopoverNotMade;
            return;
        }
        warnings->setViewCanClose(false);
    });
    if (!ran)
        code = kQvNoAnswer;
    if (code != kQvNoError || !wait) {
        DLog("setWarningPopover() error ", code);
        QvErrorSet(error, code);
        return {};
    }

    // No time-out: the answer, a cancel of the job or the program's end settles it.
    QvError waited = kQvNoError;
    QvPlistValue answer = wait->wait(&waited);

    SafeSyncDispatchOnMain([&] {
        if (OpenConflictQuestion* open = OpenConflictQuestions::find(uuid); open != nullptr && open->fWait == wait)
            CloseQuestion(uuid, *open);
        if (cell && waited == kQvNoError)
            cell->fNamingConflictData = answer;
    });
    if (waited != kQvNoError || answer.isNone()) {
        const QvError unanswered = waited != kQvNoError ? waited : kQvNoAnswer;
        DLog("setWarningPopover() error ", unanswered);
        QvErrorSet(error, unanswered);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return answer;
}
