// After a start, the new job's results page opens by itself once the job can be viewed: once for
// that job, whatever row it holds, by one poller at a time, and not at all once the job is gone,
// nor while the new-job page has the keyboard (someone types the next job there).

#include "jobcenter/support/JobPackets.h"
#include "platform/MainThreadDispatcher.h"
#include "shell/AppDelegate.h"
#include "shell/ShellLinks.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"
#include "support/qt/FormStackOf.h"
#include "ui/mainpane/JobVC.h"
#include "ui/sidebar/JobList.h"
#include "ui/sidebar/SidebarRig.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

namespace {

namespace Name = QvNotifications::Internal::Name;

class FirstJobPoller : public DataHomeTest
{
protected:
    void SetUp() override
    {
        QvNotificationCenter::defaultCenter().addObserver(
            &fObserver, Name::kOpenJobResults,
            [this](const QvNotification&) { fOpened.push_back(QvShellStateShared().fJobUUID); });
    }
    void TearDown() override { QvNotificationCenter::defaultCenter().removeObserver(&fObserver); }

    // Starts a job as the job page does: sent through the delegate (which reloads the list), then
    // the poller. Its UUID is the row that arrived. The keyboard is then on the job list, unless
    // it stays in the new-job page.
    std::string startFromTheJobPage(SidebarProgram& program, const std::string& jobID, const std::string& card,
                                    const std::string& destination, bool keyboardStaysInTheNewJobPage = false)
    {
        JobList* list = program.list();
        if (!keyboardStaysInTheNewJobPage)
            list->setFocus(Qt::OtherFocusReason);
        std::vector<QString> before;
        for (int row = 0; row < list->numberOfRows(); ++row)
            before.push_back(list->rowKey(row));
        if (MavrelDelegate()->send(MakeJobPacket(jobID, {card}, {destination}), AppDelegate::kSendNewJob,
                                   std::nullopt) != 0)
            return {};
        list->waitToOpenFirstJobCell();
        for (int row = 0; row < list->numberOfRows(); ++row)
            if (std::find(before.begin(), before.end(), list->rowKey(row)) == before.end())
                return list->rowKey(row).toStdString();
        return {};
    }

