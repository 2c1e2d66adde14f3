// The sidebar's job list: one reused row per job, refreshed once a second.

#include "ui/sidebar/JobList.h"

#include "foundation/QvDateTime.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "ui/sidebar/JobBusyBar.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/OffloadDetailsVC.h"
#include "ui/sidebar/OpenConflictQuestions.h"
#include "ui/toolkit/forms/FormAlert.h"

#include <QSet>

#include <utility>

namespace {

// The kind of alert tableViewDidClickRow raises, with no further text, when the clicked row's job
// cannot be viewed yet.
constexpr QvAlertType kQvAlertTypeJobCannotBeViewed = 21;

// A function-local static holds the list that setup() registered; being a QPointer, it reads as
// null once that list is destroyed, so shared() never hands out a dangling list.
QPointer<JobList>& SharedList()
{
    static QPointer<JobList> list;
    return list;
}

} // namespace

// Mirrors of the first row, written by afterRowSetUp whenever row 0 is set up: whether its job
// info can be viewed and its job UUID (an empty string when it has none). Both start false and
// empty.
QvAtomic<bool> JobList::InterrogatedCell::fLoaded{false};
QvAtomic<std::string> JobList::InterrogatedCell::fUUIDString{std::string()};

// The clock starts as the system time and rows at their rest height. Both timers are only
// configured here: the busy timer is started by reloadData when a busy bar is in view.
JobList::JobList(QWidget* parent) : QvTableView(parent), fClock(QvDateTimeGetCurrentTime)
{
    setObjectName(QStringLiteral("fJobList"));
    setRowHeight(JobCell::kRestHeight);
    // The sidebar is blue: the accent ring would not show on it.
    setFocusMarkColour(Qt::white);
    fPollTimer.setInterval(kPollIntervalMilliseconds);
    QObject::connect(&fPollTimer, &QTimer::timeout, this, [this] { pollFirstJob(); });
    fBusyTimer.setInterval(JobBusyBar::kFrameMilliseconds);
    QObject::connect(&fBusyTimer, &QTimer::timeout, this, [this] { animateBusyBars(); });
}

JobList::~JobList()
{
    // Questions still open on this list's rows end unanswered: nobody could answer them any more.
    releaseAllWaitingConflicts();
}

// Null before setup() has run or after the registered list is gone.
JobList* JobList::shared()
{
    return SharedList().data();
}

InterfaceRequests* JobList::requests() const
{
    return AppDelegate::requestsFor(fRequests);
}

// An empty function puts the system clock back, so fClock is never empty. Every living row gets
// the new clock, so their elapsed times agree; rows made later get it in cellFor.
void JobList::setClock(std::function<double()> clock)
{
    fClock = clock ? std::move(clock) : std::function<double()>(QvDateTimeGetCurrentTime);
    for (const QPointer<JobCell>& cell : std::as_const(fCells))
        if (cell)
            cell->setClock(fClock);
}

// ---- Set-up ----

QvError JobList::setup()
{
    // The list listens to no internal notice.
    QvError error = setUpdateTimer();
    setQvTableDelegate(this, this);
    QvShellLinks::jobList().set(this, this);
    // Registered last, so shared() finds the list even when the timer failed to start and setup()
    // returns that code.
    SharedList() = this;
    return error;
}

QvError JobList::setUpdateTimer()
{
    // An active timer means this ran before: returning here keeps a second connect from doubling
    // the reloads per tick.
    if (fUpdateTimer.isActive())
        return kQvNoError;
    fUpdateTimer.setInterval(kUpdateIntervalMilliseconds);
    QObject::connect(&fUpdateTimer, &QTimer::timeout, this, [this] {
        // Each tick allows one pushed refresh again (see updateListings) before the full reload.
        fCanUpdate.set(true);
        reloadData();
    });
    fUpdateTimer.start();
    return fUpdateTimer.isActive() ? kQvNoError : kQvCannotBeHandled;
}

// ---- Rows ----

