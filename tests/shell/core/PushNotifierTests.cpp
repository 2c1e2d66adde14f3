// Job-end notifications on a private session bus with a fake notification service, and the alert
// sounds they play through a recording player.

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "platform/BuildInfo.h"
#include "shell/core/QvHorn.h"
#include "shell/core/QvPushNotifier.h"
#include "support/FakeNotificationService.h"
#include "support/RecordingShellServices.h"
#include "support/RecordingSoundPlayer.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using mavrel::test::FakeNotificationService;
using mavrel::test::PrivateBusDaemon;
using mavrel::test::PrivateDesktopBuses;
using mavrel::test::RecordingShellServices;
using mavrel::test::ScopedEnv;
using mavrel::test::ScopedRecordingSoundPlayer;

namespace {

// The bus name and object path the fake service owns; the pretender signal in the view-action test
// is built from them, so it matches the real one on everything but its sender.
constexpr const char* kService = FakeNotificationService::kName;
constexpr const char* kPath = FakeNotificationService::kPath;

// Returns the text the loaded table gives for a key, so expectations follow the table instead of a
// fixed translation.
std::string Localised(const char* key)
{
    return QvStringGetLocalizeNSString(key);
}

// Pumps the main thread's events until the condition holds (at most ten seconds).
bool PumpUntil(const std::function<bool()>& condition)
{
    // The deadline is fixed once before the loop, so a condition that never holds makes the helper
    // return false after about ten seconds instead of hanging the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Each pass waits up to 20 ms for events, so D-Bus signals delivered through the event
        // loop are handled between checks.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Pumps for a short while so a signal that should be ignored has had the chance to arrive.
void PumpBriefly()
{
    // With nothing to wait for when a signal should be ignored, this just spends 300 ms processing
    // events; a wrongly handled signal would have shown by then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Each test gets private session buses, recording shell services installed in place of the
// previous ones, a recording sound player, and a horn that reads fSoundsAllowed each time it
// plays.
class PushNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a private bus daemon no test here can run, so the test is skipped with the
        // buses' own reason instead of failing.
        if (!fBuses.started())
            GTEST_SKIP() << fBuses.failure();
        fPreviousServices = QvShellServicesInstall(fServices);
        // Forcing the program inactive makes the notifier behave as in the background; the
        // foreground case in the settings test sets it to true itself.
        QvPushNotifier::setApplicationActiveOverride(false);
    }

    void TearDown() override
    {
        // The notifier goes first, before the override is cleared and the services restored, so
        // whatever it does when destroyed still sees the test's services.
        fNotifier.reset();
        QvPushNotifier::setApplicationActiveOverride(std::nullopt);
        if (fPreviousServices)
            QvShellServicesInstall(fPreviousServices);
    }

    // Starts the fake notification service on the private session bus; the no-service test never
    // calls this.
    void startService() { fService = std::make_unique<FakeNotificationService>(fBuses.sessionAddress()); }

    void makeNotifier()
    {
        fNotifier = std::make_unique<QvPushNotifier>();
        fNotifier->setHorn(&fHorn);
        // Records the uuid each view action would open instead of opening a page.
        fNotifier->setOpenJobPage([this](const std::string& uuid) { fOpenedJobs.push_back(uuid); });
        ASSERT_TRUE(fNotifier->initNotificationCenterForOptions(4));
    }

    size_t unavailableLines() const
    {
        // Counts the logged lines saying desktop notifications are unavailable; tests compare
        // counts before and after to check that the line is logged once per notifier and not again
        // on each notify.
        const std::vector<std::string> lines = fServices->loggedTexts();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Desktop notifications are not available: ") != std::string::npos;
        });
    }

    PrivateDesktopBuses fBuses;
    std::shared_ptr<RecordingShellServices> fServices = std::make_shared<RecordingShellServices>();
    std::shared_ptr<QvShellServices> fPreviousServices;
    ScopedRecordingSoundPlayer fPlayer;
    // Atomic because the horn's callback reads it on whichever thread plays, including the job
    // thread in the time-out test.
    std::atomic<bool> fSoundsAllowed{true};
    // The horn asks this callback before playing; false is the sounds-off case.
    QvHorn fHorn{[this](QvError*) { return fSoundsAllowed.load(); }};
    std::unique_ptr<FakeNotificationService> fService;
    std::unique_ptr<QvPushNotifier> fNotifier;
    std::vector<std::string> fOpenedJobs;
};

