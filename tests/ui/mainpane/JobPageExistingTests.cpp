// An existing job on the job page: read-only whatever its state, its delete button only once it has
// ended, its figures from the back end, and a page that never rewrites the next job's template.

#include "ForwardingRequests.h"
#include "MainPaneRig.h"

#include "app/MavrelProgram.h"
#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "shell/core/Interface.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/toolkit/QvPopUpButton.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Timeout in milliseconds, one minute, for every qWaitFor on a back-end job state in this file.
constexpr int kWait = 60000;

// Each test starts with three source folders of one file each and three empty destination folders
// under fWork, so each case can copy into a folder of its own.
class ExistingJobPage : public MainPaneRig
{
protected:
    void SetUp() override
    {
        MainPaneRig::SetUp();
        // A 1024-byte file; the finished case later expects its summary to read "1.00 KB / 1
        // File".
        WriteFile(fWork / "CARD/A001.mov", std::string(1024, 'a'));
        WriteFile(fWork / "BROKEN/B001.mov", std::string(1024, 'b'));
        // The case that is still running reads from HELD.
        WriteFile(fWork / "HELD/C001.mov", std::string(64 * 1024, 'c'));
        for (const char* folder : {"SSD", "RAID", "NAS"})
            std::filesystem::create_directories(fWork / folder);
    }
};

TEST_F(ExistingJobPage, IsReadOnlyAndOffersDeletionOnlyOnceTheJobHasEnded)
{
    // Each row pairs a job ID and its folders with whether the job was made ended, the status
    // statusOf must then report, and whether Delete Job must be visible.
    struct Case
    {
        const char* jobID;
        std::string source;
        std::string destination;
        bool ended;
        int32_t status;
        bool deletable;
    };
    const std::vector<Case> cases{{"Finished", fWork / "CARD", fWork / "SSD", true, 1, true},
                                  {"Errored", fWork / "BROKEN", fWork / "RAID", true, 2, true},
                                  {"Copying", fWork / "HELD", fWork / "NAS", false, 4, false}};
    // Every case makes a new job; jobs from earlier iterations stay in the list.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.jobID);
        const std::string uuid = makeJob(test.jobID, {test.source}, {test.destination}, test.ended);
        ASSERT_FALSE(uuid.empty());
        // A job made ended is checked at once. The running one is polled until it reports its
        // status, because it gets there only after the back end starts it.
        if (!test.ended) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(uuid) == test.status; }, kWait));
        }
        ASSERT_EQ(statusOf(uuid), test.status);
        open(MainPanePages::kOnGoingJobs, uuid);
        JobVC* page = shownJobPage();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->showsExistingJob());
        EXPECT_EQ(page->pageTitle()->text().toStdString(), test.jobID);
        EXPECT_FALSE(page->actionButtonOne()->isVisible()) << "an existing job has nothing to discard";
        // Visibility follows the case, but the title is checked for every case, hidden or not.
        EXPECT_EQ(page->actionButtonTwo()->isVisible(), test.deletable);
        EXPECT_EQ(QvMainPaneController::headerButton(page->actionButtonTwo())->text(), "Delete Job");
        // An empty list means the page exposes no control that could change the job.
        EXPECT_EQ(ChangeableControls(page), std::vector<std::string>{});
        EXPECT_EQ(paths(FormStackOf(page, "kSourcesFrameType")), std::vector<std::string>{test.source});
        EXPECT_EQ(paths(FormStackOf(page, "kDestinationFrameType")), std::vector<std::string>{test.destination});
        // Only the finished case's figures are compared, against the 1024-byte file written in
        // SetUp.
        if (test.status == 1) {
            EXPECT_EQ(PlainText(page->findChild<QLabel*>("fSourceInfoText")), "Total: 1.00 KB / 1 File");
        }
    }
}

// A job's page opened while the job ran offers its deletion once the job ends, without reopening;
// so does its results page.
TEST_F(ExistingJobPage, APageOpenedWhileItsJobRanOffersDeletionOnceItEnds)
{
    const std::string uuid = makeJob("Copying", {fWork / "HELD"}, {fWork / "NAS"}, false);
    ASSERT_FALSE(uuid.empty());
    // Waits for the running status before opening, so the button starts out hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusOf(uuid) == 4; }, kWait));
    open(MainPanePages::kOnGoingJobs, uuid);
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->actionButtonTwo()->isVisible());
    // Once fHeld is opened the job is expected to end. The wait keeps polling the page fetched
    // above, so the button has to appear without the page being reopened.
    fHeld->open();
    // On timeout the message carries the last status, which shows whether the job ended at all.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->actionButtonTwo()->isVisible(); }, kWait))
        << "status " << statusOf(uuid);
    EXPECT_EQ(QvMainPaneController::headerButton(page->actionButtonTwo())->text(), "Delete Job");
}

// Space on the "Results" or "Job Info" segment switches the page and leaves the keyboard on that
// segment of the page it opened, not on the sidebar.
TEST_F(ExistingJobPage, SpaceOnASegmentKeepsTheKeyboardOnTheSegment)
{
    const std::string uuid = makeJob("Finished", {fWork / "CARD"}, {fWork / "SSD"}, true);
    ASSERT_FALSE(uuid.empty());
    open(MainPanePages::kOnGoingJobs, uuid);
    ASSERT_NE(shownJobPage(), nullptr);
    // The window has to be shown and active, or setFocus leaves focusWidget null and the focus
    // checks below cannot pass.
    QWidget* window = MavrelMainWindow();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const char* segment : {"fTaskViewButton", "fJobViewButton"}) {
        SCOPED_TRACE(segment);
        // Fetched on each pass, because the first Space replaces the page the second segment lives
        // on.
        QWidget* page = QvSplitViewController::shared()->mainPanePage();
        auto* button = page->findChild<QWidget*>(QString::fromLatin1(segment));
        ASSERT_NE(button, nullptr);
        button->setFocus();
        // Precondition: the key click below goes to the segment itself.
        ASSERT_EQ(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        // Lets the page switch and the focus move settle before they are read.
        QApplication::processEvents();
        QWidget* opened = QvSplitViewController::shared()->mainPanePage();
        ASSERT_NE(opened, page) << "Space did not switch the page";
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // The opened page has its own button with the same object name; the name and the ancestry
        // check together place the focus there.
        EXPECT_EQ(focus->objectName().toStdString(), segment);
        EXPECT_TRUE(opened->isAncestorOf(focus));
    }
}