JobCell* JobList::cellFor(const QString& uuid)
{
    // A row pinned by an open question serves its job, so the question stays beside the same
    // widget; otherwise a kept row is reused and a new one is made only for a job not seen before.
    if (JobCell* pinned = pinnedCell(uuid))
        return pinned;
    if (JobCell* kept = fCells.value(uuid).data())
        return kept;
    auto* cell = new JobCell(this, contentView());
    cell->setClock(fClock);
    fCells.insert(uuid, cell);
    return cell;
}

void JobList::reloadData()
{
    InterfaceRequests* bridge = requests();
    // With no back end the rows are left exactly as they are.
    if (bridge == nullptr)
        return;
    const uint32_t count = bridge->getNumberOfJobs();
    std::vector<QvTableRow> rows;
    std::vector<std::pair<JobCell*, QvError>> setUps;
    rows.reserve(count);
    setUps.reserve(count);
    QSet<QString> shown;
    for (uint32_t index = 0; index < count; ++index) {
        QvError error = kQvNoError;
        QvPlistValue packet = bridge->getMinimalJobDataForJobAt(index, &error);
        // A job that left between the count and this fetch (2049) is left out until the next tick.
        std::optional<std::string> uuid;
        if (error == kQvNoError)
            uuid = GetStringData(packet, "kUUIDFrameType", "kUUIDKey", &error);
        // A job without a UUID, or with an empty one, gets no row this tick.
        if (!uuid || uuid->empty()) {
            DLog("Error loading view for job cell ", error);
            continue;
        }
        const QString key = QString::fromStdString(*uuid);
        // A UUID met twice in one pass keeps only its first row, so one widget is never placed in
        // two rows.
        if (shown.contains(key))
            continue;
        JobCell* cell = cellFor(key);
        cell->setData(std::move(packet));
        // A failed setup is only logged: the row stays in the list with what it had set before.
        const QvError setUpError = cell->setup();
        if (setUpError != kQvNoError)
            DLog("Error setting up job cell ", setUpError);
        // A job cancelled from anywhere while its question is open gets no answer.
        if (cell->statusCode() == kQvStatusCancelled && pinnedCell(key) == cell)
            releaseWaitingConflict(key);
        rows.push_back(QvTableRow{key, cell});
        setUps.emplace_back(cell, setUpError);
        shown.insert(key);
    }

    // The table is rebuilt only when the row widgets differ from those shown, in count or order;
    // for example, the same three jobs in the same order leave the table untouched.
    bool sameRows = static_cast<int>(rows.size()) == numberOfRows();
    for (size_t index = 0; sameRows && index < rows.size(); ++index)
        sameRows = rowView(static_cast<int>(index)) == rows[index].view;
    if (!sameRows) {
        // Walks backwards so taking or removing a row never shifts the indices still to be
        // visited.
        for (int index = numberOfRows() - 1; index >= 0; --index) {
            const QString key = rowKey(index);
            // A pinned row not shown this time stays alive for its question; a row whose job is now
            // served by its pinned cell goes.
            if (!shown.contains(key) && pinnedCell(key) != nullptr)
                takeRow(index);
            else if (shown.contains(key) && rowView(index) != cellFor(key))
                removeRow(index);
        }
        setRows(std::move(rows));
    }
    // Widgets of jobs that left the list went with their rows (unless pinned).
    for (auto entry = fCells.begin(); entry != fCells.end();) {
        // Drops entries whose widget is gone, or whose job left the list and has no pinned
        // question; a widget still placed in a row is not deleted, and deletion is deferred so a
        // widget in the middle of handling an event outlives it.
        if (entry.value().isNull() || (!shown.contains(entry.key()) && pinnedCell(entry.key()) == nullptr)) {
            if (JobCell* gone = entry.value().data(); gone != nullptr && indexOfKey(entry.key()) < 0)
                gone->deleteLater();
            entry = fCells.erase(entry);
        } else {
            ++entry;
        }
    }

    // The hovered row is found again by UUID, since rows may have moved; it becomes -1 when the
    // hovered job left the list.
    fHoverIndex.set(fHoverUUID.isEmpty() ? -1 : indexOfKey(fHoverUUID));
    applyRowHeights();
    // Only rows whose setup succeeded get the after-steps, each at its index after setRows.
    for (const auto& [cell, setUpError] : setUps)
        if (setUpError == kQvNoError)
            afterRowSetUp(cell, indexOfKey(QString::fromStdString(cell->jobUUID().value_or(std::string()))));
    // The busy timer starts only when a visible row shows a busy bar; animateBusyBars stops it
    // when none does.
    if (!fBusyTimer.isActive() && busyBarInView())
        fBusyTimer.start();
}

