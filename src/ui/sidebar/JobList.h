#pragma once
// The upper half of the sidebar: one row per job of the job center, in the job center's order,
// refreshed by pulling once a second. Rows are JobCell widgets kept under their job's UUID and
// reused across reloads, so a job that moves down a row keeps its widget, its hover state and any
// pop-over anchored to it; a row pinned by a naming-conflict question always serves its job. A
// reload changes only what changed and places the rows again only when one moved or changed height.
//
// A click opens the job's page; a right click (or Control+click) offers to remove, cancel or show
// the offload details of the clicked job, or to go to its waiting question (JobListActions.cpp); a
// naming conflict waits beside the job's row, and the keyboard goes to it from the list
// (JobListConflicts.cpp); after a start the new job's page opens once it can be viewed
// (JobListPoller.cpp). Main thread, except warnDuplicateFiles (a job's thread) and the updates,
// which hop to the main thread when called elsewhere.

#include "foundation/QvAtomic.h"
#include "shell/ShellLinks.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/QvViewController.h" // the pop-over's content type
#include "ui/toolkit/UiErrors.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InterfaceRequests;
class JobCell;
class QvConflictAnswerWait;

class JobList : public QvTableView, public QvJobListLink, public QvTableViewDelegate, public QvPopoverDelegate
{
public:
    static constexpr int kUpdateIntervalMilliseconds = 1000;
    static constexpr int kPollIntervalMilliseconds = 500;

    explicit JobList(QWidget* parent = nullptr);
    ~JobList() override;

    // The list that ran setup() last, while it lives.
    static JobList* shared();

    // Starts the timer, takes the table's delegate role and registers the job-list link; the list
    // becomes shared() whatever the outcome. The first code.
    [[nodiscard]] QvError setup();
    [[nodiscard]] QvError setUpdateTimer();

    // The bridge the list reads (tests and the benchmark give their own); the delegate's requests
    // otherwise (the bridge, or the stand-in installed there).
    void setRequests(InterfaceRequests* bridge) { fRequests = bridge; }
    InterfaceRequests* requests() const;
    // "Now", seconds since 1970, for the rows' elapsed times; the wall clock otherwise.
    void setClock(std::function<double()> clock);

    // ---- Rows ----
    // Every row from the back end (the tick's and the full reload's work).
    void reloadData();
    // The row at the index again; a full reload when another job now holds that index.
    void reloadRow(int row);
    JobCell* cellForRow(int row) const;
    // The row of the job now shown, or null.
    JobCell* cellForJob(const QString& uuid) const;
    // 65 at rest, 95 for the row under the mouse, each with the room for the question's button
    // while the row's job waits for an answer.
    int heightForRow(int row);
    // A row's height changed (its job began or stopped waiting for an answer): the rows are measured
    // again.
    void rowHeightsChanged();
    // Clears the selected look of the first selected row.
    [[nodiscard]] QvError resetSelection();
    // A row's hover changed: the row is measured again.
    void updateHeightForJob(const QString& uuid);
    // Takes out the row of the job and withdraws the job's user notifications.
    [[nodiscard]] QvError removeCell(int row, const QString& uuid);

    // ---- The job-list link ----
    void updateList() override;
    void updateListings(uint32_t index) override;
    void removeJobCell(const QString& jobUUID) override;
    void waitToOpenFirstJobCell() override;
    QvPlistValue warnDuplicateFiles(const QString& jobUUID, const QvPlistValue& conflicts, QvError* error) override;
    void releaseAllWaitingConflicts() override;

    // ---- Clicks and the context menu ----
    void tableViewDidClickRow(QvTableView* table, int row) override;
    QMenu* menuFor(const QPoint& point, int row) override;
    // The menu's items act on the job with the UUID, whatever row it holds by then.
    QMenu* createContextMenu(const QString& uuid, bool removable, bool active, QvError* error);
    void removeClickedRow(const QString& uuid);
    void cancelClickedRow(const QString& uuid);
    void showOffloadDetails(const QString& uuid);
    // The keyboard to the job's waiting naming-conflict question.
    void showConflictQuestion(const QString& uuid);
    void popoverDidClose(QvPopover* popover) override;
    // Moves the main pane to the new-job page when it shows the cell's job.
    [[nodiscard]] QvError checkIfWeAreDisplaying(const JobCell* cell);

