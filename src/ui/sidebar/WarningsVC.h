#pragma once
// The warnings view in a job's row while its job waits for a naming-conflict answer: the pop-over
// first shows this view with its button, in the room the row keeps for it; the button brings up the
// conflict page beside the row in its place, at once; "kHide" on the page brings this view back. It
// keeps the pop-over, which closes only when code closes it (the user's closes ask fViewCanClose).
// One conflict page re-shown at a time for the whole program (fIsActive); a press while one is open
// is alert 23.
// By keyboard: Space or Return on its button brings up the page with the keyboard in it; Escape
// gives the keyboard back without closing (the job still waits). Tab and Shift+Tab go on to the next
// or the previous waiting row's button, or past the job list; Up and Down give the keyboard back to
// the list, on the row above or below (JobList). Main thread.

#include "foundation/QvAtomic.h"
#include "ui/mainpane/ConflictWarningsView.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>
#include <QString>

class QPushButton;

class WarningsVC : public QvViewController, public QvPopoverDelegate, public QvConflictWarningsView
{
public:
    static constexpr const char* kIdentifier = "WarningsVC";

    explicit WarningsVC(QWidget* parent = nullptr);

    // The wiring's checks: 2153 without the page, 2148 without the pop-over, 2000 without the row.
    [[nodiscard]] QvError checkWiring() const;
    void viewWillAppear() override;
    void handleButtonPress();

    bool popoverShouldClose(QvPopover* popover) override;
    void popoverDidClose(QvPopover* popover) override;

    // ---- The conflict page's host ----
    QvViewController* conflictWarningsContent() override { return this; }
    void keepConflictPage(QvViewController* conflictPage) override;
    void setConflictIsActive(bool active) override;

    // The question's row (the pop-over points at it), its conflict page and its pop-over.
    void attach(QWidget* baseView, QvViewController* page, QvPopover* popover);
    // Whether the user may close the pop-over.
    void setViewCanClose(bool canClose) { fViewCanClose = canClose; }
    // A re-shown conflict page is open; tests read and reset this.
    static bool isActive() { return fIsActive.get(); }
    static void resetActive() { fIsActive.set(false); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The job whose row this view waits in; empty without a row.
    QString jobUUID() const;
    // A re-shown conflict page is open (program-wide).
    static QvAtomic<bool> fIsActive;
    // The conflict page.
    QPointer<QvViewController> fContentViewController;
    QPointer<QvPopover> fPopover;
    bool fViewCanClose = true;
    // The row the pop-over points at.
    QPointer<QWidget> fBaseView;
    QPushButton* fButton = nullptr;
};
