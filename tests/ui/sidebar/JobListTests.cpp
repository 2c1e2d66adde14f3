// The job list over the real job center: rows in the job center's order, one widget per job for as
// long as the job stays, clicks that open a job's page or say it cannot be viewed yet, hover.

#include "foundation/QvString.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/sidebar/StoredPacketBridge.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// The UUIDs of the bridge's jobs in its order.
std::vector<std::string> BridgeOrder(Interface* bridge)
{
    std::vector<std::string> order;
    const uint32_t count = bridge->getNumberOfJobs();
    for (uint32_t index = 0; index < count; ++index) {
        QvError error = 0;
        const QvPlistValue packet = bridge->getMinimalJobDataForJobAt(index, &error);
        const QvPlistValue* frame = packet.dictionary()->find("kUUIDFrameType");
        order.push_back(*frame->array()->at(0).dictionary()->find("Data")->string());
    }
    return order;
}

std::vector<std::string> ListOrder(const JobList& list)
{
    std::vector<std::string> order;
    for (int row = 0; row < list.numberOfRows(); ++row)
        order.push_back(list.rowKey(row).toStdString());
    return order;
}

// Waits for a tick after this moment (the list reads the job center again): every tick sets the
// list's update flag, which the test clears first.
bool WaitForTick(JobList& list)
{
    // Clearing the flag first means that only a tick that comes after this call can satisfy the
    // wait; the function returns false if none comes within kWaitMilliseconds.
    list.clearCanUpdate();
    return QTest::qWaitFor([&] { return list.canUpdate(); }, kWaitMilliseconds);
}

// Adds nothing to DataHomeTest; it only gives these tests their suite name.
class JobListRows : public DataHomeTest
{
};

TEST_F(JobListRows, RowsFollowTheJobCenterAndKeepTheirWidget)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    JobList* list = program.list();
    // The first tick comes before the count is checked, so the zero rows are the result of a real
    // read of the job center.
    ASSERT_TRUE(WaitForTick(*list));
    EXPECT_EQ(list->numberOfRows(), 0) << "an empty job list has no rows";

    const std::string card = program.makeCard("CARD", {"A001.mov", "A002.mov"});
    const std::string first = program.startJob("First", {card}, {program.makeFolder("SSD1")});
    // The job is first awaited to its end, then awaited as a row, because its row only appears at
    // a later tick of the list.
    ASSERT_TRUE(program.waitForEnd(first));
    ASSERT_TRUE(program.waitForRow(first));
    JobCell* firstRow = program.cell(first);
    ASSERT_NE(firstRow, nullptr);
    EXPECT_EQ(list->indexOfKey(QString::fromStdString(first)), 0);
    // The widget carries its job's UUID as a property, while its object name is the same for every
    // row; the fID label shows the job ID passed to startJob.
    EXPECT_EQ(firstRow->property(JobCell::kUUIDProperty).toString().toStdString(), first);
    EXPECT_EQ(firstRow->objectName(), QStringLiteral("JobCellID"));
    EXPECT_EQ(firstRow->findChild<QLabel*>(QStringLiteral("fID"))->text(), QStringLiteral("First"));

    // A newer running job goes above the finished one: the finished one keeps its widget in row 1.
    program.holds().hold(program.fileLayer(), "*/HELD/*");
    const std::string held = program.makeCard("HELD", {"B001.mov"});
    const std::string second = program.startJob("Second", {held}, {program.makeFolder("SSD2")});
    ASSERT_TRUE(program.waitForStatus(second, kQvStatusCopying));
    ASSERT_TRUE(program.waitForRow(second));
    // The list is compared with the bridge's own order, read again here, so the test does not
    // depend on a fixed rule for sorting.
    EXPECT_EQ(ListOrder(*list), BridgeOrder(program.bridge()));
    EXPECT_EQ(list->indexOfKey(QString::fromStdString(second)), 0);
    EXPECT_EQ(list->indexOfKey(QString::fromStdString(first)), 1);
    EXPECT_EQ(program.cell(first), firstRow) << "the same widget serves the job after it moved down";
    JobCell* secondRow = program.cell(second);

    // Across ticks nothing is made again.
    ASSERT_TRUE(WaitForTick(*list));
    // Two ticks in a row ensure that at least one full read of the job center starts after the
    // checks above.
    ASSERT_TRUE(WaitForTick(*list));
    EXPECT_EQ(program.cell(first), firstRow);
    EXPECT_EQ(program.cell(second), secondRow);
    EXPECT_EQ(ListOrder(*list), BridgeOrder(program.bridge()));

    // A deleted job's row goes at the next tick.
    ASSERT_EQ(program.bridge()->deleteJobWith(first), 0);
    QTRY_COMPARE_WITH_TIMEOUT(list->numberOfRows(), 1, kWaitMilliseconds);
    EXPECT_EQ(list->rowKey(0).toStdString(), second);
    // Releasing the hold lets the second job end, so the test does not leave a copy blocked.
    program.holds().releaseAll();
    ASSERT_TRUE(program.waitForEnd(second));
}

