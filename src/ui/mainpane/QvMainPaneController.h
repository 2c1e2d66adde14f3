#pragma once
// The base of the pages of the main pane (job page, task page, landing page): a stack page with the
// header they share, the page title and the joined pair of buttons that switch between a job's
// information ("job view") and its results ("task view"), plus the page's two action buttons.
// Subclasses put their content under the header in fPageLayout, override checkUIProperties() and
// setHeader() and call these first. Main thread.

#include "foundation/QvError.h"
#include "ui/toolkit/QvViewController.h"

class QvHeaderButton;
class QVBoxLayout;

class QvMainPaneController : public QvStackViewController
{
public:
    // Builds the root view and the header (every control hidden until viewDidLoad's subclass shows
    // what it needs).
    explicit QvMainPaneController(QWidget* parent = nullptr);

    // 2000 when the root view or the page title is missing.
    [[nodiscard]] QvError checkUIProperties() override;
    // The title's identifier, the pair's corners (left on the job button, right on the task
    // button), 90 for the job button under Japanese, rounded action buttons; 0.
    [[nodiscard]] virtual QvError setHeader();
    // "kJobInfo" on the job button, then "kResults" on the task button; 2098 at the first text
    // without a translation (the later button keeps its title).
    [[nodiscard]] QvError setJobAndTaskButtonTitles();
    // Hides the action buttons and both header buttons.
    void viewDidLoad() override;

    // The action button as the header's button type (null when it is missing or of another type).
    static QvHeaderButton* headerButton(QWidget* button);

protected:
    // The header's pair, object names "fJobViewButton" and "fTaskViewButton".
    QvHeaderButton* fJobViewButton = nullptr;
    QvHeaderButton* fTaskViewButton = nullptr;
    // The root view's column: the header row first, then the page's content.
    QVBoxLayout* fPageLayout = nullptr;

private:
    // The job button's width is the page's to set (Japanese texts need 90).
    bool fJobViewButtonWidthConstraint = false;
};

// The page title's accessibility identifier (its object name).
inline constexpr const char* kPageTitleAccessibilityID = "kPageTitleAccessibilityID";
// Width of the job-view button under Japanese, and its width otherwise.
inline constexpr int kJobViewButtonJapaneseWidth = 90;
inline constexpr int kJobViewButtonWidth = 110;