    // ---- Naming conflicts (JobListConflicts.cpp) ----
    // The cell that serves the job's row while its naming-conflict question is open, or null.
    JobCell* pinnedCell(const QString& uuid) const;
    // Ends the job's open question without an answer (2165); false when it has none.
    bool releaseWaitingConflict(const QString& uuid);
    // The rows whose jobs' questions are shown, in row order.
    std::vector<int> waitingRows() const;
    // The keyboard goes to the question shown in the job's row (the list's keyboard row moves to
    // that row), and comes back to the list when it closes or gives the keyboard back; false when
    // none is shown.
    bool goToConflictQuestion(const QString& uuid);
    // Tab on the job's question goes to the next waiting row's question below, and from the last
    // one past the list; Shift+Tab to the previous one above, and from the first back to the list.
    void tabFromQuestion(const QString& uuid, bool next);
    // Up or Down on the job's question gives the keyboard back to the list, on the row above or
    // below the job's.
    void arrowFromQuestion(const QString& uuid, int step);
    // The pause between two unsuccessful scans of the visible rows.
    static constexpr int kRowScanPauseMilliseconds = 250;
    // How many times the hand-shake read the visible rows (tests count the scans of a waiting job).
    uint64_t visibleRowScans() const { return fVisibleRowScans.load(); }

    // The row under the mouse (-1 for none), the job the poller waits for, the details pop-over.
    int hoverIndex() const { return fHoverIndex.get(); }
    const std::optional<QString>& polledJobUUID() const { return fPolledJobUUID; }
    QvPopover* offloadDetailsPopover() const { return fOffloadDetailsPopOver.data(); }
    // Set by every tick, cleared by the refresh it allows; tests clear it to wait for a tick.
    bool canUpdate() const { return fCanUpdate.get(); }
    void clearCanUpdate() { fCanUpdate.set(false); }

protected:
    // Return on a row whose job waits for an answer goes to the question (elsewhere it opens the
    // job's page, as a click does).
    void keyPressEvent(QKeyEvent* event) override;
    // The questions waiting in the rows are the stops after the list, in row order from the
    // keyboard row down: Tab from the list goes to the first of them, and past the list when there is
    // none.
    bool focusNextPrevChild(bool next) override;

private:
    // Row 0 as last seen: whether its job can be viewed, and its UUID.
    struct InterrogatedCell
    {
        static QvAtomic<bool> fLoaded;
        static QvAtomic<std::string> fUUIDString;
    };

    // The cell for the job's packet: the pinned one, the one kept for the job, or a new one.
    JobCell* cellFor(const QString& uuid);
    // After the rows are in place: selection, the details pop-over, hover, row 0's record.
    void afterRowSetUp(JobCell* cell, int row);
    void applyRowHeights();
    // The poller's turn (JobListPoller.cpp).
    void pollFirstJob();
    // The user is at work on the new-job page: the window's keyboard is in one of its text fields,
    // which holds what was typed since the start emptied the page.
    bool userWorksOnTheNewJobPage() const;
    // Moves the stripes of the busy bars in view; stops when none is in view (a reload starts it
    // again).
    void animateBusyBars();
    bool busyBarInView() const;
    // The row of the job among the visible rows (main thread), -1 when it is not there.
    int visibleRowOf(const QString& uuid) const;

    // The row under the mouse, -1 for none.
    QvAtomic<int> fHoverIndex{-1};
    // Set by every tick; one pushed row refresh may run while it is set.
    QvAtomic<bool> fCanUpdate{false};
    // The offload-details pop-over last opened.
    QPointer<QvPopover> fOffloadDetailsPopOver;
    // The UUID of the job whose page opens once it can be viewed, while the poller runs.
    std::optional<QString> fPolledJobUUID;

    InterfaceRequests* fRequests = nullptr;
    std::function<double()> fClock;
    QTimer fUpdateTimer;
    QTimer fPollTimer;
    QTimer fBusyTimer;
    // Every job row by UUID, shown or pinned.
    QHash<QString, QPointer<JobCell>> fCells;
    // The UUIDs that arrived with the last full reload (the job a start just made among them).
    QStringList fArrivals;
    // The UUID of the hovered row, which keeps its height when the row moves.
    QString fHoverUUID;
    std::atomic<uint64_t> fVisibleRowScans{0};
};
