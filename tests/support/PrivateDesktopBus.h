#pragma once
// Desktop services without a desktop: private bus daemons standing in for the session and the
// system bus, and fake services on them that the test answers and inspects.

#include "support/TestSupport.h"

#include <QtDBus/QDBusMessage>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {

// Makes the process's QCoreApplication when there is none; it lives until the process ends.
void EnsureCoreApplication();

// A dbus-daemon of its own, stopped at destruction. Its configuration is the test's: it starts
// (activates) only the services described in `serviceFolder` (none when empty), never one the
// machine has installed, so a notification daemon or a desktop on the machine changes nothing.
class PrivateBusDaemon
{
public:
    explicit PrivateBusDaemon(const std::string& serviceFolder = {});
    ~PrivateBusDaemon();
    PrivateBusDaemon(const PrivateBusDaemon&) = delete;
    PrivateBusDaemon& operator=(const PrivateBusDaemon&) = delete;

    bool started() const { return fPid > 0; }
    const std::string& address() const { return fAddress; }
    // Why the daemon could not be started.
    const std::string& failure() const { return fFailure; }

private:
    ScopedTempDir fConfigFolder;
    std::string fAddress;
    std::string fFailure;
    pid_t fPid = 0;
};

// Two private daemons named for the scope by DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS;
// makes the application object first.
class PrivateDesktopBuses
{
public:
    PrivateDesktopBuses();
    bool started() const { return fSession.started() && fSystem.started(); }
    std::string failure() const { return fSession.failure() + fSystem.failure(); }
    const std::string& sessionAddress() const { return fSession.address(); }
    const std::string& systemAddress() const { return fSystem.address(); }

private:
    PrivateBusDaemon fSession;
    PrivateBusDaemon fSystem;
    std::optional<ScopedEnv> fSessionEnv;
    std::optional<ScopedEnv> fSystemEnv;
};

// A service answered by the test: owns the name on the bus and receives every call to the object
// at `rootPath` or below it, on a thread of its own. Every call is recorded before it is answered.
class FakeBusService
{
public:
    // The reply to send (call.createReply(...) or call.createErrorReply(...)), or nullopt to
    // never answer. Runs on the service's thread.
    using Handler = std::function<std::optional<QDBusMessage>(const QDBusMessage& call)>;

    FakeBusService(const std::string& busAddress, const std::string& name, const std::string& rootPath,
                   Handler handler);
    ~FakeBusService();
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    // The name is owned and the object registered; otherwise why not.
    bool ready() const;
    const std::string& failure() const;
    std::vector<QDBusMessage> calls() const;
    // The calls of one method, in order.
    std::vector<QDBusMessage> callsTo(const std::string& member) const;
    // Sends a signal (QDBusMessage::createSignal) from the service's own connection, so it comes
    // from the name's owner; false when it could not be sent. Any thread.
    bool emitSignal(const QDBusMessage& signal);

private:
    class Thread;
    std::unique_ptr<Thread> fThread;
};

} // namespace mavrel::test
