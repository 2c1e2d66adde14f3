// The task page over real jobs: it hands over to the landing page for a cancelled job or a packet
// it cannot read, slows its refresh only for its own job's end, stops polling when it leaves,
// deletes an ended job in the program's order and keeps the job's row when the back end refuses,
// and fetches only the rows in view of a job of 100,000 tasks.

#include "PageRequests.h"
#include "TaskPageRig.h"

#include "app/MavrelProgram.h"
#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/AppearanceProvider.h"
#include "shell/ShellLinks.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "support/qt/Screenshots.h"
#include "ui/mainpane/LandingViewController.h"
#include "ui/mainpane/QvHeaderButton.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/mainpane/TaskRowDelegate.h"
#include "ui/mainpane/TaskTableModel.h"
#include "ui/mainpane/TaskVC.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace mavrel::test;
using namespace QvNotifications::Internal;

namespace {

// Records the job list's removals into the test's event list.
class EventJobList : public FakeJobList
{
public:
    // Keeps a reference to the test's own vector, so that vector must outlive this list; the
    // deletion test declares it first for that reason.
    explicit EventJobList(std::vector<std::string>& events) : fEvents(events) {}
    void removeJobCell(const QString& jobUUID) override
    {
        // The base call comes first so fRemovedCells is updated before the event is recorded, and
        // "removeJobCell" then lands after the "deleteJob" that the requests record.
        FakeJobList::removeJobCell(jobUUID);
        fEvents.push_back("removeJobCell");
    }
    // Shared with the PageRequests and the kOpenJob observer, so a single vector holds the order
    // of every step of a deletion.
    std::vector<std::string>& fEvents;
};

class TaskPage : public TaskPageRig
{
protected:
    void SetUp() override
    {
        TaskPageRig::SetUp();
        // The landing page's display mode is static and outlives a page, so it is reset before and
        // after each test; otherwise one test's error mode would be read by the next.
        LandingViewController::resetDisplayMode();
        // Three files give a job of three tasks, which is the row count
        // AJobDeletedElsewhereLeavesAnEmptyTable expects.
        fCard = makeFolder("CARD", {{"A001.mov", 2048}, {"A002.wav", 1024}, {"A003.png", 512}});
        fSSD = makeFolder("SSD", {});
    }
    void TearDown() override
    {
        LandingViewController::resetDisplayMode();
        TaskPageRig::TearDown();
    }

    // Returns "" both when the job is refused and when it does not end within the wait, so callers
    // need only check for empty.
    std::string finishedJob(const std::string& jobID)
    {
        const std::string uuid = startJob(jobID, {fCard}, {fSSD});
        return !uuid.empty() && waitForEnd(uuid) ? uuid : std::string();
    }
    // The page's second action button is the one these tests treat as Delete Job.
    static bool deleteShown(TaskVC* page) { return !page->actionButtonTwo()->isHidden(); }

    std::string fCard;
    std::string fSSD;
};

TEST_F(TaskPage, ACancelledJobOrAnUnreadablePacketHandsOverToTheLandingPage)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    // A held job, cancelled while it copies.
    const std::string held = startJob("Held", {makeFolder("HELD", {{"B001.mov", 4096}})}, {fSSD});
    ASSERT_FALSE(held.empty());
    // The HELD folder's reads wait on fHeld, so the job is still copying when the cancel arrives;
    // the gate is opened only afterwards so the job can reach its end.
    ASSERT_EQ(bridge().cancelJobWithUUID(held), kQvNoError);
    fHeld->open();
    ASSERT_TRUE(waitForEnd(held));
    // 15 is the status this cancelled job ends with; the "cancelled" case below relies on the page
    // seeing that same status.
    ASSERT_EQ(statusOf(held), 15);

    // The finished job's packet without its job ID frame.
    QvPlistValue withoutID = jobPacket(done).deepCopy();
    // remove returns true only when the frame was there, so this proves the packet really lacks
    // it.
    ASSERT_TRUE(withoutID.dictionary()->remove("kJobIDFrameType"));
    // Once fJob is set, the page is handed this packet for the job instead of the one the bridge
    // builds.
    PageRequests requests(bridge());
    requests.fJob = withoutID;

