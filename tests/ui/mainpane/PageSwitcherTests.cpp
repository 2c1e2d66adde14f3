// The main pane's page switcher in the running program: which page each request shows, which
// new-job page is kept, the single fall-back to the landing page, and the landing page's modes.

#include "MainPaneRig.h"

#include "foundation/QvLocalisation.h"
#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Interface.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/toolkit/forms/InfoItem.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Milliseconds; used as the qWaitFor limit for a job's status to settle.
constexpr int kWait = 60000;

// A stand-in for the results page: a plain page, or one that reports that it could not load.
QWidget* MakeResultsStandIn(QWidget* parent, bool fails, int* built)
{
    // Counts every build, so a test can check that a failing page is built exactly once.
    ++*built;
    auto* page = new QvMainPaneController(parent);
    page->setObjectName(QStringLiteral("ResultsStandIn"));
    // The factory calls viewDidLoad itself and hands the switcher a page that is already loaded.
    page->viewDidLoad();
    // When failing, it reports to the shared switcher during the build so that the switcher falls
    // back. Without a shared switcher it builds a plain page.
    if (fails && QvSplitViewController::shared() != nullptr)
        QvSplitViewController::shared()->pageDidNotLoad();
    return page;
}

enum class Step
{
    kType,       // types "A001" into the shown job page's ID
    kNew,        // the new-job page
    // Hiding the title's translation inside the step makes the new-job page fail to load.
    kNewFailing, // the new-job page, while its title has no translation (the page fails)
    kExisting,   // a finished job's page
    kResults,    // the results page (a stand-in)
};

enum class Shown
{
    kLaunchPage, // the new-job page the launch opened
    // Must differ from every page shown earlier in the same sequence.
    kFreshPage,  // a new-job page built by this step
    kExistingJob,
    kLanding,
    kResults,
};

// The new-job page the switcher keeps.
enum class Kept
{
    kNone,
    kLaunchPage,
    // Checked as a loaded new-job page that is not the launch page: in the second sequence this is
    // the page built by its kNew step.
    kAnotherPage, // a working new-job page other than the launch page
};

// One step of a sequence and what must hold after it: the shown page, the kept new-job page, and
// the shell state's current page.
struct StepCase
{
    Step step;
    Shown shown;
    Kept kept;
    // Compared with fCurrentLiveMainPanePage. A failed new-job request still expects kNewJobPage
    // there, even though the landing page is shown.
    MainPanePages current;
};

struct SequenceCase
{
    // Becomes the test's name suffix through the generator at the end of INSTANTIATE_TEST_SUITE_P.
    const char* name;
    std::vector<StepCase> steps;
};

class PageSwitcher : public MainPaneRig, public ::testing::WithParamInterface<SequenceCase>
{
};

TEST_P(PageSwitcher, EachRequestShowsItsPageAndKeepsOnlyAWorkingNewJobPage)
{
    const std::string source = fWork / "CARD/A001.mov";
    WriteFile(source, "clip");
    std::filesystem::create_directories(fWork / "SSD");
    // Waits for the end so that this job's page shows an existing job rather than an active one.
    const std::string finished = makeJob("Done", {fWork / "CARD"}, {fWork / "SSD"}, true);
    ASSERT_FALSE(finished.empty());
    int resultsBuilt = 0;
    QvShellRegistry::shared().registerFactory(QStringLiteral("JobResultsPage"), [&resultsBuilt](QWidget* parent) {
        return MakeResultsStandIn(parent, false, &resultsBuilt);
    });

    // The first new-job page is built fresh and nothing is kept.
    const QPointer<JobVC> launchPage = shownJobPage();
    ASSERT_FALSE(launchPage.isNull());
    // While a new-job page is the one shown, nothing is kept.
    EXPECT_EQ(switcher().cachedNewJobView(), nullptr);
    EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kNewJobPage);

    // Every shown page is added after its checks, so a kFreshPage step is compared against all
    // earlier pages.
    std::vector<QPointer<QWidget>> seen{launchPage.data()};
    int index = 0;
    for (const StepCase& test : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(index++));
        switch (test.step) {
        case Step::kType:
            typeJobID(shownJobPage(), QStringLiteral("A001"));
            break;
        case Step::kNew:
            open(MainPanePages::kNewJobPage);
            break;
        case Step::kNewFailing: {
            // The override lasts only for this case's block, so the translation is back before the
            // next step.
            QvScopedLocalisationOverride table;
            table.hide("kJobSplitViewTitle");
            open(MainPanePages::kNewJobPage);
            break;
        }
        case Step::kExisting:
            open(MainPanePages::kOnGoingJobs, finished);
            break;
        case Step::kResults:
            open(MainPanePages::kResultsPage, finished);
            break;
        }
        // The rig's open switches within the call, so the new page can be read at once.
        QWidget* page = switcher().mainPanePage();
        auto* jobPage = dynamic_cast<JobVC*>(page);
        switch (test.shown) {
        case Shown::kLaunchPage:
            EXPECT_EQ(page, launchPage.data());
            break;
        case Shown::kFreshPage:
            ASSERT_NE(jobPage, nullptr);
            EXPECT_TRUE(jobPage->isLoadedNewJobPage());
            for (const QPointer<QWidget>& earlier : seen) {
                EXPECT_NE(page, earlier.data());
            }
            break;
        case Shown::kExistingJob:
            ASSERT_NE(jobPage, nullptr);
            EXPECT_TRUE(jobPage->showsExistingJob());
            break;
        case Shown::kLanding:
            EXPECT_NE(dynamic_cast<LandingViewController*>(page), nullptr);
            break;
        case Shown::kResults:
            EXPECT_EQ(page->objectName(), "ResultsStandIn");
            break;
        }
        seen.emplace_back(page);
        QWidget* kept = switcher().cachedNewJobView();
        switch (test.kept) {
        case Kept::kNone:
            EXPECT_EQ(kept, nullptr);
            break;
        case Kept::kLaunchPage:
            EXPECT_EQ(kept, launchPage.data());
            break;
        case Kept::kAnotherPage:
            // The kept page must be a working new-job page, not a landing page or the launch page.
            ASSERT_NE(dynamic_cast<JobVC*>(kept), nullptr);
            EXPECT_NE(kept, launchPage.data());
            EXPECT_TRUE(dynamic_cast<JobVC*>(kept)->isLoadedNewJobPage());
            break;
        }
        EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, test.current);
        // The page that comes back is the one the user left, with what was typed.
        if (test.shown == Shown::kLaunchPage && jobPage != nullptr) {
            EXPECT_EQ(row(FormStackOf(jobPage, "kJobFrameType"), "kJobIDKey")->inputText()->text(), "A001");
        }
    }
    QvShellRegistry::shared().removeFactory(QStringLiteral("JobResultsPage"));
}

