#pragma once
// The job archive list, shown in the sidebar's pop-over: one row per archived job in the back
// end's order (newest first), with its ID, end date, final status and a busy bar while a report is
// being made from it, refreshed once a second except while an archive pop-over is open. A click
// on a row opens its pop-over; "kDeleteAll" deletes every archive after question 201. While the
// page is shown the back end trims no archive; when it goes, the page asks for the clean-up.
//
// A new page (with an empty row cache and its own timer) is made for each opening and destroyed
// with its pop-over, so no timer outlives its page. Rows are found again by their archive's UUID,
// and a refresh changes only what changed. Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/QvViewController.h"

#include <QPointer>

#include <vector>

class ArchiveCell;
class InterfaceRequests;
class QPushButton;
class QTimer;

// Codes of the archive list.
constexpr QvError kQvArchiveListNoKey = 2088;
constexpr QvError kQvArchiveListNoCell = 2177;
constexpr QvError kQvArchiveListTimer = -1;

// Alerts and questions of the list.
constexpr int kQvAlertTypeArchiveNotLoaded = 8;
constexpr int kQvAlertTypeDeleteAllArchives = 201;

class QvJobArchiveVC : public QvViewController, public QvTableViewDelegate
{
public:
    static constexpr const char* kNibName = "QvJobArchiveVC";
    static constexpr int kRowHeight = 50;
    static constexpr int kUpdateIntervalMilliseconds = 1000;

    explicit QvJobArchiveVC(QWidget* parent = nullptr);
    ~QvJobArchiveVC() override;

    // True from the page's appearing until it disappears; the sidebar draws its archive button
    // from it. Kept in the shell's state record.
    static bool& fLive();

    void viewWillAppear() override;
    void viewWillDisappear() override;
    QvError checkUIProperties() override;
    QvError setColor() override;
    QvError setWindowTitle();

    void handleDeleteAllButton();
    // Every row again (the tick's work, and the answer to kUpdateArchiveList); "kDeleteAll" follows
    // the count.
    void updateArchiveList();
    QvError setUpdateTimer();

    int numberOfRows();
    // The row's cell: found again by its archive's UUID, or made; an empty cell when the entry
    // cannot be read.
    ArchiveCell* cellForRow(int row, QString* key);
    void tableViewDidClickRow(QvTableView* table, int row) override;

    // The back end's requests: the delegate's (its stand-in in tests) unless one is given here.
    InterfaceRequests* requests() const;
    InterfaceRequests* fRequests = nullptr;

    QWidget* fArchiveListScrollView = nullptr; // the table is its own scroll area
    QvTableView* fArchiveListView = nullptr;
    QPushButton* fDeleteAllButton = nullptr;
    // Every row cell made while the page lives, found by the UUID of its box; it only grows.
    std::vector<QPointer<ArchiveCell>> fArchiveCellArray;
    QPointer<QTimer> fUpdateTimer;
};