    struct Case
    {
        const char* name;
        std::string uuid;
        bool unreadable;
        const char* title; // none: the page itself shows
    };
    // The last case reuses the finished job's UUID, so only the packet given through the requests
    // makes it unreadable.
    const Case cases[] = {
        {"finished", done, false, nullptr},
        {"cancelled", held, false, "kJobCanceled"},
        {"without its job ID", done, true, "kAnErrorOccured"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Reset for each case, or an earlier error case would leave the error mode standing for
        // the finished case.
        LandingViewController::resetDisplayMode();
        // With null requests the page reads the job straight through the bridge.
        delegate().setRequests(test.unreadable ? &requests : nullptr);
        TaskVC* page = openTaskPage(test.uuid);
        // A page is returned even in the handover cases; it exists but is hidden behind the
        // landing page.
        ASSERT_NE(page, nullptr);
        if (test.title == nullptr) {
            EXPECT_EQ(LandingViewController::displayMode(), LandingViewController::DisplayMode::kDefaultMode);
            // The title is the job ID given to startJob.
            EXPECT_EQ(page->pageTitleString(), std::optional<std::string>("Done"));
            EXPECT_TRUE(page->isVisible());
        } else {
            EXPECT_EQ(LandingViewController::displayMode(), LandingViewController::DisplayMode::kErrorMode);
            EXPECT_EQ(LandingViewController::errorModeTitle(), QvStringGetLocalizeNSString(test.title));
            EXPECT_FALSE(page->isVisible()) << "the landing page replaced it";
        }
    }
}

TEST_F(TaskPage, TheDeleteButtonShowsForEndedJobsOnly)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    PageRequests requests(bridge());
    delegate().setRequests(&requests);
    // Statuses 1 and 2 should show Delete; 4 and 0 should not. A finished job itself reads 1, as
    // the deletion test checks.
    for (const int32_t status : {1, 2, 4, 0}) {
        SCOPED_TRACE(status);
        // The finished job's packet with the status to show.
        QvPlistValue job = jobPacket(done).deepCopy();
        job.dictionary()
            ->find("kStatusCodeFrameType")
            ->array()
            ->at(0)
            .dictionary()
            ->set("Data", QvPlistValue::MakeInteger(status));
        requests.fJob = job;
        // The page is opened again for each status so that it loads the packet just put in fJob.
        TaskVC* page = openTaskPage(done);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(deleteShown(page), status == 1 || status == 2);
        // The two view switches show whatever the status is.
        EXPECT_FALSE(page->findChild<QvHeaderButton*>("fJobViewButton")->isHidden());
        EXPECT_FALSE(page->findChild<QvHeaderButton*>("fTaskViewButton")->isHidden());
    }
}

TEST_F(TaskPage, OnlyItsOwnJobsEndSlowsTheRefreshAndLeavingStopsIt)
{
    // The HELD reads are never released in this test, so the job cannot end by itself and the only
    // end the page hears of is the announced one.
    const std::string running = startJob("Held", {makeFolder("HELD", {{"B001.mov", 4096}})}, {fSSD});
    ASSERT_FALSE(running.empty());
    TaskVC* page = openTaskPage(running);
    ASSERT_NE(page, nullptr);
    // Exactly one timer runs while the job is ongoing.
    ASSERT_EQ(runningTimers(page).size(), 1u);
    EXPECT_EQ(runningTimers(page)[0]->interval(), TaskVC::kOngoingUpdateInterval);

    // Announced on a job's thread, as the program does.
    auto announce = [](const std::string& uuid) {
        // Posted from another thread and joined, then events are processed, so whatever the page
        // queues to the GUI thread has run before the checks.
        std::thread job([uuid] {
            QvNotificationCenter::defaultCenter().post(Name::kJobFinished,
                                                       {{InfoKey::kUUIDStringKey, QString::fromStdString(uuid)}});
        });
        job.join();
        QCoreApplication::processEvents();
    };
    // A finish for an unrelated UUID must leave the ongoing interval alone.
    announce("another-job");
    ASSERT_EQ(runningTimers(page).size(), 1u);
    EXPECT_EQ(runningTimers(page)[0]->interval(), TaskVC::kOngoingUpdateInterval);
    // Only this job's own UUID switches the timer to the post-job interval.
    announce(running);
    ASSERT_EQ(runningTimers(page).size(), 1u);
    EXPECT_EQ(runningTimers(page)[0]->interval(), TaskVC::kPostJobUpdateInterval);

    // Leaving for the new-job page: the page is out of the main pane, hidden and polls no more
    // while it waits for its deletion, which the switcher has asked for.
    QPointer<TaskVC> left(page);
    // The QPointer above turns null when the page is deleted, which shows whether the switch
    // deleted it at once or deferred it.
    delegate().openPage(MainPanePages::kNewJobPage, std::nullopt);
    ASSERT_TRUE(left) << "deleted later, never within the switch";
    ASSERT_NE(QvSplitViewController::shared(), nullptr);
    EXPECT_NE(QvSplitViewController::shared()->mainPanePage(), left.data());
    EXPECT_TRUE(left->isHidden());
    EXPECT_TRUE(runningTimers(left).empty());
    // Delivers the pending DeferredDelete events, the ones deleteLater posts; only then may the
    // page be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(left) << "the page left is deleted";
}

