// The job list's context menu and its three actions: remove a finished job, cancel an active one,
// show a job's offload details. The menu captures the clicked job's UUID when it is built: the list
// reloads every second while the menu and the cancel question are open, and a job started
// meanwhile moves every row down, so an action looking its job up by row could hit another job.

#include "ui/sidebar/JobList.h"

#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/Interface.h"
#include "shell/core/InterfaceRequests.h"
#include "shell/core/ShellState.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/OffloadDetailsVC.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/QvLocalised.h"
#include "ui/toolkit/UiErrors.h"

#include <QMenu>

#include <memory>

namespace {

constexpr QvAlertType kQvAlertTypePermissionCancelJob = 206;

} // namespace

QMenu* JobList::menuFor(const QPoint& /*point*/, int row)
{
    InterfaceRequests* bridge = requests();
    if (bridge == nullptr || bridge->getNumberOfJobs() == 0)
        return nullptr;
    fSelectedRowIndex = row;
    if (row < 0) {
        DLog("Error catching row for menu event, error: ", kQvIndexOutOfRange);
        return nullptr;
    }
    JobCell* cell = cellForRow(row);
    if (cell == nullptr || !cell->jobUUID())
        return nullptr;
    const bool removable = cell->canBeRemovedFromJobList();
    QvError error = kQvNoError;
    const bool active = bridge->isJobActive(*cell->jobUUID(), &error);
    if (error != kQvNoError)
        return nullptr;
    // What was built is shown, also after an error.
    QMenu* menu = createContextMenu(QString::fromStdString(*cell->jobUUID()), removable, active, &error);
    if (error != kQvNoError)
        DLog("createContextMenu ended in ", error);
    return menu;
}

QMenu* JobList::createContextMenu(const QString& uuid, bool removable, bool active, QvError* error)
{
    auto menu = std::make_unique<QMenu>(this);
    QvErrorSet(error, kQvNoError);
    struct Item
    {
        bool offered;
        const char* key;
        void (JobList::*action)(const QString&);
    };
    // A job that waits for an answer offers its question first.
    const bool waiting = OpenConflictQuestions::find(uuid) != nullptr;
    const Item items[] = {
        {waiting, "kShowNamingConflict", &JobList::showConflictQuestion},
        {removable, "kRemove", &JobList::removeClickedRow},
        {active, "kCancelJob", &JobList::cancelClickedRow},
        {true, "kShowOffloadDetails", &JobList::showOffloadDetails},
    };
    for (const Item& item : items) {
        if (!item.offered)
            continue;
        QString title;
        if (const QvError code = QvLocalised(item.key, &title); code != kQvNoError) {
            QvErrorSet(error, code);
            break;
        }
        QAction* action = menu->addAction(title);
        action->setObjectName(QLatin1String(item.key));
        const auto handler = item.action;
        QObject::connect(action, &QAction::triggered, this, [this, handler, uuid] { (this->*handler)(uuid); });
    }
    if (menu->actions().isEmpty() && (error == nullptr || *error == kQvNoError))
        QvErrorSet(error, kQvFormMenuItem);
    return menu.release();
}

void JobList::showConflictQuestion(const QString& uuid)
{
    // Answered or cancelled meanwhile: nothing waits.
    (void)goToConflictQuestion(uuid);
}

void JobList::showOffloadDetails(const QString& uuid)
{
    QvError error = kQvNoError;
    JobCell* cell = cellForJob(uuid);
    if (cell == nullptr) {
        // The job left the list meanwhile.
        return;
    }
    // One details pop-over at a time, so the statics always describe the one on screen.
    if (fOffloadDetailsPopOver) {
        fOffloadDetailsPopOver->closePopover();
        fOffloadDetailsPopOver->deleteLater();
    }
    auto* details = new OffloadDetailsVC(cell);
    auto* popover = new QvPopover(this, QvPopover::Behavior::kSemitransient);
    popover->setObjectName(QStringLiteral("OffloadDetailsPopover"));
    fOffloadDetailsPopOver = popover;
    popover->setContentViewController(details);
    popover->setDelegate(this, this);
    popover->showRelativeTo(cell->rect(), cell, 2);
    if (!popover->isShown())
        error = kQvPopoverNotMade;
    if (error != kQvNoError)
        DLog("showOffloadDetails ended in", error);
}

void JobList::popoverDidClose(QvPopover* popover)
{
    QvError error = kQvNoError;
    if (popover == nullptr || popover != fOffloadDetailsPopOver.data())
        error = kQvNoPopover;
    else if (auto* details = dynamic_cast<OffloadDetailsVC*>(popover->contentViewController()))
        details->forgetJobCell();
    else
        error = kQvContentNotMade;
    if (error != kQvNoError)
        DLog("Error with popoverWillClose(_:), ", error);
}

void JobList::cancelClickedRow(const QString& uuid)
{
    QvError error = kQvNoError;
    AppDelegate* delegate = AppDelegate::shared();
    // Asked first; no, or no one to ask, cancels nothing.
    if (delegate == nullptr || !delegate->askPermission(kQvAlertTypePermissionCancelJob, &error, std::nullopt) ||
        error != kQvNoError)
        return;
    // The job the menu was built for, wherever its row is now; gone or ended meanwhile (the job
    // goes on while the question is up): the answer closes the question and nothing else. The pane
    // stays where the user is either way: the job's page tells of the cancel once the job has
    // stopped.
    JobCell* cell = cellForJob(uuid);
    InterfaceRequests* bridge = requests();
    if (cell == nullptr || bridge == nullptr || !bridge->isJobActive(uuid.toStdString(), &error) || error != kQvNoError)
        return;
    error = bridge->cancelJobWithUUID(uuid.toStdString());
    // A naming-conflict question the job waits on ends now, unanswered.
    if (error == kQvNoError)
        releaseWaitingConflict(uuid);
    if (error != kQvNoError)
        DLog("cancelClickedRow() ", error);
}

void JobList::removeClickedRow(const QString& uuid)
{
    // The job the menu was built for; gone meanwhile: nothing.
    JobCell* cell = cellForJob(uuid);
    if (cell == nullptr)
        return;
    cell->setWillDisappear(true);
    QvError error = checkIfWeAreDisplaying(cell);
    if (error == kQvNoError) {
        // Refused (an active job, 2902): the delegate shows alert 13, and the row and the job's
        // notifications stay, since the job stays.
        AppDelegate* delegate = AppDelegate::shared();
        error = delegate != nullptr ? delegate->deleteJob(uuid.toStdString()) : kQvInterfaceNoDelegate;
    }
    if (error != kQvNoError) {
        if (QPointer<JobCell> kept = cellForJob(uuid))
            kept->setWillDisappear(false);
        DLog("removeClickedRow ended in", error);
        return;
    }
    const int row = indexOfKey(uuid);
    if (row >= 0)
        (void)removeCell(row, uuid); // a cell not found is gone already
}

QvError JobList::checkIfWeAreDisplaying(const JobCell* cell)
{
    if (cell == nullptr || !cell->jobUUID())
        return kQvNoJobUUID;
    const QvShellState& state = QvShellStateShared();
    if (!state.fJobUUID.empty() && state.fDisplayOnGoingJob.get() && state.fJobUUID == *cell->jobUUID())
        if (AppDelegate* delegate = AppDelegate::shared())
            delegate->openPage(MainPanePages::kNewJobPage, std::nullopt);
    return kQvNoError;
}