// Each sequence starts with the launch page shown and "A001" typed into it. In the fourth
// sequence, the landing page shown for the failed request is never kept: after an existing job
// nothing is kept, and the next new job builds a fresh page.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PageSwitcher,
    ::testing::Values(
        SequenceCase{"ExistingJobThenNewJobBringsBackTheTypedPage",
                     {{Step::kType, Shown::kLaunchPage, Kept::kNone, MainPanePages::kNewJobPage},
                      {Step::kExisting, Shown::kExistingJob, Kept::kLaunchPage, MainPanePages::kOnGoingJobs},
                      {Step::kNew, Shown::kLaunchPage, Kept::kLaunchPage, MainPanePages::kNewJobPage}}},
        SequenceCase{"NewJobFromNewJobKeepsTheShownPageAndBuildsAFreshOne",
                     {{Step::kType, Shown::kLaunchPage, Kept::kNone, MainPanePages::kNewJobPage},
                      {Step::kNew, Shown::kFreshPage, Kept::kLaunchPage, MainPanePages::kNewJobPage},
                      {Step::kExisting, Shown::kExistingJob, Kept::kAnotherPage, MainPanePages::kOnGoingJobs}}},
        SequenceCase{"ResultsThenNewJobBringsBackTheTypedPage",
                     {{Step::kType, Shown::kLaunchPage, Kept::kNone, MainPanePages::kNewJobPage},
                      {Step::kResults, Shown::kResults, Kept::kLaunchPage, MainPanePages::kResultsPage},
                      {Step::kNew, Shown::kLaunchPage, Kept::kLaunchPage, MainPanePages::kNewJobPage}}},
        // A landing page standing in for a failed new-job page is never kept: the next new job
        // gets a working page.
        SequenceCase{"AFailedNewJobPageIsNeverKept",
                     {{Step::kNewFailing, Shown::kLanding, Kept::kLaunchPage, MainPanePages::kNewJobPage},
                      {Step::kExisting, Shown::kExistingJob, Kept::kNone, MainPanePages::kOnGoingJobs},
                      {Step::kNew, Shown::kFreshPage, Kept::kNone, MainPanePages::kNewJobPage}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

class PageSwitcherFallBack : public MainPaneRig
{
};

TEST_F(PageSwitcherFallBack, AFailingPageShowsTheLandingPageExactlyOnceEvenWhenThatFailsToo)
{
    // Two rounds: in the first the landing page loads; in the second the landing factory fails as
    // well.
    for (const bool landingFails : {false, true}) {
        SCOPED_TRACE(landingFails ? "the landing page fails too" : "the landing page loads");
        int resultsBuilt = 0;
        int landingBuilt = 0;
        QvShellRegistry::shared().registerFactory(QStringLiteral("JobResultsPage"), [&resultsBuilt](QWidget* parent) {
            return MakeResultsStandIn(parent, true, &resultsBuilt);
        });
        if (landingFails) {
            QvShellRegistry::shared().registerFactory(
                QStringLiteral("DefaultPageID"), [&landingBuilt](QWidget* parent) {
                    QWidget* page = MakeResultsStandIn(parent, true, &landingBuilt);
                    page->setObjectName(QStringLiteral("FailingLanding"));
                    return page;
                });
        }
        open(MainPanePages::kResultsPage, "any-job");
        // One build only: the failed page is not tried again.
        EXPECT_EQ(resultsBuilt, 1);
        QWidget* page = switcher().mainPanePage();
        if (landingFails) {
            // The failing landing page is built once and left shown, with no second fall-back and
            // so no loop.
            EXPECT_EQ(landingBuilt, 1);
            EXPECT_EQ(page->objectName(), "FailingLanding");
        } else {
            EXPECT_NE(dynamic_cast<LandingViewController*>(page), nullptr);
        }
        // The switcher's error-page attempt is over once open returns, even after two failures.
        EXPECT_FALSE(switcher().isAttemptingToShowErrorPage());
        // Puts back a working landing factory, so the next round and the rest of the test start
        // from a landing page that loads.
        QvShellRegistry::shared().registerFactory(QStringLiteral("DefaultPageID"), [](QWidget* parent) -> QWidget* {
            auto* landing = new LandingViewController(parent);
            landing->viewDidLoad();
            return landing;
        });
    }
    QvShellRegistry::shared().removeFactory(QStringLiteral("JobResultsPage"));
}

class LandingPage : public MainPaneRig
{
protected:
    // Null whenever the shown page is not a landing page.
    LandingViewController* shownLanding() { return dynamic_cast<LandingViewController*>(switcher().mainPanePage()); }
};

TEST_F(LandingPage, DefaultModeShowsNoTitleAndAnErrorTitleStaysForLaterLandingPages)
{
    // Requested directly in the default mode, the landing page hides its title.
    open(MainPanePages::kErrorPage);
    ASSERT_NE(shownLanding(), nullptr);
    EXPECT_FALSE(shownLanding()->pageTitle()->isVisible());

    // A job the back end does not know: its page cannot load.
    open(MainPanePages::kOnGoingJobs, "no-such-job");
    // A job the back end does not know falls back to the landing page in error mode, with its
    // title shown.
    ASSERT_NE(shownLanding(), nullptr);
    EXPECT_TRUE(shownLanding()->pageTitle()->isVisible());
    EXPECT_EQ(shownLanding()->pageTitle()->text(), "An error occurred");

    // A working page shown in between does not reset the mode: the next error page still shows the
    // error title.
    open(MainPanePages::kNewJobPage);
    ASSERT_NE(shownJobPage(), nullptr);
    open(MainPanePages::kErrorPage);
    ASSERT_NE(shownLanding(), nullptr);
    EXPECT_TRUE(shownLanding()->pageTitle()->isVisible());
    EXPECT_EQ(shownLanding()->pageTitle()->text(), "An error occurred");
}

TEST_F(LandingPage, ACancelledJobLandsOnTheCancelledTitle)
{
    // A file under "HELD" has its reads held by fHeld, so the job stays active until the gate
    // opens.
    WriteFile(fWork / "HELD/B001.mov", std::string(64 * 1024, 'h'));
    std::filesystem::create_directories(fWork / "RAID");
    const std::string held = makeJob("Held", {fWork / "HELD"}, {fWork / "RAID"}, false);
    ASSERT_FALSE(held.empty());
    // Cancelled while its reads are held; opening the gate then lets the job finish stopping.
    ASSERT_EQ(bridge().cancelJobWithUUID(held), 0);
    fHeld->open();
    // Waits up to kWait for the status this test expects of the stopped job.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(held) == 15; }, kWait));
    open(MainPanePages::kOnGoingJobs, held);
    ASSERT_NE(shownLanding(), nullptr);
    EXPECT_EQ(shownLanding()->pageTitle()->text(), "Job Cancelled");
    // The display mode is read from the class rather than from the page, so it is shared by all
    // landing pages.
    EXPECT_EQ(LandingViewController::displayMode(), LandingViewController::DisplayMode::kErrorMode);
}

TEST_F(LandingPage, TheJobPageHeaderFollowsTheLanguageAndFailsWithoutATranslation)
{
    {
        // ScopedEnv restores LANGUAGE at the end of this block, before the next request.
        ScopedEnv language("LANGUAGE", "ja");
        open(MainPanePages::kNewJobPage);
        ASSERT_NE(shownJobPage(), nullptr);
        // Under "ja" the header button is limited to 90, and otherwise to kJobViewButtonWidth.
        EXPECT_EQ(shownJobPage()->findChild<QvHeaderButton*>("fJobViewButton")->maximumWidth(), 90);
    }
    open(MainPanePages::kNewJobPage);
    ASSERT_NE(shownJobPage(), nullptr);
    EXPECT_EQ(shownJobPage()->findChild<QvHeaderButton*>("fJobViewButton")->maximumWidth(), kJobViewButtonWidth);
    {
        // Hiding "kResults" makes the job page fail. The override ends with the block, but the
        // landing page it caused stays shown for the checks below.
        QvScopedLocalisationOverride table;
        table.hide("kResults");
        open(MainPanePages::kNewJobPage);
    }
    ASSERT_NE(shownLanding(), nullptr);
    EXPECT_EQ(shownLanding()->pageTitle()->text(), "An error occurred");
}

} // namespace