bool JobList::busyBarInView() const
{
    // visibleRows is half-open: first is shown, end is not.
    const auto [first, end] = visibleRows();
    for (int row = first; row < end; ++row)
        if (JobCell* cell = cellForRow(row); cell != nullptr && cell->showsBusyBar())
            return true;
    return false;
}

void JobList::animateBusyBars()
{
    bool any = false;
    const auto [first, end] = visibleRows();
    for (int row = first; row < end; ++row) {
        JobCell* cell = cellForRow(row);
        if (cell == nullptr || !cell->showsBusyBar())
            continue;
        cell->advanceBusyBar();
        any = true;
    }
    // Once no visible row has a busy bar, the animation stops until the next reload finds one.
    if (!any)
        fBusyTimer.stop();
}

// Refreshes one row by its job index, trusting that row indices match the back end's job order.
void JobList::reloadRow(int row)
{
    InterfaceRequests* bridge = requests();
    if (bridge == nullptr || row < 0)
        return;
    QvError error = kQvNoError;
    QvPlistValue packet = bridge->getMinimalJobDataForJobAt(static_cast<uint32_t>(row), &error);
    std::optional<std::string> uuid;
    if (error == kQvNoError)
        uuid = GetStringData(packet, "kUUIDFrameType", "kUUIDKey", &error);
    if (!uuid) {
        DLog("Error loading view for job cell ", error);
        return;
    }
    const QString key = QString::fromStdString(*uuid);
    JobCell* cell = cellForRow(row);
    // When the row at that index is missing or belongs to another job, the order changed, so the
    // whole list is rebuilt instead.
    if (cell == nullptr || rowKey(row) != key) {
        // Another job holds that index now: every row moves.
        reloadData();
        return;
    }
    cell->setData(std::move(packet));
    const QvError setUpError = cell->setup();
    // A row whose setup failed skips the selection, hover and pop-over steps.
    if (setUpError != kQvNoError) {
        DLog("Error setting up job cell ", setUpError);
        return;
    }
    afterRowSetUp(cell, row);
}

void JobList::afterRowSetUp(JobCell* cell, int row)
{
    if (cell == nullptr || row < 0)
        return;
    const QvShellState& state = QvShellStateShared();
    // a. The job the main pane shows has the selected look, and only that job: resetSelection()
    // reloads the old row while the pane still shows its job, so the look follows the pane here.
    const bool shown = state.fDisplayOnGoingJob.get() && cell->jobUUID() && state.fJobUUID == *cell->jobUUID();
    if (shown) {
        if (!cell->isSelected())
            cell->setSelected(true, false);
        // Remembers the index of the row holding the selected look.
        fSelectedRowIndex = row;
    } else if (cell->isSelected()) {
        cell->setSelected(false, true);
    }
    // b. The open offload details follow their row.
    if (OffloadDetailsVC::isShowing(cell->jobUUID()) && fOffloadDetailsPopOver && fOffloadDetailsPopOver->isShown())
        fOffloadDetailsPopOver->showRelativeTo(cell->rect(), cell, 2);
    // The job's waiting question stays beside its own row as rows move.
    if (const OpenConflictQuestion* question =
            cell->jobUUID() ? OpenConflictQuestions::find(QString::fromStdString(*cell->jobUUID())) : nullptr;
        question != nullptr && question->fJobCell == cell && question->fPopover && question->fPopover->isShown())
        cell->showConflictPopover(question->fPopover);
    // c.
    cell->setHover(row == fHoverIndex.get());
    // d.
    if (row == 0) {
        // Recorded only for row 0, so these always describe the first job in the list.
        InterrogatedCell::fLoaded.set(cell->canViewJobInfo());
        InterrogatedCell::fUUIDString.set(cell->jobUUID().value_or(std::string()));
    }
}