// The service and the player keep whole histories, so posted and played carry counts from case to
// case and each case checks only what it added.
TEST_F(PushNotifierTest, EachStatusPostsItsKindAndPlaysItsSound)
{
    struct Case
    {
        QvStatus status;
        QvError result;
        const char* titleKey; // null: nothing posted
        std::vector<std::string> actions;
        std::vector<std::string> sounds;
    };
    // The action list is the action key followed by its localised label, the identifier and label
    // pair the desktop notification spec uses; status 15 posts with no actions, and status 4
    // returns 2054 with nothing posted or played.
    const std::vector<Case> cases = {
        {1,
         0,
         "kJobFinished",
         {"kJobFinishedSuccessfullyViewAction", Localised("kJobFinishedSuccessfullyViewAction")},
         {"complete"}},
        {2, 0, "kJobErrored", {"kJobErroredViewAction", Localised("kJobErroredViewAction")}, {"dialog-error"}},
        {15, 0, "kJobCancelled", {}, {"dialog-error"}},
        {4, 2054, nullptr, {}, {}},
    };
    startService();
    makeNotifier();
    EXPECT_EQ(fNotifier->setupError(), 0);
    size_t posted = 0;
    size_t played = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("status " + std::to_string(c.status));
        EXPECT_EQ(fNotifier->notifyJobFinished(c.status, "Day 3 card A", "UUID-" + std::to_string(c.status)), c.result);
        const std::vector<QDBusMessage> calls = fService->service().callsTo("Notify");
        const std::vector<std::string> sounds = fPlayer->played();
        // Only sounds played since the previous case are compared.
        EXPECT_EQ(std::vector<std::string>(sounds.begin() + played, sounds.end()), c.sounds);
        played = sounds.size();
        if (c.titleKey == nullptr) {
            // A case that posts nothing must leave the Notify count where it was.
            EXPECT_EQ(calls.size(), posted);
            continue;
        }
        ASSERT_EQ(calls.size(), posted + 1);
        posted = calls.size();
        const QList<QVariant> arguments = calls.back().arguments();
        // Notify takes eight arguments: application name, replaced id, icon, summary, body,
        // actions, hints and expiry timeout, so index 3 is the title and 4 the body.
        ASSERT_EQ(arguments.size(), 8);
        EXPECT_EQ(arguments[0].toString(), "Mavrel");
        // A replaced id of 0 asks for a new notification instead of replacing one.
        EXPECT_EQ(arguments[1].toUInt(), 0u);
        EXPECT_EQ(arguments[3].toString().toStdString(), Localised(c.titleKey));
        // Checks the title was translated and not passed through as the raw key.
        EXPECT_NE(arguments[3].toString().toStdString(), c.titleKey);
        EXPECT_NE(arguments[4].toString().toStdString().find("Day 3 card A"), std::string::npos);
        std::vector<std::string> actions;
        for (const QString& action : arguments[5].toStringList())
            actions.push_back(action.toStdString());
        EXPECT_EQ(actions, c.actions);
        const QVariantMap hints = qdbus_cast<QVariantMap>(arguments[6]);
        // The hint asks the desktop not to play its own sound, since the horn plays one.
        EXPECT_EQ(hints.value("suppress-sound").toBool(), true);
        EXPECT_EQ(hints.value("desktop-entry").toString().toStdString(), QvApplicationIdentifier());
        // An expiry of -1 leaves the timeout to the server.
        EXPECT_EQ(arguments[7].toInt(), -1);
    }
}

TEST_F(PushNotifierTest, TheJobIdIsAValueNeverAFormat)
{
    startService();
    makeNotifier();
    // The job name carries percent signs, quotes, non-ASCII bytes and a %s; it must appear
    // unchanged in the body, which holds only if it is inserted as text rather than used as a
    // format.
    const std::string jobID = "50% \"A\" \xC3\x9C"
                              "ber %s";
    ASSERT_EQ(fNotifier->notifyJobFinished(1, jobID, "U1"), 0);
    const std::vector<QDBusMessage> calls = fService->service().callsTo("Notify");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].arguments()[4].toString().toStdString().find(jobID), std::string::npos)
        << calls[0].arguments()[4].toString().toStdString();
}