TEST_F(TaskPage, DeletingAnEndedJobOpensTheNewJobPageThenDeletesThenRemovesItsRow)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    std::vector<std::string> events;
    // The rig's list is released before the recording one is made, so only one fake job list is
    // alive while it records.
    fJobList.reset();
    EventJobList jobList(events);
    // The observer object is the key passed to removeObserver at the end; every kOpenJob
    // notification records "openPage".
    QObject observer;
    QvNotificationCenter::defaultCenter().addObserver(&observer, Name::kOpenJob,
                                                      [&](const QvNotification&) { events.push_back("openPage"); });
    PageRequests requests(bridge());
    // The requests append "deleteJob" to the same vector, which is how the expected order open,
    // delete, remove is seen.
    requests.fEvents = &events;
    delegate().setRequests(&requests);

    struct Case
    {
        const char* name;
        std::optional<QvError> refusal;
    };
    // The refused case has to run first: it leaves the job in place, and the deleted case then
    // removes it for real.
    for (const Case& test : {Case{"refused", QvError(2902)}, Case{"deleted", std::nullopt}}) {
        SCOPED_TRACE(test.name);
        events.clear();
        // With no code set, the deletion reaches the back end, as the -1 status afterwards shows.
        requests.fDeleteCode = test.refusal;
        // Baseline for the presenter, so each case counts only the dialogs it caused itself.
        const size_t dialogs = fPresenter.count();
        TaskVC* page = openTaskPage(done);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(deleteShown(page));
        QTest::mouseClick(static_cast<QvHeaderButton*>(page->actionButtonTwo()), Qt::LeftButton);
        // Lets the work queued by the click run before the events are checked.
        QCoreApplication::processEvents();
        if (test.refusal) {
            // The job still exists: its row stays, and the delegate said why (alert 13).
            EXPECT_EQ(events, (std::vector<std::string>{"openPage", "deleteJob"}));
            ASSERT_EQ(fPresenter.count(), dialogs + 1);
            EXPECT_EQ(fPresenter.dialogs().back().request.fType, 13);
            EXPECT_EQ(fPresenter.dialogs().back().request.fCode, 2902);
            EXPECT_TRUE(jobList.fRemovedCells.empty());
            // A refused delete leaves the job finished, still at status 1.
            EXPECT_EQ(statusOf(done), 1);
        } else {
            EXPECT_EQ(events, (std::vector<std::string>{"openPage", "deleteJob", "removeJobCell"}));
            EXPECT_EQ(jobList.fRemovedCells, std::vector<std::string>{done});
            EXPECT_EQ(fPresenter.count(), dialogs);
            // -1 is what statusOf gives once the bridge no longer knows the UUID.
            EXPECT_EQ(statusOf(done), -1) << "the job is gone";
        }
        // Both outcomes leave the new-job page live, since it is opened before the delete is
        // tried.
        EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kNewJobPage);
    }
    // The observer's lambda captures the local vector, so it must be removed before the test
    // returns.
    QvNotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(TaskPage, ATickFetchesOnlyTheRowsInViewOfAHundredThousandTasks)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    PageRequests requests(bridge());
    // The count is set, and every task fetched returns the real task 0's packet, so rows fill
    // without a job of that size.
    requests.fTaskCount = 100000;
    requests.fTask = taskPacket(done, 0);
    delegate().setRequests(&requests);
    TaskVC* page = openTaskPage(done);
    ASSERT_NE(page, nullptr);
    page->findChild<QTimer*>("fUpdateTimer")->stop(); // the ticks below are the test's own
    // The number of 50-pixel rows the viewport can show, rounded up; for example, a 420-pixel
    // viewport gives (420 + 49) / 50 = 9.
    const int visible = (page->findChild<QListView*>("fTableView")->viewport()->height() + 49) / 50;
    ASSERT_GT(visible, 0);

    requests.resetTaskFetches();
    page->reloadTable();
    // The row count follows the reported count alone; no row needs a fetch to be counted.
    EXPECT_EQ(page->model()->rowCount(), 100000);
    // At most two fetches beyond the rows in view, and at least one, so a reload never walks all
    // 100,000 tasks.
    EXPECT_LE(requests.taskFetches(), static_cast<size_t>(visible + 2));
    EXPECT_GE(requests.taskFetches(), 1u);
    EXPECT_LE(page->model()->statesHeld(), static_cast<size_t>(visible + 2));

    // Scrolled far down: the rows there are fetched and set up, the ones above dropped.
    QCoreApplication::processEvents();
    page->findChild<QListView*>("fTableView")->scrollTo(page->model()->index(60000), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const auto [first, last] = page->visibleRows();
    // Some slack below 60000 is allowed for where the list actually lands.
    ASSERT_GE(first, 59000);
    requests.resetTaskFetches();
    page->reloadTable();
    EXPECT_LE(requests.taskFetches(), static_cast<size_t>(visible + 2));
    EXPECT_LE(page->model()->statesHeld(), static_cast<size_t>(visible + 2));
    // The row now in view holds a state, while row 0, filled before the scroll, has been dropped.
    EXPECT_NE(page->model()->box(first), nullptr);
    EXPECT_EQ(page->model()->box(0), nullptr);
    EXPECT_TRUE(page->model()->index(last).data(kTaskRowFilledRole).toBool());

    // A count that comes back smaller empties the table to it.
    requests.fTaskCount = 2;
    // A reload with a smaller count cuts the table down to it.
    page->reloadTable();
    EXPECT_EQ(page->model()->rowCount(), 2);
}

