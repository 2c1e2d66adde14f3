#pragma once
// The plain page of the main pane. In its default mode it shows only the pane's background; in its
// error mode one title says why the page asked for is not shown (the job was cancelled, or an error
// occurred). The mode and the title are statics, so the page that failed sets them before the page
// switcher makes this page; nothing sets the default mode again during a run. Main thread.

#include "foundation/QvError.h"
#include "ui/mainpane/QvMainPaneController.h"

#include <string>

class LandingViewController : public QvMainPaneController
{
public:
    enum class DisplayMode
    {
        kDefaultMode = 0,
        kErrorMode = 1,
    };

    static constexpr const char* fStoryBoardID = "DefaultPageID";

    explicit LandingViewController(QWidget* parent = nullptr);

    // Paints the page, then shows the mode read now; a failure leaves the title as the base set it.
    void viewDidLoad() override;
    // The error title in "HelveticaNeue-Bold" 23 and the system grey; 2078 when the font is missing
    // (the title still shows, in the default font).
    QvError setupErrorMode();

    static DisplayMode displayMode();
    // The already localised title of the error mode.
    static const std::string& errorModeTitle();
    // Every later landing page of the run shows this title in the error mode.
    static void showErrorModeFromNowOn(const std::string& title);
    // Back to the default mode with no title (tests: a run never leaves the error mode).
    static void resetDisplayMode();
};
