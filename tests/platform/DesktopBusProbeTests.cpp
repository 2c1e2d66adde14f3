// The check of a bus on a socket of our own before Qt D-Bus is given it: a private dbus-daemon
// passes it, a socket that takes the connection and then fails to answer as a bus does is caught
// within the time given and never used again in the run, and a bus that is simply not there fails
// at once.

#include "platform/DesktopBus.h"
#include "platform/DesktopBusProbe.h"
#include "support/PrivateDesktopBus.h"
#include "support/SilentBus.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace mavrel::test;
using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 500ms;
// Far above the time-out, so a loaded machine never fails the test; a probe that waits for the
// bus without a bound never returns at all.
constexpr auto kBound = 10s;

struct ProbeCase
{
    const char* name;
    std::optional<SilentBus::Behaviour> silent; // else a private dbus-daemon
    const char* prefix;                         // put before the bus's address
    bool answers;
    bool reachedButSilent;
    const char* inReason;
};

TEST(DesktopBusProbe, OnlyABusThatAnswersHelloPasses)
{
    PrivateBusDaemon daemon;
    if (!daemon.started())
        GTEST_SKIP() << daemon.failure();
    ScopedTempDir nowhere;
    const std::string missing = "unix:path=" + nowhere.path() + "/none";
    const std::vector<ProbeCase> cases = {
        {"a bus", std::nullopt, "", true, false, ""},
        {"a missing socket, then a bus", std::nullopt, "missing;", true, false, ""},
        {"a transport that cannot be checked, then a bus", std::nullopt, "tcp:host=localhost,port=9;", true, false, ""},
        {"never accepts", SilentBus::Behaviour::kNeverAccepts, "", false, true, "no answer in time"},
        {"answers the authentication only", SilentBus::Behaviour::kAuthenticatesOnly, "", false, true,
         "no answer in time"},
        {"refuses the authentication", SilentBus::Behaviour::kRefusesAuthentication, "", false, true,
         "refused the authentication"},
        {"a missing socket", std::nullopt, "missing", false, false, "No such file or directory"},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SilentBus> silent;
        std::string address = daemon.address();
        if (c.silent) {
            silent.emplace(*c.silent);
            ASSERT_TRUE(silent->listening());
            address = silent->address();
        }
        const std::string prefix = c.prefix;
        if (prefix == "missing")
            address = missing;
        else if (prefix == "missing;")
            address = missing + ";" + address;
        else
            address = prefix + address;

        std::string reason;
        bool reached = !c.reachedButSilent;
        const auto start = std::chrono::steady_clock::now();
        const std::string usable = QvProbeBusAddress(address, kTimeout, &reason, &reached);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
        if (c.answers) {
            // The entry that answered, alone.
            EXPECT_EQ(usable, daemon.address()) << reason;
        } else {
            EXPECT_EQ(usable, "");
            EXPECT_NE(reason.find(c.inReason), std::string::npos) << reason;
        }
        EXPECT_EQ(reached, c.reachedButSilent) << reason;
    }
}

// A bus that took the connection and did not answer is left alone for the rest of the run: the
// next connection to its address fails at once, with the reason.
TEST(DesktopBusProbe, ASilentBusIsNotTriedAgain)
{
    EnsureCoreApplication();
    SilentBus silent(SilentBus::Behaviour::kAuthenticatesOnly);
    ASSERT_TRUE(silent.listening());
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", silent.address().c_str());
    std::string first;
    {
        QvDesktopBus bus(QvDesktopBus::kSession);
        EXPECT_FALSE(bus.connected(&first));
    }
    EXPECT_NE(first.find("the session bus at " + silent.address() + " did not answer ("), std::string::npos) << first;
    QvDesktopBus again(QvDesktopBus::kSession);
    std::string second;
    EXPECT_FALSE(again.connected(&second));
    EXPECT_NE(second.find("did not answer earlier; it is not used in this run"), std::string::npos) << second;
    EXPECT_EQ(silent.connections(), 1) << "the silent bus was tried again";
}

} // namespace
