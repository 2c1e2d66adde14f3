// A job's end told outside the window, end to end: the program in-process on a private session bus
// with a fake notification service and a recording sound player, the program in the background.

#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/QvPushNotifier.h"
#include "shell/core/ShellState.h"
#include "support/FakeNotificationService.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingPresenter.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using mavrel::test::DataHomeTest;
using mavrel::test::FakeNotificationService;
using mavrel::test::MakeJobPacket;
using mavrel::test::PrivateDesktopBuses;
using mavrel::test::ProgramHarness;
using mavrel::test::RecordingPresenter;
using mavrel::test::ScopedRecordingSoundPlayer;
using mavrel::test::ScopedTempDir;

namespace {

// One minute is the limit for each wait on the program's asynchronous work.
constexpr int kWaitMilliseconds = 60000;

class JobEndNotificationEndToEnd : public DataHomeTest
{
protected:
    // Without the private buses the test cannot run, so it is skipped. Otherwise the notifier is
    // told the application is not active, so the job's end is told outside the window.
    void SetUp() override
    {
        if (!fBuses.started())
            GTEST_SKIP() << fBuses.failure();
        QvPushNotifier::setApplicationActiveOverride(false);
    }
    // Clears the override for later tests and removes the observers registered under fObserver,
    // whose lambdas hold references to the test's locals.
    void TearDown() override
    {
        QvPushNotifier::setApplicationActiveOverride(std::nullopt);
        QvNotificationCenter::defaultCenter().removeObserver(&fObserver);
    }

    PrivateDesktopBuses fBuses;
    QObject fObserver;
};

TEST_F(JobEndNotificationEndToEnd, AFinishedJobIsToldAndItsNotificationOpensIt)
{
    namespace Name = QvNotifications::Internal::Name;
    FakeNotificationService service(fBuses.sessionAddress());
    ASSERT_TRUE(service.ready()) << service.service().failure();
    ScopedRecordingSoundPlayer player;
    RecordingPresenter presenter;
    std::vector<std::string> finishedJobs;
    int openJobNotices = 0;
    QvNotificationCenter& center = QvNotificationCenter::defaultCenter();
    // Records the UUID carried by each job-finished notice. The later page check compares against
    // the first one.
    center.addObserver(&fObserver, Name::kJobFinished, [&finishedJobs](const QvNotification& notice) {
        finishedJobs.push_back(
            notice.userInfo.at(QvNotifications::Internal::InfoKey::kUUIDStringKey).toString().toStdString());
    });
    center.addObserver(&fObserver, Name::kOpenJob, [&openJobNotices](const QvNotification&) { ++openJobNotices; });

    ScopedTempDir work;
    mavrel::test::WriteFile(work / "CARD/A001.mov", std::string(64 * 1024, 'm'));
    std::filesystem::create_directories(work / "SSD");

    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
    // The job ID has a percent sign and quotes, so the check on the notification body shows they
    // come through unchanged. The test expects 0 from createNewJob.
    ASSERT_EQ(
        MavrelDelegate()->fInterface()->createNewJob(MakeJobPacket("Card 50% \"E\"", {work / "CARD"}, {work / "SSD"})),
        0);

    // Exactly one Notify call is expected. In the desktop notification Notify call, argument 4 is
    // the body and argument 5 is the list of actions.
    QTRY_COMPARE_WITH_TIMEOUT(service.service().callsTo("Notify").size(), size_t{1}, kWaitMilliseconds);
    const QDBusMessage notify = service.service().callsTo("Notify").front();
    EXPECT_NE(notify.arguments().value(4).toString().toStdString().find("Card 50% \"E\""), std::string::npos);
    EXPECT_TRUE(notify.arguments().value(5).toStringList().contains("kJobFinishedSuccessfullyViewAction"));
    QTRY_COMPARE_WITH_TIMEOUT(finishedJobs.size(), size_t{1}, kWaitMilliseconds);
    // The sound follows the posting on the job's thread.
    QTRY_COMPARE_WITH_TIMEOUT(player->played().size(), size_t{1}, kWaitMilliseconds);
    EXPECT_EQ(player->played(), std::vector<std::string>{"complete"});
    // No presenter was shown for the job's end.
    EXPECT_EQ(presenter.count(), 0u);

    // The user clicks the notification's view action: the job's page opens.
    const int noticesBefore = openJobNotices;
    // Invokes the view action on notification id 1, the id the fake service is later expected to
    // close.
    ASSERT_TRUE(service.sendSignal("ActionInvoked", {1u, QStringLiteral("kJobFinishedSuccessfullyViewAction")}));
    QTRY_VERIFY_WITH_TIMEOUT(openJobNotices > noticesBefore, kWaitMilliseconds);
    // The open-job notice has set the shown job to the finished one and the main pane to the
    // ongoing-jobs page.
    EXPECT_EQ(QvShellStateShared().fJobUUID, finishedJobs.front());
    EXPECT_EQ(QvShellStateShared().fCurrentLiveMainPanePage, MainPanePages::kOnGoingJobs);

    // Quitting closes what is still shown.
    EXPECT_TRUE(MavrelRequestQuit(MavrelQuitRequest::kSignal));
    // The quit request closes notification 1, which the service records as closed.
    EXPECT_EQ(service.closedIds(), std::vector<uint>{1});
    program.shutdown();
}

} // namespace