// Null when the view at that row is not a JobCell.
JobCell* JobList::cellForRow(int row) const
{
    return dynamic_cast<JobCell*>(rowView(row));
}

JobCell* JobList::cellForJob(const QString& uuid) const
{
    return cellForRow(indexOfKey(uuid));
}

// Returns -1 for a job not in the list or scrolled out of view: with rows 3 to 7 visible, a job at
// row 8 gives -1.
int JobList::visibleRowOf(const QString& uuid) const
{
    const auto [first, last] = visibleRows();
    const int row = indexOfKey(uuid);
    return row >= first && row < last ? row : -1;
}

// ---- Heights and hover ----

int JobList::heightForRow(int row)
{
    bool hovered = false;
    // Hover is trusted only while the mouse is still over a job row; otherwise the hover is
    // cleared here, so asking a height can also end the hover.
    if (fHoverIndex.get() == row) {
        hovered = JobCell::isHovering();
        if (!hovered) {
            fHoverIndex.set(-1);
            fHoverUUID.clear();
        }
    }
    const JobCell* cell = cellForRow(row);
    if (cell != nullptr)
        return cell->heightFor(hovered);
    // A row that is not a JobCell gets the plain rest or hover height.
    return hovered ? JobCell::kHoverHeight : JobCell::kRestHeight;
}

void JobList::applyRowHeights()
{
    // Only the hovered row goes through heightForRow; the rest take their rest height, which
    // includes the question's room while their job waits. Only heights that differ are set.
    const int hovered = fHoverIndex.get();
    for (int row = 0; row < numberOfRows(); ++row) {
        const JobCell* cell = cellForRow(row);
        const int wanted = row == hovered    ? heightForRow(row)
                           : cell != nullptr ? cell->heightFor(false)
                                             : JobCell::kRestHeight;
        if (heightOfRow(row) != wanted)
            setRowHeightForKey(rowKey(row), wanted);
    }
}

void JobList::rowHeightsChanged()
{
    applyRowHeights();
}

void JobList::updateHeightForJob(const QString& uuid)
{
    // The job becomes the hovered row only when it is visible; otherwise the hover is cleared and
    // no height changes.
    const int row = visibleRowOf(uuid);
    fHoverIndex.set(row);
    fHoverUUID = row >= 0 ? uuid : QString();
    if (row < 0) {
        DLog("updateSpecificData ended in ", kQvJobListRowNotVisible);
        return;
    }
    // At once: no animation.
    applyRowHeights();
}

// ---- Clicks and selection ----

void JobList::tableViewDidClickRow(QvTableView* /*table*/, int row)
{
    QvError error = kQvNoError;
    JobCell* cell = cellForRow(row);
    if (cell == nullptr) {
        error = kQvNoJobRow;
    } else if (!cell->canViewJobInfo()) {
        // The alert is the whole answer: no selection change and nothing logged.
        QvFormAlert(kQvAlertTypeJobCannotBeViewed, std::nullopt, kQvNoError);
        return;
    } else if (error = resetSelection(); error == kQvNoError) {
        if (!cell->jobUUID() || cell->jobUUID()->empty())
            error = kQvNoJobUUID;
        else if (AppDelegate* delegate = AppDelegate::shared())
            // The row takes its selected look at the next reload.
            delegate->openPage(MainPanePages::kOnGoingJobs, *cell->jobUUID());
    }
    if (error != kQvNoError)
        DLog("Could not finish row selection.  Eneded in", error);
}

