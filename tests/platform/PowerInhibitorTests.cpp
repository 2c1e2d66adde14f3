// The desktop power inhibitor against a fake screen saver on a private session bus and a fake
// logind on a private system bus: what is asked, what is given back, and no bus at all.

#include "platform/PowerInhibitor.h"
#include "support/PrivateDesktopBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtDBus/QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// The fake screen saver returns this from Inhibit, and the test expects it back as the first
// argument of UnInhibit.
constexpr uint32_t kCookie = 4711;

// Turns each argument of a recorded call into text, so whole argument lists compare as string
// vectors.
std::vector<std::string> Texts(const QDBusMessage& call)
{
    std::vector<std::string> texts;
    for (const QVariant& argument : call.arguments())
        texts.push_back(argument.toString().toStdString());
    return texts;
}

// True once every write end of the pipe is closed, waiting up to `milliseconds` (copies of the
// descriptor in messages on their way through the bus library go a moment later than ours).
bool ReadEndSeesEnd(int readEnd, int milliseconds = 5000)
{
    pollfd entry{readEnd, POLLIN, 0};
    char byte = 0;
    // read() returns 0 only at end of file, which a pipe reports once every write end is closed. A
    // timeout, pending data or an error gives false, and because the pipe is non-blocking, read()
    // never waits.
    return poll(&entry, 1, milliseconds) == 1 && read(readEnd, &byte, 1) == 0;
}

// Each test gets the private buses and a fresh pipe: the write end plays the descriptor logind
// hands out, and the read end shows when every copy of it is closed.
class PowerInhibitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fBuses.started())
            GTEST_SKIP() << fBuses.failure();
        // Non-blocking keeps ReadEndSeesEnd from hanging in read(); close-on-exec keeps the ends
        // out of child processes.
        ASSERT_EQ(pipe2(fPipe, O_CLOEXEC | O_NONBLOCK), 0);
    }

    void TearDown() override
    {
        // Ends already given away were set to -1, so they are not closed twice.
        for (int end : fPipe)
            if (end >= 0)
                close(end);
    }

    // The screen saver answers Inhibit with the cookie; `error` makes every call fail.
    std::unique_ptr<FakeBusService> startScreenSaver(bool error = false)
    {
        auto service = std::make_unique<FakeBusService>(
            fBuses.sessionAddress(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
            [error](const QDBusMessage& call) -> std::optional<QDBusMessage> {
                // With `error` set, every member gets an AccessDenied error whose text the reason
                // test looks for. Otherwise Inhibit gets the cookie and any other member, such as
                // UnInhibit, gets an empty reply.
                if (error)
                    return call.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "inhibiting is off");
                if (call.member() == "Inhibit")
                    return call.createReply(QVariant::fromValue(kCookie));
                return call.createReply();
            });
        EXPECT_TRUE(service->ready()) << service->failure();
        return service;
    }

    // logind hands out the pipe's write end once; the test keeps no other copy of it.
    std::unique_ptr<FakeBusService> startLogind()
    {
        // QDBusUnixFileDescriptor holds its own duplicate of the descriptor, so closing fPipe[1]
        // right after leaves the fake as the only holder of a write end.
        auto descriptor = std::make_shared<std::optional<QDBusUnixFileDescriptor>>(QDBusUnixFileDescriptor(fPipe[1]));
        close(fPipe[1]);
        fPipe[1] = -1;
        // The descriptor and the mutex sit behind shared pointers so the copied handler shares
        // them; the lock makes the check and the reset one step.
        auto mutex = std::make_shared<std::mutex>();
        auto service = std::make_unique<FakeBusService>(
            fBuses.systemAddress(), "org.freedesktop.login1", "/org/freedesktop/login1",
            [descriptor, mutex](const QDBusMessage& call) -> std::optional<QDBusMessage> {
                std::lock_guard lock(*mutex);
                // Only the first Inhibit gets the descriptor, and any later or other call gets an
                // error, so a second Inhibit would surface as a failure.
                if (call.member() != "Inhibit" || !descriptor->has_value())
                    return call.createErrorReply("org.freedesktop.DBus.Error.Failed", "unexpected");
                QDBusMessage reply = call.createReply(QVariant::fromValue(**descriptor));
                // After the reset the fake holds no copy, so the only write end left is the one
                // sent in the reply.
                descriptor->reset();
                return reply;
            });
        EXPECT_TRUE(service->ready()) << service->failure();
        return service;
    }

    PrivateDesktopBuses fBuses;
    ScopedTempDir fTemp;
    // -1 marks an end that is already closed or handed to the fake logind.
    int fPipe[2] = {-1, -1};
};