TEST_F(TaskPage, RowsScrolledIntoViewAreDrawnBeforeTheNextTick)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    PageRequests requests(bridge());
    requests.fTaskCount = 100000;
    requests.fTask = taskPacket(done, 0);
    delegate().setRequests(&requests);
    TaskVC* page = openTaskPage(done);
    ASSERT_NE(page, nullptr);
    // With the timer stopped and no reload after the scroll, only the scroll itself can fill the
    // new rows.
    page->findChild<QTimer*>("fUpdateTimer")->stop(); // no tick from here on
    page->reloadTable();
    QCoreApplication::processEvents();
    page->findChild<QListView*>("fTableView")->scrollTo(page->model()->index(60000), QAbstractItemView::PositionAtTop);
    const auto [first, last] = page->visibleRows();
    ASSERT_GE(first, 59000);
    for (int row : {first, last})
        EXPECT_TRUE(page->model()->index(row).data(kTaskRowFilledRole).toBool()) << row;
    // Row 0 was filled by the earlier reload, so its absence shows that the scroll dropped it.
    EXPECT_EQ(page->model()->box(0), nullptr);
}

TEST_F(TaskPage, TheListTakesTheFocusScrollsByKeysAndAHoveredRowStaysReadable)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    PageRequests requests(bridge());
    requests.fTaskCount = 200;
    requests.fTask = taskPacket(done, 0);
    delegate().setRequests(&requests);
    TaskVC* page = openTaskPage(done);
    ASSERT_NE(page, nullptr);
    page->findChild<QTimer*>("fUpdateTimer")->stop();
    page->reloadTable();
    // The window is shown and activated because the focus and key clicks below go only to an
    // active window.
    QWidget* window = page->window();
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QListView* list = page->findChild<QListView*>("fTableView");

    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->hasFocus());
    QScrollBar* bar = list->verticalScrollBar();
    // 200 rows must overflow the viewport, or the key checks would pass with nothing to scroll.
    ASSERT_GT(bar->maximum(), 0);
    // The first Page Down goes to the last row in view, the next one scrolls a page.
    QTest::keyClick(list, Qt::Key_PageDown);
    QTest::keyClick(list, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);

    // The pointer over the first row: its status text still stands out from the row.
    const QRect first = list->visualRect(page->model()->index(0));
    QTest::mouseMove(list->viewport(), first.center());
    QApplication::processEvents();
    // Hover state comes from real pointer events, so this waits up to 2000 ms for the viewport to
    // register the pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->viewport()->underMouse(); }, 2000));
    const QImage picture = list->viewport()->grab().toImage();
    // Sampled 3 pixels inside the row's top-left corner, on the row's own background and away from
    // any text.
    const QColor row = picture.pixelColor(first.left() + 3, first.top() + 3);
    const QColor status(109, 120, 141);
    // The largest single-channel gap from the fixed colour; for example, a row of (40, 40, 40)
    // gives max(69, 80, 101) = 101, which passes the 60 floor.
    const int distance = std::max({std::abs(row.red() - status.red()), std::abs(row.green() - status.green()),
                                   std::abs(row.blue() - status.blue())});
    EXPECT_GE(distance, 60) << row.name().toStdString();
    SaveScreenshots(window, "mainpane", "ResultsHoveredRow");
    // Cleared so that later reads go straight to the bridge.
    delegate().setRequests(nullptr);
}