    QObject fObserver;
    std::vector<std::string> fOpened;
};

TEST_F(FirstJobPoller, AJobWaitingBehindAnotherOpensOnceItStartsExactlyOnce)
{
    SidebarProgram program(HeldReads({"*/FIRST/*"}));
    ASSERT_TRUE(program.started());
    const std::string first =
        program.startJob("First", {program.makeCard("FIRST", {"A.mov"})}, {program.makeFolder("SSD1")});
    ASSERT_TRUE(program.waitForStatus(first, kQvStatusCopying));
    ASSERT_TRUE(program.waitForRow(first));

    const std::string waiting =
        startFromTheJobPage(program, "Waiting", program.makeCard("SECOND", {"B.mov"}), program.makeFolder("SSD2"));
    ASSERT_FALSE(waiting.empty());
    ASSERT_TRUE(program.waitForStatus(waiting, kQvStatusWaiting));
    ASSERT_TRUE(program.waitForRow(waiting));
    EXPECT_EQ(program.list()->indexOfKey(QString::fromStdString(waiting)), 1) << "below the running job";
    QTest::qWait(3 * JobList::kPollIntervalMilliseconds);
    EXPECT_TRUE(fOpened.empty()) << "neither the running job nor the waiting one";

    program.holds().releaseAll();
    ASSERT_TRUE(program.waitForEnd(waiting));
    QTRY_COMPARE_WITH_TIMEOUT(fOpened.size(), size_t{1}, kWaitMilliseconds);
    EXPECT_EQ(fOpened.front(), waiting);
    EXPECT_FALSE(program.list()->polledJobUUID().has_value());
    QTest::qWait(2 * JobList::kUpdateIntervalMilliseconds);
    EXPECT_EQ(fOpened.size(), 1u);
}

TEST_F(FirstJobPoller, ALaterStartReplacesThePoller)
{
    SidebarProgram program(HeldReads({"*/FIRST/*"}));
    ASSERT_TRUE(program.started());
    const std::string first =
        program.startJob("First", {program.makeCard("FIRST", {"A.mov"})}, {program.makeFolder("SSD1")});
    ASSERT_TRUE(program.waitForStatus(first, kQvStatusCopying));
    ASSERT_TRUE(program.waitForRow(first));
    const std::string second =
        startFromTheJobPage(program, "Second", program.makeCard("SECOND", {"B.mov"}), program.makeFolder("SSD2"));
    const std::string third =
        startFromTheJobPage(program, "Third", program.makeCard("THIRD", {"C.mov"}), program.makeFolder("SSD3"));
    ASSERT_FALSE(second.empty());
    ASSERT_FALSE(third.empty());
    ASSERT_NE(second, third);

    program.holds().releaseAll();
    ASSERT_TRUE(program.waitForEnd(second));
    ASSERT_TRUE(program.waitForEnd(third));
    QTRY_COMPARE_WITH_TIMEOUT(fOpened.size(), size_t{1}, kWaitMilliseconds);
    QTest::qWait(2 * JobList::kUpdateIntervalMilliseconds);
    EXPECT_EQ(fOpened, std::vector<std::string>{third}) << "only the last start's job opens";
}

TEST_F(FirstJobPoller, AJobGoneBeforeItStartsEndsThePollerWithoutAPage)
{
    SidebarProgram program(HeldReads({"*/FIRST/*"}));
    ASSERT_TRUE(program.started());
    const std::string first =
        program.startJob("First", {program.makeCard("FIRST", {"A.mov"})}, {program.makeFolder("SSD1")});
    ASSERT_TRUE(program.waitForStatus(first, kQvStatusCopying));
    ASSERT_TRUE(program.waitForRow(first));
    const std::string waiting =
        startFromTheJobPage(program, "Gone", program.makeCard("SECOND", {"B.mov"}), program.makeFolder("SSD2"));
    ASSERT_FALSE(waiting.empty());
    ASSERT_TRUE(program.waitForStatus(waiting, kQvStatusWaiting));
    ASSERT_TRUE(program.waitForRow(waiting));

    // Cancelled and deleted in one turn of the event loop (no tick between: a cancelled job can be
    // viewed), its thread waited for while only the dispatcher's requests run.
    Interface* bridge = program.bridge();
    ASSERT_EQ(bridge->cancelJobWithUUID(waiting), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QvError error = 0;
    while (bridge->isJobActive(waiting, &error) && std::chrono::steady_clock::now() < deadline) {
        QvMainThreadDispatcherCurrent()->pump(100);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(bridge->deleteJobWith(waiting), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!program.list()->polledJobUUID().has_value(), kWaitMilliseconds);
    program.holds().releaseAll();
    ASSERT_TRUE(program.waitForEnd(first));
    QTest::qWait(2 * JobList::kUpdateIntervalMilliseconds);
    EXPECT_TRUE(fOpened.empty());
}

// The next job typed into the new-job page when the job can be viewed: the poller ends and no page opens,
// so what is typed stays in the page; the job's page waits to be asked for.
TEST_F(FirstJobPoller, WhileTheNewJobPageHasTheKeyboardTheJobsPageWaitsToBeAskedFor)
{
    SidebarProgram program;
    ASSERT_TRUE(program.started());
    const QvSplitViewLink* pane = QvShellLinks::splitView().get();
    auto* page = pane != nullptr ? dynamic_cast<JobVC*>(pane->mainPanePage()) : nullptr;
    ASSERT_NE(page, nullptr);
    InfoItem* jobID = FormStackOf(page, "kJobFrameType")->infoSet()->existingRowView(0);
    ASSERT_TRUE(jobID != nullptr && jobID->inputText() != nullptr);
    jobID->inputText()->setFocus(Qt::OtherFocusReason);
    QWidget* typing = program.list()->window()->focusWidget();
    ASSERT_EQ(typing, jobID->inputText());

    const std::string job =
        startFromTheJobPage(program, "Typing", program.makeCard("CARD", {"A.mov"}), program.makeFolder("SSD"), true);
    ASSERT_FALSE(job.empty());
    // The next job's ID typed at once.
    QTest::keyClicks(typing, QStringLiteral("Day 2"));
    ASSERT_TRUE(program.waitForEnd(job));
    QTRY_VERIFY_WITH_TIMEOUT(!program.list()->polledJobUUID().has_value(), kWaitMilliseconds);
    EXPECT_TRUE(fOpened.empty());
    EXPECT_EQ(program.list()->window()->focusWidget(), typing);
    EXPECT_EQ(jobID->inputText()->text(), QStringLiteral("Day 2"));
    EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kNewJobPage);
}

} // namespace
