// The job list's context menu: what it offers by status, actions that act on the job clicked even
// after the rows moved under the open menu and question, and a row that goes only with its job.

#include "foundation/QvString.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/QvPushNotifier.h"
#include "shell/core/ShellState.h"
#include "support/FakeNotificationService.h"
#include "support/PrivateDesktopBus.h"
#include "ui/sidebar/JobCell.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/sidebar/StoredPacketBridge.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

QString Text(const char* key)
{
    return QString::fromStdString(QvStringGetLocalizeNSString(key));
}

void RightClick(QWidget* widget, const QPoint& at = QPoint(20, 20))
{
    QTest::mouseClick(widget, Qt::RightButton, {}, at);
}

class JobListMenu : public DataHomeTest
{
};

TEST_F(JobListMenu, OffersWhatTheJobAllows)
{
    SidebarProgram program(HeldReads({"*/HELD/*"}));
    ASSERT_TRUE(program.started());
    JobList* list = program.list();

    // An empty list, and below the last row: no menu.
    RightClick(list->viewport());
    EXPECT_TRUE(program.menus().shown().empty());

    const std::string done =
        program.startJob("Done", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD1")});
    ASSERT_TRUE(program.waitForEnd(done));
    const std::string active =
        program.startJob("Active", {program.makeCard("HELD", {"B.mov"})}, {program.makeFolder("SSD2")});
    ASSERT_TRUE(program.waitForStatus(active, kQvStatusCopying));
    ASSERT_TRUE(program.waitForRow(active));
    ASSERT_TRUE(program.waitForRow(done));
    list->layoutRows();

    RightClick(list->viewport(), QPoint(20, list->viewport()->height() - 3));
    EXPECT_TRUE(program.menus().shown().empty()) << "below the last row";

    struct Case
    {
        std::string uuid;
        QStringList titles;
    };
    const Case cases[] = {
        {done, {Text("kRemove"), Text("kShowOffloadDetails")}},
        {active, {Text("kCancelJob"), Text("kShowOffloadDetails")}},
    };
    for (const Case& entry : cases) {
        RightClick(program.cell(entry.uuid));
        EXPECT_EQ(program.menus().lastTitles(), entry.titles) << entry.uuid;
        // A left click with Control asks for the same menu.
        QTest::mouseClick(program.cell(entry.uuid), Qt::LeftButton, Qt::ControlModifier, QPoint(20, 20));
        EXPECT_EQ(program.menus().lastTitles(), entry.titles) << entry.uuid;
    }
    program.holds().releaseAll();
    ASSERT_TRUE(program.waitForEnd(active));
}

// The menu is built on job B in row 0; a newer job then takes row 0 and B moves to row 1, while the
// menu is open (remove) or while the cancel question is (cancel). The action reaches B, never the job
// now in B's old row.
TEST_F(JobListMenu, ActionsReachTheClickedJobAfterTheRowsMoved)
{
    struct Case
    {
        const char* name;
        const char* action;
        // The answer to question 206; 0 for an action that asks nothing.
        int answer;
    };
    const Case cases[] = {
        {"cancel, yes", "kCancelJob", 1},
        {"cancel, no", "kCancelJob", 2},
        // Both jobs finished, so a remove of the job in B's old row would go through unnoticed.
        {"remove", "kRemove", 0},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        const bool cancel = std::string(entry.action) == "kCancelJob";
        // Jobs to cancel are held copying; jobs to remove run to their end.
        SidebarProgram program(
            HeldReads(cancel ? std::vector<std::string>{"*/B/*", "*/NEW/*"} : std::vector<std::string>{}));
        ASSERT_TRUE(program.started());
        // Jobs run side by side, so the newer one sorts above B.
        QvPlistValue settings = program.bridge()->readSettings();
        for (const QvPlistValue& payload : *settings.dictionary()->find("kFileTransfersFrameType")->array())
            if (*payload.dictionary()->find("Key")->string() == "kJobExecutionTypeKey")
                payload.dictionary()->set("Data", QvPlistValue::MakeBoolean(true));
        ASSERT_EQ(program.bridge()->updateSettings(settings), 0);
        // Each job is copying (to cancel) or finished (to remove) when the menu is used.
        const QvStatus state = cancel ? kQvStatusCopying : kQvStatusFinished;

        const std::string b = program.startJob("B", {program.makeCard("B", {"B.mov"})}, {program.makeFolder("S1")});
        ASSERT_TRUE(program.waitForStatus(b, state));
        ASSERT_TRUE(program.waitForRow(b));
        JobList* list = program.list();
        ASSERT_EQ(list->indexOfKey(QString::fromStdString(b)), 0);
        RightClick(program.cell(b));
        ASSERT_EQ(program.menus().lastTitles(), QStringList({Text(entry.action), Text("kShowOffloadDetails")}));

        std::string newer;
        const auto startNewer = [&] {
            newer = program.startJob("Newer", {program.makeCard("NEW", {"N.mov"})}, {program.makeFolder("S2")});
        };
        const auto newerOnTop = [&] {
            return !newer.empty() && program.hasSeen(newer, state) &&
                   list->indexOfKey(QString::fromStdString(newer)) == 0;
        };
        if (entry.answer != 0) {
            program.dialogs().queueAnswers({entry.answer});
            program.dialogs().setWhileOpen([&](const PresentedDialog&) { startNewer(); });
            program.dialogs().holdFirstUntil(newerOnTop);
        } else {
            startNewer();
            ASSERT_TRUE(QTest::qWaitFor(newerOnTop, kWaitMilliseconds));
            ASSERT_EQ(list->indexOfKey(QString::fromStdString(b)), 1) << "B moved down under the open menu";
        }
        ASSERT_TRUE(program.menus().trigger(Text(entry.action)));
        ASSERT_FALSE(newer.empty());
        if (entry.answer != 0) {
            ASSERT_EQ(program.dialogs().count(), 1u);
            EXPECT_EQ(program.dialogs().dialogs()[0].request.fType, 206);
        } else {
            EXPECT_EQ(program.dialogs().count(), 0u);
        }

        if (!cancel) {
            EXPECT_EQ(program.cell(b), nullptr) << "B's row went with B";
            ASSERT_NE(program.cell(newer), nullptr) << "the job in B's old row stays";
            EXPECT_EQ(list->indexOfKey(QString::fromStdString(newer)), 0);
            EXPECT_EQ(list->numberOfRows(), 1);
            EXPECT_EQ(program.bridge()->getNumberOfJobs(), 1u);
            EXPECT_EQ(program.statusOf(newer), kQvStatusFinished);
            continue;
        }
        EXPECT_EQ(list->indexOfKey(QString::fromStdString(b)), 1) << "B moved down under the open question";
        if (entry.answer == 1)
            EXPECT_TRUE(program.waitForStatus(b, kQvStatusCancelled));
        else
            EXPECT_FALSE(program.hasSeen(b, kQvStatusCancelled));
        EXPECT_FALSE(program.hasSeen(newer, kQvStatusCancelled)) << "the job in B's old row is untouched";
        EXPECT_EQ(program.statusOf(newer), kQvStatusCopying);
        program.holds().releaseAll();
        ASSERT_TRUE(program.waitForEnd(newer));
        ASSERT_TRUE(program.waitForEnd(b));
        EXPECT_EQ(program.statusOf(newer), kQvStatusFinished);
        EXPECT_EQ(program.statusOf(b), entry.answer == 1 ? kQvStatusCancelled : kQvStatusFinished);
    }
}

// The job goes on while the cancel question is up. When it ended meanwhile, either answer only closes
// the question: the job keeps its end and the main pane keeps showing it.
TEST_F(JobListMenu, ACancelAnsweredAfterTheJobEndedOnlyClosesTheQuestion)
{
    for (const int answer : {1, 2}) {
        SCOPED_TRACE(answer == 1 ? "yes" : "no");
        SidebarProgram program(HeldReads({"*/HELD/*"}));
        ASSERT_TRUE(program.started());
        const std::string job =
            program.startJob("Ending", {program.makeCard("HELD", {"A.mov"})}, {program.makeFolder("SSD")});
        ASSERT_TRUE(program.waitForStatus(job, kQvStatusCopying));
        ASSERT_TRUE(program.waitForRow(job));
        MavrelDelegate()->openPage(MainPanePages::kOnGoingJobs, job);
        ASSERT_TRUE(QvShellStateShared().fDisplayOnGoingJob.get());

        RightClick(program.cell(job));
        program.dialogs().queueAnswers({answer});
        // The job runs to its end while the question is open.
        program.dialogs().setWhileOpen([&](const PresentedDialog&) { program.holds().releaseAll(); });
        program.dialogs().holdFirstUntil([&] { return program.hasSeen(job, kQvStatusFinished); });
        ASSERT_TRUE(program.menus().trigger(Text("kCancelJob")));
        ASSERT_EQ(program.dialogs().count(), 1u);
        EXPECT_EQ(program.dialogs().dialogs()[0].request.fType, 206);

        QApplication::processEvents();
        EXPECT_EQ(program.statusOf(job), kQvStatusFinished);
        EXPECT_FALSE(program.hasSeen(job, kQvStatusCancelled));
        EXPECT_TRUE(QvShellStateShared().fDisplayOnGoingJob.get()) << "the pane stays on the job";
        EXPECT_EQ(QvShellStateShared().fJobUUID, job);
        EXPECT_NE(program.cell(job), nullptr);
        EXPECT_EQ(program.dialogs().count(), 1u) << "nothing else is said";
    }
}

// Remove: the main pane leaves the job first; the row and the job's notifications go only when the
// back end deleted the job, and an action whose job has left the list does nothing.
TEST_F(JobListMenu, RemoveTakesTheRowOnlyWithTheJob)
{
    namespace Name = QvNotifications::Internal::Name;
    PrivateDesktopBuses buses;
    if (!buses.started())
        GTEST_SKIP() << buses.failure();
    FakeNotificationService service(buses.sessionAddress());
    ASSERT_TRUE(service.ready()) << service.service().failure();
    QvPushNotifier::setApplicationActiveOverride(false);

    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const std::string job =
        program.startJob("Removed", {program.makeCard("CARD", {"A.mov"})}, {program.makeFolder("SSD")});
    ASSERT_TRUE(program.waitForEnd(job));
    QTRY_COMPARE_WITH_TIMEOUT(service.service().callsTo("Notify").size(), size_t{1}, kWaitMilliseconds);
    ASSERT_TRUE(program.waitForRow(job));
    JobList* list = program.list();
    MavrelDelegate()->openPage(MainPanePages::kOnGoingJobs, job);
    ASSERT_TRUE(QvShellStateShared().fDisplayOnGoingJob.get());

    // Refused (a bridge that answers 2902): the delegate's alert 13, the row and the notification stay.
    StoredPacketBridge refusing(program.bridge());
    refusing.fDeleteAnswer = 2902;
    MavrelDelegate()->setRequests(&refusing);
    RightClick(program.cell(job));
    ASSERT_TRUE(program.menus().trigger(Text("kRemove")));
    ASSERT_EQ(program.dialogs().count(), 1u);
    EXPECT_EQ(program.dialogs().dialogs()[0].request.fType, 13);
    EXPECT_EQ(program.dialogs().dialogs()[0].request.fCode, 2902);
    EXPECT_EQ(refusing.fDeleted, std::vector<std::string>{job});
    EXPECT_NE(program.cell(job), nullptr);
    EXPECT_FALSE(program.cell(job)->willDisappear()) << "the row that stays answers the mouse";
    EXPECT_TRUE(service.closedIds().empty());
    EXPECT_FALSE(QvShellStateShared().fDisplayOnGoingJob.get()) << "the pane left the job first";
    MavrelDelegate()->setRequests(nullptr);

    // Deleted: the row and the notification go.
    MavrelDelegate()->openPage(MainPanePages::kOnGoingJobs, job);
    RightClick(program.cell(job));
    QMenu* menu = program.menus().lastMenu();
    ASSERT_TRUE(program.menus().trigger(Text("kRemove")));
    EXPECT_EQ(program.dialogs().count(), 1u);
    EXPECT_EQ(program.cell(job), nullptr);
    EXPECT_EQ(list->numberOfRows(), 0);
    EXPECT_EQ(service.closedIds(), std::vector<uint>{1});
    EXPECT_EQ(program.bridge()->getNumberOfJobs(), 0u);
    EXPECT_FALSE(QvShellStateShared().fDisplayOnGoingJob.get());

    // The same menu again: its job is gone, nothing happens.
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions())
        action->trigger();
    EXPECT_EQ(program.dialogs().count(), 1u);
    EXPECT_EQ(list->numberOfRows(), 0);
    QvPushNotifier::setApplicationActiveOverride(std::nullopt);
}

} // namespace