TEST_F(PowerInhibitorTest, HoldTakesBothAndReleaseGivesBothBack)
{
    auto screenSaver = startScreenSaver();
    auto logind = startLogind();
    auto inhibitor = CreateDesktopPowerInhibitor();
    ASSERT_NE(inhibitor, nullptr);

    std::string reason;
    EXPECT_TRUE(inhibitor->hold(&reason)) << reason;
    EXPECT_TRUE(inhibitor->hold(&reason)) << reason; // held already: nothing asked again
    const std::vector<QDBusMessage> inhibits = screenSaver->callsTo("Inhibit");
    ASSERT_EQ(inhibits.size(), 1u);
    EXPECT_EQ(Texts(inhibits[0]), (std::vector<std::string>{"Mavrel", "Mavrel Job in progress..."}));
    ASSERT_EQ(logind->calls().size(), 1u);
    EXPECT_EQ(logind->calls()[0].interface().toStdString(), "org.freedesktop.login1.Manager");
    EXPECT_EQ(Texts(logind->calls()[0]),
              (std::vector<std::string>{"idle", "Mavrel", "Mavrel Job in progress...", "block"}));
    // This 200 ms wait must time out: while held, the inhibitor keeps its copy open, so no end of
    // file arrives.
    EXPECT_FALSE(ReadEndSeesEnd(fPipe[0], 200)) << "the descriptor must stay open while held";

    inhibitor->release();
    const std::vector<QDBusMessage> uninhibits = screenSaver->callsTo("UnInhibit");
    ASSERT_EQ(uninhibits.size(), 1u);
    EXPECT_EQ(uninhibits[0].arguments().value(0).toUInt(), kCookie);
    // With the fake's copy already dropped, end of file arrives only if release closed the
    // inhibitor's copy.
    EXPECT_TRUE(ReadEndSeesEnd(fPipe[0])) << "the descriptor was not closed at release";

    inhibitor->release(); // nothing held: nothing asked
    // Two calls in all, the one Inhibit and the one UnInhibit, so the second release asked for
    // nothing.
    EXPECT_EQ(screenSaver->calls().size(), 2u);
}

TEST_F(PowerInhibitorTest, OneServiceIsEnough)
{
    // The screen saver case runs first because startLogind can give away the pipe's write end only
    // once per test.
    for (const bool withScreenSaver : {true, false}) {
        SCOPED_TRACE(withScreenSaver ? "screen saver only" : "logind only");
        auto screenSaver = withScreenSaver ? startScreenSaver() : nullptr;
        auto logind = withScreenSaver ? nullptr : startLogind();
        auto inhibitor = CreateDesktopPowerInhibitor();
        std::string reason;
        EXPECT_TRUE(inhibitor->hold(&reason)) << reason;
        inhibitor.reset(); // the destructor releases
        if (screenSaver) {
            EXPECT_EQ(screenSaver->callsTo("UnInhibit").size(), 1u);
        } else {
            // Only logind was used, so the closed descriptor is the only sign that the destructor
            // released.
            EXPECT_TRUE(ReadEndSeesEnd(fPipe[0]));
        }
    }
}

TEST_F(PowerInhibitorTest, NothingToHoldGivesTheReason)
{
    struct Case
    {
        const char* what;
        bool buses;
        bool failingScreenSaver;
        const char* inReason;
    };
    const std::vector<Case> cases = {
        {"no bus", false, false, "no session bus"},
        {"no service", true, false, "org.freedesktop.login1 is not running"},
        {"the service refuses", true, true, "inhibiting is off"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Emplaced only in the no-bus case: both addresses then point at a socket path in the temp
        // folder that nothing created, so neither bus can be reached.
        std::optional<ScopedEnv> noSession, noSystem;
        if (!test.buses) {
            noSession.emplace("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + fTemp / "none").c_str());
            noSystem.emplace("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + fTemp / "none").c_str());
        }
        // Only the refusing case starts a service, so "no service" has both buses up and nothing
        // registered on them.
        auto screenSaver = test.failingScreenSaver ? startScreenSaver(true) : nullptr;
        auto inhibitor = CreateDesktopPowerInhibitor();
        std::string reason;
        EXPECT_FALSE(inhibitor->hold(&reason));
        EXPECT_NE(reason.find(test.inReason), std::string::npos) << reason;
        // A second hold must fail too and must accept a null reason pointer.
        EXPECT_FALSE(inhibitor->hold(nullptr));
        inhibitor->release();
        // Nothing was taken, so release must not send UnInhibit to the refusing screen saver.
        if (screenSaver) {
            EXPECT_TRUE(screenSaver->callsTo("UnInhibit").empty());
        }
    }
}

} // namespace
