#pragma once
// The pop-over beside a job archive row: one button makes the archived job's reports again into a
// folder the user chooses, the other deletes the archive. While a report is being made from the
// archive both are disabled; a job that made no report offers none. While any archive pop-over
// is shown the archive list does not reload.
//
// Both actions take the row's archive UUID before they ask the user anything (the folder panel,
// question 200) and act on it afterwards, whether or not the pop-over is still shown: a transient
// pop-over may close, and its content go, while a modal question or panel takes the screen. Main
// thread.

#include "foundation/QvError.h"
#include "ui/toolkit/QvViewController.h"

#include <QPointer>

class ArchiveCell;
class QPushButton;

// Alerts and questions of the pop-over.
constexpr int kQvAlertTypeArchiveDeleted = 101;
constexpr int kQvAlertTypeDeleteArchive = 200;

class ArchivePopOverVC : public QvViewController
{
public:
    static constexpr const char* kNibName = "ArchivePopOverVC";

    explicit ArchivePopOverVC(QWidget* parent = nullptr);
    ~ArchivePopOverVC() override;

    // The buttons' titles and states from the row's box (the row is known once the pop-over is
    // about to show), then live.
    void viewWillAppear() override;
    void viewWillDisappear() override;
    // 2000 without the two buttons, 2098 for an untranslated title.
    [[nodiscard]] QvError loadButtons();
    [[nodiscard]] QvError setColor() override;

    void createReport();
    void deleteArchive();

    // The row the pop-over belongs to, set before it shows.
    void setArchiveCell(ArchiveCell* cell);
    static bool isLive() { return fLive; }
    // Tests start each case with no pop-over live.
    static void clearLive() { fLive = false; }

private:
    // True while an archive pop-over is shown (one flag for the whole program).
    static bool fLive;
    QPointer<ArchiveCell> fArchiveCell;
    QPushButton* fCreateReportButton = nullptr;
    QPushButton* fDeleteArchiveButton = nullptr;
};
