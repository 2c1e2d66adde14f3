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

TEST(MainPaneController, HeaderIsHiddenUntilShownThenReadsAsOneSegmentedPair)
{
    struct Case
    {
        const char* language;
        int jobButtonWidth;
    };
    for (const Case& test :
         {Case{"ja", kJobViewButtonJapaneseWidth}, Case{"de", kJobViewButtonWidth}, Case{"en", kJobViewButtonWidth}}) {
        SCOPED_TRACE(test.language);
        ScopedEnv language("LANGUAGE", test.language);
        QvMainPaneController page;
        page.viewDidLoad();
        page.show();
        EXPECT_FALSE(page.fJobViewButton->isVisible());
        EXPECT_FALSE(page.fTaskViewButton->isVisible());
        EXPECT_FALSE(page.fActionButtonOne->isVisible());
        EXPECT_FALSE(page.fActionButtonTwo->isVisible());

        EXPECT_EQ(page.setHeader(), 0);
        EXPECT_EQ(page.fPageTitle->objectName(), kPageTitleAccessibilityID);
        EXPECT_TRUE(page.fPageTitle->isVisible());
        EXPECT_EQ(page.fJobViewButton->fRoundedCorners, QvHeaderButton::kMinXCorners);
        EXPECT_EQ(page.fTaskViewButton->fRoundedCorners, QvHeaderButton::kMaxXCorners);
        EXPECT_EQ(page.fJobViewButton->fCornerRadius, 5.0);
        EXPECT_EQ(QvMainPaneController::headerButton(page.fActionButtonTwo)->fRoundedCorners,
                  QvHeaderButton::kAllCorners);
        EXPECT_EQ(page.fJobViewButton->minimumWidth(), test.jobButtonWidth);
        EXPECT_EQ(page.fJobViewButton->maximumWidth(), test.jobButtonWidth);
        EXPECT_EQ(page.fTaskViewButton->maximumWidth(), kJobViewButtonWidth);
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
    for (const Case& test : {Case{nullptr, 0, "Job Info", "Results"}, Case{"kResults", 2098, "Job Info", ""},
                             Case{"kJobInfo", 2098, "", ""}}) {
        SCOPED_TRACE(test.hidden != nullptr ? test.hidden : "all translated");
        QvScopedLocalisationOverride table;
        if (test.hidden != nullptr)
            table.hide(test.hidden);
        QvMainPaneController page;
        EXPECT_EQ(page.setJobAndTaskButtonTitles(), test.error);
        EXPECT_EQ(page.fJobViewButton->text().toStdString(), test.jobTitle);
        EXPECT_EQ(page.fTaskViewButton->text().toStdString(), test.taskTitle);
    }
}

TEST(MainPaneController, ThePageTitleIsARequiredControl)
{
    QvMainPaneController page;
    EXPECT_EQ(page.checkUIProperties(), 0);
    page.fPageTitle = nullptr;
    EXPECT_EQ(page.checkUIProperties(), 2000);
}

} // namespace