// A failed task reads "***Failed***" in the system red in both appearances (a verified one keeps
// the label's grey); in the dark appearance the header's plain buttons (Job Info, Delete Job) are
// dark controls with light titles, not light grey blocks.
TEST_F(TaskPage, AFailureReadsRedAndTheHeaderButtonsFollowTheAppearance)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    PageRequests requests(bridge());
    requests.fTaskCount = 1;
    QvPlistValue failed = taskPacket(done, 0).deepCopy();
    // Sets the Data of the payload keyed kErrorCodeKey to 281, which turns the copied task into a
    // failed one.
    for (const QvPlistValue& payload : *failed.dictionary()->find("kTaskFrameType")->array())
        if (*payload.dictionary()->find("Key")->string() == "kErrorCodeKey")
            payload.dictionary()->set("Data", QvPlistValue::MakeInteger(281));
    requests.fTask = failed;
    delegate().setRequests(&requests);
    TaskVC* page = openTaskPage(done);
    ASSERT_NE(page, nullptr);
    QWidget* window = page->window();
    window->resize(1200, 720);
    window->show();

    // HSL lightness runs from 0 to 255 and is read the same way for the button fills and the
    // titles.
    const auto lightness = [](const QColor& colour) { return colour.toHsl().lightness(); };
    // Counts strong reds only: red above 200 and both green and blue below 110.
    const auto redPixels = [](const QImage& picture, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                count += pixel.red() > 200 && pixel.green() < 110 && pixel.blue() < 110 ? 1 : 0;
            }
        return count;
    };
    using Appearance = QvAppearanceProvider::Appearance;
    for (const auto& [appearance, name] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        SCOPED_TRACE(name);
        QvAppearanceProvider::shared().forceAppearance(appearance);
        // Reloaded after forcing the appearance so the rows are rebuilt with that appearance's
        // colours.
        page->reloadTable();
        QApplication::processEvents();
        QListView* list = page->findChild<QListView*>("fTableView");
        ASSERT_EQ(page->model()->index(0).data(kTaskRowLabelTextRole).toString(), QStringLiteral("***Failed***"));
        const QImage rows = list->viewport()->grab().toImage();
        // The area where the delegate draws the row's status label, so red elsewhere in the row
        // does not count.
        const QRect status = TaskRowDelegate::statusRect(list->visualRect(page->model()->index(0)));
        EXPECT_GT(redPixels(rows, status), 20) << "the failure's label is red";

        const QImage header = window->grab().toImage();
        for (auto* button :
             {static_cast<QWidget*>(page->findChild<QvHeaderButton*>("fJobViewButton")), page->actionButtonTwo()}) {
            SCOPED_TRACE(button->objectName().toStdString());
            // The header comes from a grab of the whole window, so the point 6 pixels in at
            // mid-height is mapped into window coordinates.
            const QColor fill = header.pixelColor(button->mapTo(window, QPoint(6, button->height() / 2)));
            const QColor title = *static_cast<QvHeaderButton*>(button)->titleColor();
            if (appearance == Appearance::kDarkAqua) {
                EXPECT_LT(lightness(fill), 110) << fill.name().toStdString();
                EXPECT_GT(lightness(title), 200) << title.name().toStdString();
            } else {
                EXPECT_GT(lightness(fill), 240) << fill.name().toStdString();
                EXPECT_LT(lightness(title), 40) << title.name().toStdString();
            }
        }
    }
    // Ends the forcing before the screenshot, so later tests follow the system appearance again.
    QvAppearanceProvider::shared().forceAppearance(std::nullopt);
    SaveScreenshots(window, "mainpane", "ResultsFailedRow");
    delegate().setRequests(nullptr);
}

