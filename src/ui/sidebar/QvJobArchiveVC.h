#pragma once
// The job archive list, shown in the sidebar's pop-over: one row per archived job in the back
// end's order (newest first), with its ID, end date, final status and a busy bar while a report is
// being made from it, refreshed once a second except while an archive pop-over is open. A click
// on a row opens its pop-over; "kDeleteAll" deletes every archive after question 201. While the
// page is shown the back end trims no archive; when it goes, the page asks for the clean-up.
//
// A new page (with its own timer) is made for each opening and destroyed with its pop-over, so no
// timer outlives its page. The page keeps every archive's entry; the table holds the rows by the
// entry's key, and a row has its cell only while it is in view (a history of hundreds of archives
// costs the cells of the few shown). A refresh reads each entry once and changes only what changed.
// Main thread.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>
#include <QString>

#include <vector>

class ArchiveCell;
class InterfaceRequests;
class QPushButton;
class QTimer;

// Alerts and questions of the list.
constexpr int kQvAlertTypeArchiveNotLoaded = 8;
constexpr int kQvAlertTypeDeleteAllArchives = 201;

class QvJobArchiveVC : public QvViewController, public QvTableViewDelegate, public QvTableViewRowSource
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
    // The list: a pop-over opened by keyboard starts on the archives, not on Delete All.
    QWidget* firstKeyboardStop() override { return fArchiveListView; }
    void viewWillDisappear() override;
    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setColor() override;
    [[nodiscard]] QvError setWindowTitle();

    void handleDeleteAllButton();
    // Every row again (the tick's work, and the answer to kUpdateArchiveList); "kDeleteAll" follows
    // the count.
    void updateArchiveList();
    [[nodiscard]] QvError setUpdateTimer();

    int numberOfRows();
    // The cell of a row coming into view, filled from its entry; an empty cell when the entry could
    // not be read.
    QWidget* tableViewMakeRow(QvTableView* table, int row) override;
    void tableViewDidClickRow(QvTableView* table, int row) override;

    // The back end's requests: the delegate's (its stand-in in tests) unless one is given here.
    InterfaceRequests* requests() const;

private:
    // One row's archive entry as the back end gave it at the last refresh: its key (the archive's
    // folder name) and its payloads, or none when it could not be read.
    struct Entry
    {
        QString key;
        QvPlistValue payloads;
    };
    Entry readEntry(int row);
    // Fills a cell from its row's entry (the divider hidden on the last row).
    void fillCell(ArchiveCell* cell, int row);

    InterfaceRequests* fRequests = nullptr;
    QWidget* fArchiveListScrollView = nullptr; // the table is its own scroll area
    QvTableView* fArchiveListView = nullptr;
    QPushButton* fDeleteAllButton = nullptr;
    QPointer<QTimer> fUpdateTimer;

    std::vector<Entry> fEntries;
};
