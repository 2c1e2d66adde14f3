// The header every main-pane page shares: hidden until a page shows it, the joined pair of buttons,
// the Japanese width, and titles that stop at the first missing translation.

#include "foundation/QvLocalisation.h"
#include "support/TestSupport.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvMainPaneController.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <string>

using mavrel::test::ScopedEnv;

namespace {

// Each language gets a fresh controller: after viewDidLoad and show, both header buttons and both
// action buttons stay hidden until setHeader is called; then the two view buttons round opposite
// sides so they read as one segmented pair.
TEST(MainPaneController, HeaderIsHiddenUntilShownThenReadsAsOneSegmentedPair)
{
    struct Case
    {
        const char* language;
        int jobButtonWidth;
    };
    // Only "ja" expects the Japanese width for the job button; "de" and "en" both expect the
    // standard width, and the task button's maximum width is the standard one in every case.
    for (const Case& test :
         {Case{"ja", kJobViewButtonJapaneseWidth}, Case{"de", kJobViewButtonWidth}, Case{"en", kJobViewButtonWidth}}) {
        SCOPED_TRACE(test.language);
        // Set before the controller is made, so the language is in place when the header is built.
        ScopedEnv language("LANGUAGE", test.language);
        QvMainPaneController page;
        page.viewDidLoad();
        page.show();
        auto* jobButton = page.findChild<QvHeaderButton*>("fJobViewButton");
        auto* taskButton = page.findChild<QvHeaderButton*>("fTaskViewButton");
        ASSERT_NE(jobButton, nullptr);
        ASSERT_NE(taskButton, nullptr);
        EXPECT_FALSE(jobButton->isVisible());
        EXPECT_FALSE(taskButton->isVisible());
        EXPECT_FALSE(page.actionButtonOne()->isVisible());
        EXPECT_FALSE(page.actionButtonTwo()->isVisible());

        EXPECT_EQ(page.setHeader(), 0);
        EXPECT_EQ(page.pageTitle()->objectName(), kPageTitleAccessibilityID);
        EXPECT_TRUE(page.pageTitle()->isVisible());
        EXPECT_EQ(jobButton->roundedCorners(), QvHeaderButton::kMinXCorners);
        EXPECT_EQ(taskButton->roundedCorners(), QvHeaderButton::kMaxXCorners);
        EXPECT_EQ(jobButton->cornerRadius(), 5.0);
        EXPECT_EQ(QvMainPaneController::headerButton(page.actionButtonTwo())->roundedCorners(),
                  QvHeaderButton::kAllCorners);
        // Equal minimum and maximum widths mean the job button has a fixed width.
        EXPECT_EQ(jobButton->minimumWidth(), test.jobButtonWidth);
        EXPECT_EQ(jobButton->maximumWidth(), test.jobButtonWidth);
        EXPECT_EQ(taskButton->maximumWidth(), kJobViewButtonWidth);
    }
}

TEST(MainPaneController, ButtonTitlesStopAtTheFirstMissingTranslation)
{
    struct Case
    {
        const char* hidden;
        QvError error;
        const char* jobTitle;
        const char* taskTitle;
    };
    // The job title is set before the task title: hiding kResults keeps "Job Info" and leaves the
    // task title empty, while hiding kJobInfo leaves both empty; each hidden key yields 2098.
    for (const Case& test : {Case{nullptr, 0, "Job Info", "Results"}, Case{"kResults", 2098, "Job Info", ""},
                             Case{"kJobInfo", 2098, "", ""}}) {
        SCOPED_TRACE(test.hidden != nullptr ? test.hidden : "all translated");
        // Made inside the loop, so each case starts from its own table.
        QvScopedLocalisationOverride table;
        if (test.hidden != nullptr)
            table.hide(test.hidden);
        QvMainPaneController page;
        EXPECT_EQ(page.setJobAndTaskButtonTitles(), test.error);
        EXPECT_EQ(page.findChild<QvHeaderButton*>("fJobViewButton")->text().toStdString(), test.jobTitle);
        EXPECT_EQ(page.findChild<QvHeaderButton*>("fTaskViewButton")->text().toStdString(), test.taskTitle);
    }
}

TEST(MainPaneController, ThePageTitleIsARequiredControl)
{
    // A local subclass that can reach fPageTitle, so the test can clear it.
    struct Page : QvMainPaneController
    {
        void dropTitle() { fPageTitle = nullptr; }
    };
    Page page;
    EXPECT_EQ(page.checkUIProperties(), 0);
    page.dropTitle();
    // 2000 is the code checkUIProperties returns once the page title is null.
    EXPECT_EQ(page.checkUIProperties(), 2000);
}

} // namespace