// The localisation override is scoped to the loop body, so a hidden key is back for the next case;
// sound permission, foreground and missing events are also set fresh on each iteration.
TEST_F(PushNotifierTest, WhatIsSentAndPlayedUnderTheSettingsAndTheForeground)
{
    struct Case
    {
        const char* name;
        const char* hiddenKey; // a text the table lacks
        bool soundsAllowed;
        bool active;
        std::set<std::string> missingSounds;
        QvError result;
        size_t sent;
        std::vector<std::string> sounds;
    };
    // A hidden title or body text makes the call return 2098 and send nothing; sounds off still
    // posts; a theme lacking "complete" falls back to "bell"; in front, nothing is sent but the
    // sound still plays.
    const std::vector<Case> cases = {
        {"plain", nullptr, true, false, {}, 0, 1, {"complete"}},
        {"no title text", "kJobFinished", true, false, {}, 2098, 0, {}},
        {"no body text", "kJobFinishedDescription", true, false, {}, 2098, 0, {}},
        {"sounds off", nullptr, false, false, {}, 0, 1, {}},
        {"theme lacks the event", nullptr, true, false, {"complete"}, 0, 1, {"bell"}},
        {"program in front", nullptr, true, true, {}, 0, 0, {"complete"}},
    };
    startService();
    makeNotifier();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvScopedLocalisationOverride localisation;
        if (c.hiddenKey != nullptr)
            localisation.hide(c.hiddenKey);
        fSoundsAllowed = c.soundsAllowed;
        QvPushNotifier::setApplicationActiveOverride(c.active);
        fPlayer->setMissingEvents(c.missingSounds);
        // Counts taken before the call so each case checks only its own Notify calls and sounds.
        const size_t sentBefore = fService->service().callsTo("Notify").size();
        const size_t playedBefore = fPlayer->played().size();
        EXPECT_EQ(fNotifier->notifyJobFinished(1, "J", "U"), c.result);
        EXPECT_EQ(fService->service().callsTo("Notify").size() - sentBefore, c.sent);
        const std::vector<std::string> played = fPlayer->played();
        EXPECT_EQ(std::vector<std::string>(played.begin() + playedBefore, played.end()), c.sounds);
    }
}

// The key is hidden before makeNotifier, so the action label is missing at set-up: setup records
// 2167, yet an errored job still posts, with an empty action list.
TEST_F(PushNotifierTest, AnUntranslatedActionTitleIsASetupErrorNotAFailure)
{
    startService();
    QvScopedLocalisationOverride localisation;
    localisation.hide("kJobErroredViewAction");
    makeNotifier();
    EXPECT_EQ(fNotifier->setupError(), 2167);
    EXPECT_EQ(fNotifier->notifyJobFinished(2, "J", "U"), 0);
    const std::vector<QDBusMessage> calls = fService->service().callsTo("Notify");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].arguments()[5].toStringList().isEmpty());
}

// Only an ActionInvoked that names a notification this notifier delivered, names its view action
// and comes from the service's owner opens the job.
TEST_F(PushNotifierTest, TheViewActionFromTheServiceOpensTheJob)
{
    startService();
    makeNotifier();
    ASSERT_EQ(fNotifier->notifyJobFinished(2, "J", "UUID-ERRORED"), 0);
    // The first notification here gets id 1, which the signals below refer to.
    ASSERT_EQ(fNotifier->deliveredIdentifiers(), std::vector<uint32_t>{1});

    // A click on the body, and the view action of an unknown notification: nothing.
    ASSERT_TRUE(fService->sendSignal("ActionInvoked", {1u, QStringLiteral("default")}));
    ASSERT_TRUE(fService->sendSignal("ActionInvoked", {77u, QStringLiteral("kJobErroredViewAction")}));
    // The same signal from a connection that does not own the service's name: nothing.
    {
        // A second, separately named connection to the same bus sends a signal with the same path,
        // interface and arguments; only its sender differs.
        QDBusConnection other =
            QDBusConnection::connectToBus(QString::fromStdString(fBuses.sessionAddress()), QStringLiteral("pretender"));
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
        signal.setArguments({1u, QStringLiteral("kJobErroredViewAction")});
        ASSERT_TRUE(other.send(signal));
        // Gives the stray signals time to arrive, so the empty check below means they were ignored
        // and not merely undelivered.
        PumpBriefly();
        QDBusConnection::disconnectFromBus(QStringLiteral("pretender"));
    }
    EXPECT_TRUE(fOpenedJobs.empty());

    ASSERT_TRUE(fService->sendSignal("ActionInvoked", {1u, QStringLiteral("kJobErroredViewAction")}));
    // The genuine signal arrives through the event loop, so the test pumps until the callback
    // fires.
    ASSERT_TRUE(PumpUntil([this] { return !fOpenedJobs.empty(); }));
    EXPECT_EQ(fOpenedJobs, std::vector<std::string>{"UUID-ERRORED"});
}

