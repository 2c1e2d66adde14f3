// The delegate's job-end services over a private session bus: the notice, the desktop notification
// and its removal, and what a desktop without a bus leaves of them.

#include "foundation/ShellServices.h"
#include "shell/AppDelegate.h"
#include "shell/ModalRun.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/QtMainThreadDispatcher.h"
#include "shell/core/QvPushNotifier.h"
#include "shell/core/ShellState.h"
#include "support/FakeNotificationService.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using mavrel::test::FakeNotificationService;
using mavrel::test::PrivateDesktopBuses;
using mavrel::test::ReadFile;
using mavrel::test::ScopedEnv;
using mavrel::test::ScopedRecordingSoundPlayer;
using mavrel::test::ScopedTempDir;

namespace {

// Counts the occurrences of text in the program's log under XDG_DATA_HOME. Each search restarts
// one character past the last match, so overlapping occurrences count too.
size_t LogLinesWith(const std::string& text)
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string log = ReadFile(std::string(dataHome != nullptr ? dataHome : "") + "/Mavrel/Logs/Mavrel.log");
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

// Each test gets private desktop buses, a Qt dispatcher installed as the main-thread dispatcher,
// fresh shell state, and an observer that collects the UUID of every job-finished notice in
// posting order.
class DelegateNotifications : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With no private bus there is nothing to notify over, so the test skips with the reason
        // the buses give.
        if (!fBuses.started())
            GTEST_SKIP() << fBuses.failure();
        fPrevious = QvMainThreadDispatcherInstall(fDispatcher);
        QvShellStateShared().reset();
        // The notifier sees the application as inactive for the whole test; TearDown lifts the
        // override with nullopt.
        QvPushNotifier::setApplicationActiveOverride(false);
        QvNotificationCenter::defaultCenter().addObserver(
            &fObserver, QvNotifications::Internal::Name::kJobFinished, [this](const QvNotification& notice) {
                fFinished.push_back(
                    notice.userInfo.at(QvNotifications::Internal::InfoKey::kUUIDStringKey).toString().toStdString());
            });
    }
    // Undoes SetUp in reverse: the delegate goes while the test's dispatcher is still installed
    // and running.
    void TearDown() override
    {
        fDelegate.reset();
        QvSetDialogsSuppressed(false);
        fDispatcher->stop();
        QvMainThreadDispatcherInstall(fPrevious);
        QvNotificationCenter::defaultCenter().removeObserver(&fObserver);
        QvPushNotifier::setApplicationActiveOverride(std::nullopt);
    }

    PrivateDesktopBuses fBuses;
    std::shared_ptr<QvQtMainThreadDispatcher> fDispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    std::shared_ptr<QvMainThreadDispatcher> fPrevious;
    std::unique_ptr<AppDelegate> fDelegate;
    QObject fObserver;
    std::vector<std::string> fFinished;
};

// Removing a job's notifications answers whether something was removed, and removes every one of
// them, not the first match only.
TEST_F(DelegateNotifications, JobEndsAreToldAndRemovedPerJob)
{
    // The fake service registers on the private session bus before the delegate is made, so the
    // delegate finds it when it sets up its notifier.
    FakeNotificationService service(fBuses.sessionAddress());
    ASSERT_TRUE(service.ready());
    ScopedRecordingSoundPlayer player;
    fDelegate = std::make_unique<AppDelegate>();

    // Statuses 2, 1 and 15 each return 0 and each make one Notify call; job A ends twice under the
    // same UUID, so it holds two notifications.
    EXPECT_EQ(fDelegate->notifyJobFinishedWith(2, "A", "UUID-A"), 0);
    EXPECT_EQ(fDelegate->notifyJobFinishedWith(1, "B", "UUID-B"), 0);
    EXPECT_EQ(fDelegate->notifyJobFinishedWith(15, "A", "UUID-A"), 0);
    // A status that is no job end: the notice still goes out, nothing is shown or played.
    EXPECT_EQ(fDelegate->notifyJobFinishedWith(4, "C", "UUID-C"), 2054);
    EXPECT_EQ(fFinished, (std::vector<std::string>{"UUID-A", "UUID-B", "UUID-A", "UUID-C"}));
    EXPECT_EQ(service.service().callsTo("Notify").size(), 3u);
    // The sound follows the status: 2 and 15 both play dialog-error, 1 plays complete, and 4 plays
    // nothing.
    EXPECT_EQ(player->played(), (std::vector<std::string>{"dialog-error", "complete", "dialog-error"}));

    QvError error = -1;
    // Ids follow Notify order, so A's two notifications are 1 and 3; one call closes both and
    // answers true with error 0.
    EXPECT_TRUE(fDelegate->removeNotification("UUID-A", &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(service.closedIds(), (std::vector<uint>{1, 3}));
    // Nothing of A is left: the answer is false, yet error stays 0 because nothing failed.
    EXPECT_FALSE(fDelegate->removeNotification("UUID-A", &error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(fDelegate->removeNotification("UUID-C", &error));

    // Termination closes what is left.
    fDelegate->applicationWillTerminate();
    EXPECT_EQ(service.closedIds(), (std::vector<uint>{1, 3, 2}));
}

TEST_F(DelegateNotifications, WithoutABusTheProgramStartsAndTheSoundsStillPlay)
{
    ScopedTempDir nowhere;
    // The session bus address names a socket in an empty directory, so any connection fails.
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.path() + "/none").c_str());
    ScopedRecordingSoundPlayer player;
    fDelegate = std::make_unique<AppDelegate>();
    // A missing bus is no setup error: the notifier is still made and reports 0, and the failure
    // shows only as one log line.
    ASSERT_NE(fDelegate->externalNotifier(), nullptr);
    EXPECT_EQ(fDelegate->externalNotifier()->setupError(), 0);
    EXPECT_EQ(LogLinesWith("Desktop notifications are not available: "), 1u);

    EXPECT_EQ(fDelegate->notifyJobFinishedWith(1, "A", "UUID-A"), 0);
    EXPECT_EQ(fFinished, std::vector<std::string>{"UUID-A"});
    EXPECT_EQ(player->played(), std::vector<std::string>{"complete"});
    QvError error = 0;
    // Without a bus, removal answers false with error 2166, where with a bus finding nothing
    // leaves 0.
    EXPECT_FALSE(fDelegate->removeNotification("UUID-A", &error));
    EXPECT_EQ(error, 2166);
    EXPECT_EQ(LogLinesWith("Desktop notifications are not available: "), 1u);
}

} // namespace
