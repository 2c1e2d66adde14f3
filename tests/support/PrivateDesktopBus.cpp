// Private session and system bus daemons, and the fake services on them.

#include "support/PrivateDesktopBus.h"

#include "support/OffloadChecks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>

namespace mavrel::test {

void EnsureCoreApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    // These are static because QCoreApplication keeps references to argc and argv for its whole
    // life; the application made here is never deleted, so they must outlive every test.
    static int argc = 1;
    static char name[] = "mavrel-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

namespace {

// What the daemon's own session configuration holds, less the machine's service folders (the
// standard ones and every folder of XDG_DATA_DIRS): only the test's folder, when it gives one.
std::string BusConfiguration(const std::string& serviceFolder)
{
    // The policy lets any client send to, eavesdrop on and own any name, so the fake services can
    // claim whatever well-known names the code under test calls. The daemon listens on a fresh
    // socket under /tmp and authenticates by EXTERNAL.
    std::string text = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <keep_umask/>\n"
                       "  <listen>unix:tmpdir=/tmp</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n";
    // Without a servicedir element, bus activation finds no service files at all, so no machine
    // service can be started on this bus.
    if (!serviceFolder.empty())
        text += "  <servicedir>" + serviceFolder + "</servicedir>\n";
    return text + "</busconfig>\n";
}

} // namespace

// On any failure fFailure is set and the constructor returns before fPid is set, so the destructor
// signals nothing.
PrivateBusDaemon::PrivateBusDaemon(const std::string& serviceFolder)
{
    const std::string configuration = fConfigFolder / "bus.conf";
    WriteFile(configuration, BusConfiguration(serviceFolder));
    // The daemon forks itself, prints its address and process ID, and leaves the pipe.
    const std::optional<std::string> output = RunShell("dbus-daemon --config-file=" + ShellQuoted(configuration) +
                                                       " --fork --print-address=1 --print-pid=1 2>&1");
    if (!output) {
        fFailure = "dbus-daemon could not be started (is dbus-daemon installed?)";
        return;
    }
    // The output is two lines, the address and then the process ID. For example,
    // "unix:path=/tmp/dbus-x,guid=ab\n4711\n" gives the address "unix:path=/tmp/dbus-x,guid=ab"
    // and the ID text "4711\n".
    const size_t newline = output->find('\n');
    if (newline == std::string::npos) {
        fFailure = "dbus-daemon printed no address and process ID: " + *output;
        return;
    }
    fAddress = output->substr(0, newline);
    const std::string pidText = output->substr(newline + 1);
    pid_t pid = 0;
    // from_chars reads the leading digits and stops at the trailing newline, so "4711\n" parses as
    // 4711. Only a missing number or a value of zero or less is rejected.
    const auto parsed = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
    if (parsed.ec != std::errc() || pid <= 0) {
        fFailure = "dbus-daemon printed no process ID: " + *output;
        return;
    }
    fPid = pid;
}

PrivateBusDaemon::~PrivateBusDaemon()
{
    // Because the daemon forked itself, it is not this process's child; it is sent SIGTERM and not
    // waited for.
    if (fPid > 0)
        kill(fPid, SIGTERM);
}

PrivateDesktopBuses::PrivateDesktopBuses()
{
    EnsureCoreApplication();
    if (!started())
        return;
    // The address variables are set only when started() holds, so a failed daemon never redirects
    // the process's D-Bus clients.
    fSessionEnv.emplace("DBUS_SESSION_BUS_ADDRESS", fSession.address().c_str());
    fSystemEnv.emplace("DBUS_SYSTEM_BUS_ADDRESS", fSystem.address().c_str());
}

namespace {

class RecordingObject : public QDBusVirtualObject
{
public:
    using Record = std::function<void(const QDBusMessage&)>;
    RecordingObject(FakeBusService::Handler handler, Record record)
        : fHandler(std::move(handler)), fRecord(std::move(record))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    // Every message is recorded before the handler runs, so calls() also lists calls the handler
    // chose not to answer. Returning true keeps Qt from sending its own error reply.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        fRecord(message);
        if (std::optional<QDBusMessage> reply = fHandler(message))
            connection.send(*reply);
        return true; // also when no answer goes out: the caller is meant to wait
    }

private:
    FakeBusService::Handler fHandler;
    Record fRecord;
};

// Qt shares connections by name, so each service gets a distinct name from this counter. It is
// atomic because services may be made on different threads.
std::atomic<int> gServiceCount{0};

} // namespace