TEST_F(PushNotifierTest, RemovalClosesExactlyTheJobsNotifications)
{
    startService();
    makeNotifier();
    ASSERT_EQ(fNotifier->notifyJobFinished(1, "A", "UUID-A"), 0);
    ASSERT_EQ(fNotifier->notifyJobFinished(2, "B", "UUID-B"), 0);
    ASSERT_EQ(fNotifier->notifyJobFinished(15, "A", "UUID-A"), 0);
    ASSERT_EQ(fNotifier->notifyJobFinished(1, "C", "UUID-C"), 0);
    // Ids 1 to 4 follow the post order, so UUID-A owns 1 and 3.
    EXPECT_EQ(fNotifier->deliveredIdentifiers(), (std::vector<uint32_t>{1, 2, 3, 4}));

    QvError error = -1;
    EXPECT_TRUE(fNotifier->removeNotification("UUID-A", &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(fService->closedIds(), (std::vector<uint>{1, 3}));
    // A second removal finds nothing: it returns false, still reports no error and closes nothing
    // more.
    EXPECT_FALSE(fNotifier->removeNotification("UUID-A", &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(fService->closedIds().size(), 2u);

    // The service closed one itself: it is no longer ours to close.
    ASSERT_TRUE(fService->sendSignal("NotificationClosed", {4u, 2u}));
    // An unknown id is ignored, while id 4, closed by the service, is dropped, leaving only 2.
    ASSERT_TRUE(fService->sendSignal("NotificationClosed", {99u, 2u}));
    ASSERT_TRUE(PumpUntil([this] { return fNotifier->deliveredIdentifiers() == std::vector<uint32_t>{2}; }));

    // Releasing closes the one notification still delivered, id 2, and empties the list.
    fNotifier->releaseNotifications();
    EXPECT_EQ(fService->closedIds(), (std::vector<uint>{1, 3, 2}));
    EXPECT_TRUE(fNotifier->deliveredIdentifiers().empty());
}

TEST_F(PushNotifierTest, AServiceThatNeverAnswersCostsTheJobThreadOnlyTheTimeOut)
{
    startService();
    makeNotifier();
    fService->withhold();
    QvError result = -1;
    const auto start = std::chrono::steady_clock::now();
    // The call runs on its own thread as a job would, and the join measures how long it blocks.
    std::thread job([&] { result = fNotifier->notifyJobFinished(1, "J", "U"); });
    job.join();
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // A bound, not a measurement: the reply's time-out and room for a loaded machine, far below the
    // bus's own default of 25 seconds that a call without a time-out would wait.
    EXPECT_LT(spent, 3 * ZELPushNotifier::kReplyTimeoutMilliseconds) << "milliseconds";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(fService->service().callsTo("Notify").size(), 1u);
    // With no reply, no id came back, so nothing is recorded as delivered, though the sound still
    // plays.
    EXPECT_TRUE(fNotifier->deliveredIdentifiers().empty());
    EXPECT_EQ(fPlayer->played(), std::vector<std::string>{"complete"});
}

TEST_F(PushNotifierTest, WithoutServiceOrBusTheSoundStillPlays)
{
    struct Case
    {
        const char* name;
        bool bus;
        QvError removeError;
    };
    for (const Case c : {Case{"no service on the bus", true, 0}, Case{"no bus at all", false, 2166}}) {
        SCOPED_TRACE(c.name);
        mavrel::test::ScopedTempDir nowhere;
        std::optional<ScopedEnv> noBus;
        if (!c.bus)
            noBus.emplace("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.path() + "/none").c_str());
        const size_t linesBefore = unavailableLines();
        const size_t playedBefore = fPlayer->played().size();
        // Each iteration builds a fresh notifier, replacing the previous one.
        makeNotifier();
        EXPECT_EQ(fNotifier->setupError(), 0);
        EXPECT_FALSE(fNotifier->canPushNotifications());
        // Exactly one unavailability line is logged at set-up, and the later notifies and removal
        // add none.
        EXPECT_EQ(unavailableLines(), linesBefore + 1);
        EXPECT_EQ(fNotifier->notifyJobFinished(1, "J", "U"), 0);
        EXPECT_EQ(fNotifier->notifyJobFinished(2, "J", "U"), 0);
        // Both statuses still play their sound although nothing can be posted.
        EXPECT_EQ(fPlayer->played().size(), playedBefore + 2);
        QvError error = -1;
        EXPECT_FALSE(fNotifier->removeNotification("U", &error));
        // Removal reports 2166 without a bus, and no error with a bus but no service.
        EXPECT_EQ(error, c.removeError);
        EXPECT_EQ(unavailableLines(), linesBefore + 1);
    }
}

// Not a *Concurrency suite: ThreadSanitizer reports races inside libdbus and QtDBus themselves
// (connection state, message destruction) whenever two threads call on one bus connection, so
// this suite runs in the dev and address-sanitizer builds only.
TEST(PushNotifierThreads, TwoJobThreadsPostAtOnce)
{
    PrivateDesktopBuses buses;
    if (!buses.started())
        GTEST_SKIP() << buses.failure();
    ScopedRecordingSoundPlayer player;
    QvHorn horn([](QvError*) { return true; });
    // Set by hand since this test has no fixture; it is cleared at the end.
    QvPushNotifier::setApplicationActiveOverride(false);
    FakeNotificationService service(buses.sessionAddress());
    {
        QvPushNotifier notifier;
        notifier.setHorn(&horn);
        ASSERT_TRUE(notifier.initNotificationCenterForOptions(4));
        constexpr int kThreads = 2;
        constexpr int kEach = 10;
        std::vector<std::thread> jobs;
        // Each thread posts ten times under its own uuid, with status 1 or 2.
        for (int t = 0; t < kThreads; ++t)
            jobs.emplace_back([&notifier, t] {
                for (int i = 0; i < kEach; ++i)
                    EXPECT_EQ(notifier.notifyJobFinished(1 + t, "J", "UUID-" + std::to_string(t)), 0);
            });
        for (std::thread& job : jobs)
            job.join();
        EXPECT_EQ(service.service().callsTo("Notify").size(), static_cast<size_t>(kThreads * kEach));
        std::vector<uint32_t> ids = notifier.deliveredIdentifiers();
        std::sort(ids.begin(), ids.end());
        // After sorting, std::unique leaves one of each distinct id, so twenty means no two posts
        // got the same id.
        EXPECT_EQ(std::unique(ids.begin(), ids.end()) - ids.begin(), kThreads * kEach);
        EXPECT_EQ(player->played().size(), static_cast<size_t>(kThreads * kEach));
        QvError error = -1;
        EXPECT_TRUE(notifier.removeNotification("UUID-0", &error));
        // Removing thread 0's uuid leaves only thread 1's ten ids.
        EXPECT_EQ(notifier.deliveredIdentifiers().size(), static_cast<size_t>(kEach));
    }
    QvPushNotifier::setApplicationActiveOverride(std::nullopt);
}

// Where a sound server runs the event is heard; where none does (a build machine), the horn still
// returns at once with 0 and says so in one log line per run.
TEST(RealCanberra, PlayingReturnsAtOnceAndLogsAtMostOnce)
{
    auto services = std::make_shared<RecordingShellServices>();
    std::shared_ptr<QvShellServices> previous = QvShellServicesInstall(services);
    // The installed player and the shell services are saved so both can be put back at the end.
    std::shared_ptr<QvSoundPlayer> installed = QvSoundPlayerInstall(nullptr);
    QvHorn horn([](QvError*) { return true; });
    // Each play must return 0 whether or not a sound server runs.
    EXPECT_EQ(horn.play(QvHorn::QvSound::kJobFinished), 0);
    EXPECT_EQ(horn.play(QvHorn::QvSound::kJobFailed), 0);
    const std::vector<std::string> lines = services->loggedTexts();
    EXPECT_LE(lines.size(), 1u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Alert sounds are not available: ", 0), 0u) << line;
    QvSoundPlayerInstall(installed);
    QvShellServicesInstall(previous);
}

TEST(Horn, EventsOfTheSoundsAndTheEmptyOne)
{
    struct Case
    {
        int sound;
        std::string event;
        QvError error;
    };
    // Sounds 0 to 2 give events; 7 gives an empty name and error 2037.
    for (const Case& c : {Case{0, "complete", 0}, Case{1, "dialog-error", 0}, Case{2, "bell", 0}, Case{7, "", 2037}}) {
        QvError error = -1;
        EXPECT_EQ(QvHorn::getSound(static_cast<QvHorn::QvSound>(c.sound), &error), c.event);
        EXPECT_EQ(error, c.error);
    }
    ScopedRecordingSoundPlayer player;
    // An unavailable player does not make play fail, while an unknown sound still returns 2037.
    player->setUnavailable(true);
    QvHorn horn([](QvError*) { return true; });
    EXPECT_EQ(horn.play(QvHorn::QvSound::kUserAlert), 0);
    EXPECT_EQ(horn.play(static_cast<QvHorn::QvSound>(7)), 2037);
}

} // namespace