TEST_F(ExistingJobPage, ShowingAndTouchingAnOldJobNeverRewritesTheTemplate)
{
    // An old job made with no report and one thumbnail per clip: the rules would force its
    // thumbnail option on a page that could change it.
    QvError error = 0;
    QvPlistValue frames = QvPlistValue::MakeDictionary();
    // Starts from the real template's options frame, so only the Data of the named rows changes
    // and every other row keeps its default.
    QvPlistValue options = bridge().getNewJobTemplate(&error).dictionary()->get("kChecksumsAndReportsFrameType");
    frames.dictionary()->set("kChecksumsAndReportsFrameType", options.deepCopy());
    // Rewrites Data on each row whose Key matches. A key not in the frame changes nothing,
    // silently.
    auto set = [&frames](const std::string& key, int64_t value) {
        QvPlistValue& frame = *frames.dictionary()->find("kChecksumsAndReportsFrameType");
        for (size_t index = 0; index < frame.array()->size(); ++index) {
            QvPlistDictionary* payload = frame.array()->at(index).dictionary();
            if (*payload->get("Key").string() == key)
                payload->set("Data", QvPlistValue::MakeInteger(value));
        }
    };
    set("kReportFormatKey", 0);
    set("kThumbnailOptionsKey", 2);
    // The old job is made while the stored template has report 0 and thumbnail option 2.
    ASSERT_EQ(bridge().writeTemplateData(frames), 0);
    const std::string old = makeJob("Old", {fWork / "CARD"}, {fWork / "SSD"}, true);
    ASSERT_FALSE(old.empty());
    // The next job's template: PDF reports, MD5.
    set("kReportFormatKey", 1);
    set("kChecksumTypeKey", 1);
    // The second write changes report and checksum only; the check below confirms thumbnail option
    // 2 is still stored.
    ASSERT_EQ(bridge().writeTemplateData(frames), 0);
    ASSERT_EQ(storedOption("kThumbnailOptionsKey"), 2);
    // Snapshot of the stored template, compared once the page has been touched.
    const std::string before = templateText();

    open(MainPanePages::kOnGoingJobs, old);
    JobVC* page = shownJobPage();
    ASSERT_NE(page, nullptr);
    // Installed only after the page is open, so the count covers what touching the page does, not
    // what opening it does.
    ForwardingRequests requests(bridge());
    page->setRequests(&requests);
    InfoItem* thumbnails = row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kThumbnailOptionsKey");
    ASSERT_NE(thumbnails, nullptr);
    EXPECT_EQ(thumbnails->choices()->currentIndex(), 3) << "the old job's value is shown, not forced";
    EXPECT_FALSE(thumbnails->choices()->isEnabled());
    // Clicks on its rows, a change announced by a row and a pass of the rules write nothing.
    QTest::mouseClick(thumbnails->choices(), Qt::LeftButton);
    QTest::mouseClick(
        row(FormStackOf(page, "kChecksumsAndReportsFrameType"), "kThumbnailForFirstFrameKey")->switchControl(),
        Qt::LeftButton);
    // Announcing a change on a read-only page answers no error and still writes nothing.
    EXPECT_EQ(page->changesOccurredFor("kChecksumsAndReportsFrameType"), QvError(0));
    EXPECT_EQ(FormStackOf(page, "kChecksumsAndReportsFrameType")->infoSet()->sweepToEnableInfoItems(), 0);
    EXPECT_EQ(thumbnails->choices()->currentIndex(), 3);
    EXPECT_EQ(requests.countOf("writeTemplateData"), 0u);
    EXPECT_EQ(templateText(), before);
}

TEST_F(ExistingJobPage, TheResultsButtonOpensTheResultsOfAnExistingJobOnly)
{
    int built = 0;
    // The factory counts the pages it builds, so the test can tell whether the Results button
    // built one.
    QvShellRegistry::shared().registerFactory(QStringLiteral("JobResultsPage"), [&built](QWidget* parent) {
        ++built;
        auto* page = new QvMainPaneController(parent);
        page->viewDidLoad();
        return page;
    });
    // The page shown before any job is opened is the new-job page; its Results click must build
    // nothing and leave that page in place.
    JobVC* newJob = shownJobPage();
    QTest::mouseClick(newJob->findChild<QvHeaderButton*>("fTaskViewButton"), Qt::LeftButton);
    EXPECT_EQ(built, 0);
    EXPECT_EQ(shownJobPage(), newJob);

    const std::string uuid = makeJob("Done", {fWork / "CARD"}, {fWork / "SSD"}, true);
    open(MainPanePages::kOnGoingJobs, uuid);
    QTest::mouseClick(shownJobPage()->findChild<QvHeaderButton*>("fTaskViewButton"), Qt::LeftButton);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(QvShellStateShared().fJobUUID, uuid);
    EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kResultsPage);
    // Reached even after failed checks, since this test uses only EXPECT. Later tests therefore
    // never see the counting factory.
    QvShellRegistry::shared().removeFactory(QStringLiteral("JobResultsPage"));
}

} // namespace