// A job that left between the count and its fetch is left out until the next tick; the rows that
// stay keep their jobs.
TEST_F(JobListRows, AFetchThatFailsLeavesOnlyThatRowOut)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string card = program.makeCard("CARD", {"A001.mov"});
    const std::string job = program.startJob("Only", {card}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(job));
    const QvPlistValue real = program.minimalPacket(job);
    StoredPacketBridge stored;
    // Both packets are the real job's packet and differ only in their UUID, so any difference
    // between the rows comes from the UUID alone.
    stored.fPackets = {WithUUID(real, "u-1"), WithUUID(real, "u-2")};
    JobList* list = program.list();
    list->setRequests(&stored);
    // reloadData makes the list read from the stored bridge at once, without waiting for a tick.
    list->reloadData();
    ASSERT_EQ(list->numberOfRows(), 2);
    JobCell* kept = list->cellForJob(QStringLiteral("u-2"));

    // The count says three; the third fetch answers 2049.
    struct ShortBridge : StoredPacketBridge
    {
        // Only two packets are stored, so fetching index 2 fails and only that row should be
        // missing.
        uint32_t getNumberOfJobs() override { return 3; }
    } shortBridge;
    shortBridge.fPackets = stored.fPackets;
    list->setRequests(&shortBridge);
    list->reloadData();
    EXPECT_EQ(ListOrder(*list), (std::vector<std::string>{"u-1", "u-2"}));
    // The row that stays keeps the widget it had before the failed fetch.
    EXPECT_EQ(list->cellForJob(QStringLiteral("u-2")), kept);
    // Detaches the local bridge before it goes out of scope.
    list->setRequests(nullptr);
}

