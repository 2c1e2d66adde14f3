#pragma once
// The task page (results page): the shown job's tasks as a table, one row per file, folder or clip,
// with each task's copy and verify progress, refreshed by a timer every 40 ms from the moment the
// page is shown and every second once the job's end is announced. Above the rows, when the job has
// one, its result line (the back end's words: why it failed and what holds, the folder a card went
// to under another name), read with the job packet when the page appears and at the job's end. A job that was cancelled, or
// whose data cannot be shown, hands over to the landing page in its error mode. An ended job can
// be deleted from the page.
//
// Each tick asks the back end for the count and for the task packets of the rows in view only, so
// following a job of 100,000 tasks costs what the visible rows cost. Main thread; the job's end is
// announced on the job's thread and handled on the main thread.

#include "foundation/QvError.h"
#include "shell/core/NotificationCenter.h"
#include "ui/mainpane/QvMainPaneController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class JobResultLine;
class QListView;
class QTimer;
class TaskRowDelegate;
class TaskTableModel;

class TaskVC : public QvMainPaneController
{
public:
    static constexpr const char* fStoryBoardID = "JobResultsPage";
    // Refresh periods in milliseconds: while the job runs, and once its end was announced.
    static constexpr int kOngoingUpdateInterval = 40;
    static constexpr int kPostJobUpdateInterval = 1000;

    explicit TaskVC(QWidget* parent = nullptr);
    ~TaskVC() override;

    // The task page that appeared last, while it exists.
    static TaskVC* shared();

    void viewWillAppear() override;
    // Stops listening and stops the timer, whatever else happens.
    void viewWillDisappear() override;
    // viewWillAppear's set-up: 2000 for a missing control, 2006 without a job packet, the readers'
    // codes, then the header's, the table's and the timer's.
    [[nodiscard]] QvError setUpForAppearance();

    // The job ID, status and UUID from the job packet, in that order; the first reader error.
    [[nodiscard]] QvError extractData();
    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setHeader() override;
    [[nodiscard]] QvError setColor() override;
    [[nodiscard]] QvError setupTableView();
    // Replaces the timer by one of the period (milliseconds).
    [[nodiscard]] QvError setupUpdateTimer(int interval);

    // One tick, and a scroll of the table: the count, then the task packets of the visible rows.
    void reloadTable();
    // The rows the table shows, first and last (empty when first > last).
    std::pair<int, int> visibleRows() const;

    // The job-view button: the shown job's job page.
    void handleImportButton();
    // The delete button: the new-job page, then the job's deletion, then, only when the back end
    // deleted it, the removal of its row from the job list.
    void handleActionTwoButton();

    // The UUID of the shown job; none before the job packet was read.
    const std::optional<std::string>& jobUUID() const { return fJobUUID; } // tests read this
    // The shown job's ID, the page's title; none before the job packet was read.
    const std::optional<std::string>& pageTitleString() const { return fPageTitleString; }
    void setPageTitleString(const std::string& title) { fPageTitleString = title; } // tests call this
    // The rows' model: the count and the states of the rows held.
    TaskTableModel* model() const { return fModel; } // tests read this

private:
    // kJobFinished, on the main thread, for the job of the UUID: for the shown job, the slower
    // timer and the header of the ended job (its delete button).
    void jobFinished(const std::string& uuid);
    // The error title of the landing page and the switcher's fall-back.
    void handOverToLandingPage(bool cancelled);

    std::optional<std::string> fJobUUID;
    std::optional<std::string> fPageTitleString;
    std::optional<int32_t> fStatusCode;
    QTimer* fUpdateTimer = nullptr;          // object name "fUpdateTimer"
    QListView* fTableView = nullptr;         // object name "fTableView"
    QWidget* fTableViewScrollView = nullptr; // the list is its own scroll area
    TaskTableModel* fModel = nullptr;        // the table's model
    TaskRowDelegate* fDelegate = nullptr;
    JobResultLine* fResultLine = nullptr; // object name "fResultLine"
    bool fReloading = false;
};
