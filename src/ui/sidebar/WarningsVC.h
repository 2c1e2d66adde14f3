#pragma once
// The warnings view beside a job's row while its job waits for a naming-conflict answer: the
// pop-over first shows this view with its button, which brings up the conflict page; "kHide" on the
// page brings this view back. It keeps the pop-over, which closes only when code closes it (the
// user's closes ask fViewCanClose). One conflict page re-shown at a time for the whole program
// (fIsActive); a press while one is open is alert 23.
// By keyboard: Space or Return on its button brings up the page with the keyboard in it; Escape
// gives the keyboard back without closing (the job still waits). Main thread.

#include "foundation/QvAtomic.h"
#include "ui/mainpane/ConflictWarningsView.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>

#include <chrono>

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
    static std::chrono::milliseconds reshowDelay() { return fReshowDelay; }
    static void setReshowDelay(std::chrono::milliseconds delay) { fReshowDelay = delay; }
    // A re-shown conflict page is open; tests read and reset this.
    static bool isActive() { return fIsActive.get(); }
    static void resetActive() { fIsActive.set(false); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reshowConflictPage();
    // The press came with the keyboard in the pop-over: the page takes it when it shows.
    bool fReshowWithKeyboard = false;
    QPointer<QWidget> fReshowOpener;
    // A re-shown conflict page is open (program-wide).
    static QvAtomic<bool> fIsActive;
    // The pause between closing the pop-over and showing the page again (tests make it 0).
    static std::chrono::milliseconds fReshowDelay;
    // The conflict page.
    QPointer<QvViewController> fContentViewController;
    QPointer<QvPopover> fPopover;
    bool fViewCanClose = true;
    // The row the pop-over points at.
    QPointer<QWidget> fBaseView;
    QPushButton* fButton = nullptr;

    bool fReshowPending = false;
};