TEST_F(JobListRows, AClickOpensAViewableJobAndSaysWhenItCannotBeViewed)
{
    namespace Name = QvNotifications::Internal::Name;
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string card = program.makeCard("CARD", {"A001.mov"});
    const std::string job = program.startJob("Clicked", {card}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(job));
    const QvPlistValue real = program.minimalPacket(job);
    StoredPacketBridge stored(program.bridge());
    for (const int status : {0, 3, 8, 4, 5, 1, 2, 15})
        stored.fPackets.push_back(WithUUID(WithStatus(real, status), "job-" + std::to_string(status)));
    JobList* list = program.list();
    list->setRequests(&stored);
    list->reloadData();
    ASSERT_EQ(list->numberOfRows(), static_cast<int>(stored.fPackets.size()));

    QObject observer;
    int pageNotices = 0;
    // The observer object is the key that removeObserver uses at the end of the test; the lambda
    // counts the page-opening notices.
    QvNotificationCenter::defaultCenter().addObserver(&observer, Name::kOpenJob,
                                                      [&pageNotices](const QvNotification&) { ++pageNotices; });
    for (int row = 0; row < list->numberOfRows(); ++row) {
        JobCell* cell = list->cellForRow(row);
        const std::string uuid = list->rowKey(row).toStdString();
        SCOPED_TRACE(uuid);
        // A row with no status gets -1, which is not 0, 3 or 8, so it is expected to open like a
        // viewable job.
        const int status = cell->statusCode().value_or(-1);
        const size_t dialogsBefore = program.dialogs().count();
        const int noticesBefore = pageNotices;
        const std::string shownBefore = QvShellStateShared().fJobUUID;
        // The cell is scrolled into view and the rows are laid out so that the click at (20, 20)
        // lands on this cell.
        list->ensureWidgetVisible(cell, 0, 0);
        list->layoutRows();
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(20, 20));
        // For example, clicking "job-3" adds one dialog of type 21, sends no page notice, and
        // leaves the shown job's UUID as it was.
        if (status == 0 || status == 3 || status == 8) {
            ASSERT_EQ(program.dialogs().count(), dialogsBefore + 1);
            EXPECT_EQ(program.dialogs().dialogs().back().request.fType, 21);
            EXPECT_EQ(pageNotices, noticesBefore) << "the main pane stays";
            EXPECT_EQ(QvShellStateShared().fJobUUID, shownBefore);
            continue;
        }
        EXPECT_EQ(program.dialogs().count(), dialogsBefore);
        EXPECT_EQ(pageNotices, noticesBefore + 1);
        EXPECT_EQ(QvShellStateShared().fJobUUID, uuid);
        EXPECT_TRUE(QvShellStateShared().fDisplayOnGoingJob.get());
        // The row takes its selected look at the next reload; the row selected before lets go.
        list->reloadData();
        EXPECT_TRUE(cell->isSelected());
        EXPECT_EQ(list->selectedRowIndex(), row);
        // Exactly one row is selected at a time: the row clicked on an earlier pass must have lost
        // its selection.
        for (int other = 0; other < list->numberOfRows(); ++other) {
            if (other != row) {
                EXPECT_FALSE(list->cellForRow(other)->isSelected()) << "row " << other;
            }
        }
    }
    QvNotificationCenter::defaultCenter().removeObserver(&observer);
    list->setRequests(nullptr);
}

TEST_F(JobListRows, TheHoveredRowGrowsAtOnceAndShrinksWhenLeft)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string card = program.makeCard("CARD", {"A001.mov"});
    const std::string job = program.startJob("Hovered", {card}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(job));
    const QvPlistValue real = program.minimalPacket(job);
    StoredPacketBridge stored;
    stored.fPackets = {WithUUID(real, "top"), WithUUID(real, "middle"), WithUUID(real, "bottom")};
    JobList* list = program.list();
    list->setRequests(&stored);
    list->reloadData();
    // Laying out the rows gives each row its height and position before the heights are checked.
    list->layoutRows();
    JobCell* middle = list->cellForJob(QStringLiteral("middle"));
    JobCell* bottom = list->cellForJob(QStringLiteral("bottom"));
    ASSERT_NE(middle, nullptr);
    ASSERT_EQ(middle->height(), JobCell::kRestHeight);

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    // The enter event is sent straight to the middle row, so no real pointer movement is needed.
    QCoreApplication::sendEvent(middle, &enter);
    EXPECT_EQ(middle->height(), JobCell::kHoverHeight) << "at once, without waiting for a tick";
    // The bottom row starts after the top row at its resting height plus the middle row at its
    // hover height, so the rows are stacked with no gap.
    EXPECT_EQ(bottom->y(), JobCell::kRestHeight + JobCell::kHoverHeight);
    EXPECT_TRUE(middle->findChild<QLabel*>(QStringLiteral("fFullDescription"))->isVisibleTo(middle));
    // A reload keeps the hovered row tall; a new job above it moves the tall row with its job.
    stored.fPackets.insert(stored.fPackets.begin(), WithUUID(real, "new"));
    list->reloadData();
    EXPECT_EQ(list->indexOfKey(QStringLiteral("middle")), 2);
    EXPECT_EQ(middle->height(), JobCell::kHoverHeight);
    EXPECT_EQ(list->cellForJob(QStringLiteral("top"))->height(), JobCell::kRestHeight);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(middle, &leave);
    EXPECT_EQ(middle->height(), JobCell::kRestHeight);
    // A hover index of -1 means that no row counts as hovered after the leave.
    EXPECT_EQ(list->hoverIndex(), -1);
    EXPECT_FALSE(middle->findChild<QLabel*>(QStringLiteral("fFullDescription"))->isVisibleTo(middle));
    // Detaches the local bridge before it goes out of scope.
    list->setRequests(nullptr);
}

} // namespace
