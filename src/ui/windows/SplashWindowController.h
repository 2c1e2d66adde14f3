#pragma once
// The feedback invitation shown after some finished jobs: "Give Feedback" opens the feedback page
// and closes the window, "Maybe Later" closes it, and the check box stores "don't show again" at
// once; a choice that cannot be stored puts the box back and is the standard alert with the code.
// Set-up errors are printed; the window shows what was set.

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

private:
    QvView* fView = nullptr;
    QvView* fSideView = nullptr;
    QLabel* fDescription = nullptr;
    QCheckBox* fDontShowAgainCheckBox = nullptr;
    QPushButton* fCloseButton = nullptr;
    QPushButton* fFeedbackURLButton = nullptr;

    QvError fLoadError = kQvNoError;
};