class FakeBusService::Thread : public QThread
{
public:
    Thread(std::string address, std::string name, std::string rootPath, Handler handler)
        : fAddress(std::move(address)), fName(std::move(name)), fRootPath(std::move(rootPath)),
          fHandler(std::move(handler)), fConnectionName(QStringLiteral("fake-service-%1").arg(gServiceCount++))
    {
    }

    void waitUntilSettled()
    {
        std::unique_lock lock(fMutex);
        // This blocks until run() has called settle(), whether the setup succeeded or failed.
        fSettledChanged.wait(lock, [this] { return fSettled; });
    }

    // These are written under the lock in settle() before the waiter is woken, and are read by
    // FakeBusService only after waitUntilSettled().
    bool fReady = false;
    std::string fFailure;

    const QString& connectionName() const { return fConnectionName; }

    std::vector<QDBusMessage> calls() const
    {
        std::lock_guard lock(fMutex);
        // A copy is returned under the lock, since the service thread appends while tests read.
        return fCalls;
    }

protected:
    void run() override
    {
        {
            // The connection is made inside this thread, so its messages are handled by this
            // thread's event loop and the handler runs here.
            QDBusConnection connection =
                QDBusConnection::connectToBus(QString::fromStdString(fAddress), fConnectionName);
            RecordingObject object(fHandler, [this](const QDBusMessage& message) {
                std::lock_guard lock(fMutex);
                fCalls.push_back(message);
            });
            std::string failure;
            if (!connection.isConnected())
                failure = "no connection to " + fAddress;
            else if (!connection.registerService(QString::fromStdString(fName)))
                failure = "the name " + fName + " could not be owned";
            else if (!connection.registerVirtualObject(QString::fromStdString(fRootPath), &object,
                                                       QDBusConnection::SubPath))
                failure = "the object " + fRootPath + " could not be registered";
            // settle() comes before exec() so the constructor unblocks even though exec() runs
            // until quit().
            settle(failure);
            if (failure.empty())
                exec();
            // The object is unregistered before it leaves scope, so no message can reach it after
            // it is destroyed.
            connection.unregisterObject(QString::fromStdString(fRootPath), QDBusConnection::UnregisterTree);
            connection.unregisterService(QString::fromStdString(fName));
        }
        // The disconnect follows the inner block so the local connection handle is already
        // released.
        QDBusConnection::disconnectFromBus(fConnectionName);
    }

private:
    void settle(const std::string& failure)
    {
        std::lock_guard lock(fMutex);
        fFailure = failure;
        fReady = failure.empty();
        fSettled = true;
        fSettledChanged.notify_all();
    }

    std::string fAddress;
    std::string fName;
    std::string fRootPath;
    Handler fHandler;
    QString fConnectionName;
    mutable std::mutex fMutex;
    std::condition_variable fSettledChanged;
    bool fSettled = false;
    std::vector<QDBusMessage> fCalls;
};

FakeBusService::FakeBusService(const std::string& busAddress, const std::string& name, const std::string& rootPath,
                               Handler handler)
    : fThread(std::make_unique<Thread>(busAddress, name, rootPath, std::move(handler)))
{
    EnsureCoreApplication();
    fThread->start();
    // When the constructor returns, ready() and failure() are final.
    fThread->waitUntilSettled();
}

FakeBusService::~FakeBusService()
{
    // quit() ends exec(); if setup failed, run() has already returned and wait() returns at once.
    fThread->quit();
    fThread->wait();
}

bool FakeBusService::ready() const
{
    return fThread->fReady;
}

const std::string& FakeBusService::failure() const
{
    return fThread->fFailure;
}

std::vector<QDBusMessage> FakeBusService::calls() const
{
    return fThread->calls();
}

bool FakeBusService::emitSignal(const QDBusMessage& signal)
{
    // A failed service has disconnected its named connection, so nothing can be sent.
    if (!ready())
        return false;
    // The connection is shared by name with the service's thread; sending is thread-safe.
    return QDBusConnection(fThread->connectionName()).send(signal);
}

std::vector<QDBusMessage> FakeBusService::callsTo(const std::string& member) const
{
    std::vector<QDBusMessage> selected;
    // Calls keep the order in which they were received.
    for (const QDBusMessage& call : calls())
        if (call.member().toStdString() == member)
            selected.push_back(call);
    return selected;
}

} // namespace mavrel::test
