#pragma once
// The feedback invitation shown after some finished jobs: "Give Feedback" opens the feedback page
// and closes the window, "Maybe Later" closes it, and the check box stores "don't show again" at
// once; a choice that cannot be stored puts the box back and is the standard alert with the code.
// Set-up errors are printed; the window shows what was set.
// It comes by itself, so it never covers the main pane, where the new-job page's fields are: it
// opens beside it where the screen has room, else over the sidebar without its side panel, else at
// the foot of the screen. By keyboard: F6 from any window of the program goes to it (to "Give
// Feedback"), Tab goes through the check box and the two buttons, Escape closes it.

#include "foundation/QvError.h"
#include "ui/toolkit/QvView.h"
#include "ui/toolkit/QvWindowController.h"
#include "ui/toolkit/UiErrors.h"

class QCheckBox;
class QLabel;
class QPushButton;

class SplashWindowController : public QvWindowController
{
public:
    static constexpr const char* kNibName = "SplashWindow";

    explicit SplashWindowController(QWidget* parent = nullptr);

    void windowDidLoad();
    [[nodiscard]] QvError setWindowColor();
    [[nodiscard]] QvError setButtons();
    [[nodiscard]] QvError setWindowTitles();
    void handleProvideFeedback();
    void handleCloseAction();
    void handleCheckBoxAction();

    [[nodiscard]] QvError loadError() const { return fLoadError; }

    // The key that brings the keyboard to the window from any window of the program.
    static constexpr Qt::Key kReachKey = Qt::Key_F6;
    // Where it opens: clear of the main window's main pane.
    void placeClearOfMainPane();
    // The keyboard to the window, on "Give Feedback".
    void takeKeyboard();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QvView* fView = nullptr;
    QvView* fSideView = nullptr;
    QLabel* fDescription = nullptr;
    QCheckBox* fDontShowAgainCheckBox = nullptr;
    QPushButton* fCloseButton = nullptr;
    QPushButton* fFeedbackURLButton = nullptr;

    QvError fLoadError = kQvNoError;
    bool fPlaced = false;
};