QvError JobList::resetSelection()
{
    InterfaceRequests* bridge = requests();
    const uint32_t count = bridge != nullptr ? bridge->getNumberOfJobs() : 0;
    // With no back end or no jobs there is nothing to deselect.
    if (count < 1)
        return kQvNoError;
    // Scans no further than both the job count and the row count: 5 jobs over 3 rows scan rows 0
    // to 2.
    const int rows = std::min(static_cast<int>(count), numberOfRows());
    for (int row = 0; row < rows; ++row) {
        JobCell* cell = cellForRow(row);
        if (cell == nullptr) {
            DLog("resetSelection() ended in", kQvNoJobRow);
            return kQvNoJobRow;
        }
        if (!cell->isSelected())
            continue;
        // Only the first selected row is cleared and reloaded; pushed refreshes are turned off
        // until the next tick so none lands on it in between.
        cell->setSelected(false, false);
        fCanUpdate.set(false);
        reloadRow(row);
        return kQvNoError;
    }
    return kQvNoError;
}

// ---- Removal and updates ----

QvError JobList::removeCell(int row, const QString& uuid)
{
    fCanUpdate.set(false);
    // A view pinned by an open question is only detached, since the question still holds it; any
    // other view is deleted later.
    if (QWidget* view = takeRow(row)) {
        if (pinnedCell(uuid) != view)
            view->deleteLater();
    }
    // Forgetting the widget keeps a later reload from reusing it for this UUID.
    fCells.remove(uuid);
    if (fHoverUUID == uuid) {
        fHoverUUID.clear();
        fHoverIndex.set(-1);
    }
    QvError error = kQvNoError;
    // The job's notification goes too; its error is what removeCell returns.
    if (AppDelegate* delegate = AppDelegate::shared())
        delegate->removeNotification(uuid.toStdString(), &error);
    return error;
}

void JobList::removeJobCell(const QString& jobUUID)
{
    // Only a job whose row is in view can be removed this way.
    const int row = visibleRowOf(jobUUID);
    if (row < 0) {
        DLog("Could not remove job cell with uuid:", jobUUID.toStdString(), "Error ", kQvJobListRowNotVisible);
        return;
    }
    (void)removeCell(row, jobUUID); // a cell not found is gone already
}

void JobList::updateList()
{
    // Off the main thread the call is re-posted there; the QPointer skips it if the list is
    // destroyed first.
    if (!IsMainThread()) {
        QvMainThreadDispatcherCurrent()->runOnMainAsync([list = QPointer<JobList>(this)] {
            if (list)
                list->updateList();
        });
        return;
    }
    fCanUpdate.set(false);
    // The keys shown before the reload let fArrivals list, in row order, the jobs that were not in
    // the list before it.
    QSet<QString> before;
    for (int row = 0; row < numberOfRows(); ++row)
        before.insert(rowKey(row));
    reloadData();
    fArrivals.clear();
    for (int row = 0; row < numberOfRows(); ++row)
        if (!before.contains(rowKey(row)))
            fArrivals.push_back(rowKey(row));
}

void JobList::updateListings(uint32_t index)
{
    // At most one pushed refresh per tick.
    if (!fCanUpdate.get())
        return;
    // The index is checked against the job count when the refresh runs, as jobs may leave before
    // the queued call.
    auto refresh = [list = QPointer<JobList>(this), index] {
        if (!list)
            return;
        InterfaceRequests* bridge = list->requests();
        if (bridge != nullptr && index < bridge->getNumberOfJobs())
            list->reloadRow(static_cast<int>(index));
        else
            DLog("Cannot handle job index of", index);
    };
    if (IsMainThread())
        refresh();
    else
        QvMainThreadDispatcherCurrent()->runOnMainAsync(refresh);
    // The flag is cleared right after scheduling, on the calling thread, so further pushes this
    // tick are dropped; the update timer sets it again.
    fCanUpdate.set(false);
}
