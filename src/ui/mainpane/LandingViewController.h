#pragma once
// The plain page of the main pane. In its default mode it shows only the pane's background; in its
// error mode one title says why the page asked for is not shown (the job was cancelled, or an error
// occurred), and for a cancelled job, under it, the job's result line: what the cancel left at each
// destination, read when the page loads and again when the job's end is announced (a job cancelled a
// moment ago may still be stopping). The mode, the title and the job are statics, so the page that
// failed sets them before the page switcher makes this page; nothing sets the default mode again
// during a run. Main thread.

#include "foundation/QvError.h"
#include "ui/mainpane/QvMainPaneController.h"

#include <string>

class JobResultLine;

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
    // The stack page's colours, and the result line's in the appearance now.
    [[nodiscard]] QvError setColor() override;
    // Follows the shown job's end while the page is shown.
    void viewWillAppear() override;
    void viewWillDisappear() override;
    // The result line of the error mode's job under the title, from the job packet the delegate
    // gives for the shown job; hidden without a job, a packet of that job or a line.
    void showJobResultLine();
    // The error title in "HelveticaNeue-Bold" 23 and the system grey; 2078 when the font is missing
    // (the title still shows, in the default font).
    [[nodiscard]] QvError setupErrorMode();

    static DisplayMode displayMode();
    // The already localised title of the error mode.
    static const std::string& errorModeTitle();
    // Every later landing page of the run shows this title in the error mode, and the result line
    // of the job with that UUID ("" for none).
    static void showErrorModeFromNowOn(const std::string& title, const std::string& jobUUID = {});
    static const std::string& errorModeJobUUID();
    // Back to the default mode with no title (tests: a run never leaves the error mode).
    static void resetDisplayMode();

private:
    JobResultLine* fResultLine = nullptr; // object name "fErrorModeResultLine"
};