// A sideways scroll bar was seen in the results list, cutting "Verified" at the right and covering
// the last row. At the window's default size, wider and narrower, the rows are as wide as the list:
// no sideways bar, every result label whole, and the last row shows whole at the end.
TEST_F(TaskPage, TheResultLabelsShowWholeWithoutASidewaysBarAtEveryWidth)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    PageRequests requests(bridge());
    requests.fTaskCount = 200;
    requests.fTask = taskPacket(done, 0);
    delegate().setRequests(&requests);
    QWidget* window = MavrelMainWindow();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    TaskVC* page = openTaskPage(done);
    ASSERT_NE(page, nullptr);
    page->findChild<QTimer*>("fUpdateTimer")->stop();
    QListView* list = page->findChild<QListView*>("fTableView");
    // The default width, then wider and narrower, then back to the default, so a bar left over
    // from a resize would also show.
    for (int width : {1200, 1600, 1000, 900, 1200}) {
        SCOPED_TRACE(width);
        window->resize(width, 720);
        QApplication::processEvents();
        // Back to the top and reloaded, so the rows checked are the first ones in view at this
        // width.
        list->scrollToTop();
        page->reloadTable();
        QApplication::processEvents();
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        const QRect shown = list->viewport()->rect();
        const auto [first, last] = page->visibleRows();
        for (int row = first; row < last; ++row) {
            const QRect rowRect = list->visualRect(page->model()->index(row));
            // Only rows that end inside the viewport are checked; a row cut off at the bottom edge
            // is skipped.
            if (rowRect.bottom() <= shown.bottom()) {
                EXPECT_TRUE(shown.contains(TaskRowDelegate::statusRect(rowRect))) << "row " << row;
            }
        }
        list->scrollToBottom();
        QApplication::processEvents();
        // The last of the 200 rows must lie whole in the viewport once the list is scrolled to the
        // end.
        const QRect lastRow = list->visualRect(page->model()->index(page->model()->rowCount() - 1));
        EXPECT_TRUE(shown.contains(lastRow));
        EXPECT_TRUE(shown.contains(TaskRowDelegate::statusRect(lastRow)));
    }
    delegate().setRequests(nullptr);
}

TEST_F(TaskPage, AJobDeletedElsewhereLeavesAnEmptyTable)
{
    const std::string done = finishedJob("Done");
    ASSERT_FALSE(done.empty());
    TaskVC* page = openTaskPage(done);
    ASSERT_NE(page, nullptr);
    page->reloadTable();
    // Three rows, one for each file of the card.
    ASSERT_EQ(page->model()->rowCount(), 3);
    // Deleted from the job list while the page shows it: the count comes back with an error.
    ASSERT_EQ(bridge().deleteJobWith(done), kQvNoError);
    page->reloadTable();
    EXPECT_EQ(page->model()->rowCount(), 0);
    // Emptying the table also releases every row state it held.
    EXPECT_EQ(page->model()->statesHeld(), 0u);
}

} // namespace
