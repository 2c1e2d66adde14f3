// A private connection to the session or system bus on the address the environment names.

#include "platform/DesktopBus.h"

#include "platform/DesktopBusProbe.h"

#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>

namespace {

constexpr auto kProbeTimeout = std::chrono::seconds(2);

std::atomic<unsigned long> gConnectionCount{0};

// The addresses of buses that took a connection and did not answer: never used again.
std::mutex gSilentMutex;
std::set<std::string> gSilentAddresses;
// Why the session bus was refused at start ("" when it was not).
std::string gSessionRefusal;

// What the environment names as the session bus once the real one was refused: an address of no
// transport, which the bus library and Qt D-Bus refuse at once.
constexpr const char* kRefusedSessionAddress = "mavrel-refused:the session bus did not answer";

QString uniqueName()
{
    return QStringLiteral("mavrel-bus-%1").arg(gConnectionCount.fetch_add(1));
}

const char* BusName(QvDesktopBus::Kind kind)
{
    return kind == QvDesktopBus::kSystem ? "system bus" : "session bus";
}

// A path as a value of a bus address: bytes outside the few that need no escape are %-escaped.
std::string EscapedAddressValue(const std::string& value)
{
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || c == '-' ||
            c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0xF]);
        }
    }
    return escaped;
}

// libdbus reads the bus addresses once per process; they are read here on every connection. "" when
// there is no session bus to try.
std::string AddressOf(QvDesktopBus::Kind kind)
{
    const char* variable = kind == QvDesktopBus::kSystem ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    const char* address = std::getenv(variable);
    if (address != nullptr && address[0] != '\0')
        return address;
    if (kind == QvDesktopBus::kSystem)
        return "unix:path=/run/dbus/system_bus_socket";
    // The session's own rule where no address is given: the bus socket in the user's runtime folder.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/')
        return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {};
    return "unix:path=" + EscapedAddressValue(path);
}

// The entry of the address that answered the probe; "" with the reason when none did.
std::string CheckedAddress(QvDesktopBus::Kind kind, std::string& reason)
{
    const std::string address = AddressOf(kind);
    if (address.empty()) {
        reason =
            std::string("no ") + BusName(kind) + " (neither DBUS_SESSION_BUS_ADDRESS nor a bus in XDG_RUNTIME_DIR)";
        return {};
    }
    {
        std::lock_guard lock(gSilentMutex);
        if (kind == QvDesktopBus::kSession && address == kRefusedSessionAddress && !gSessionRefusal.empty()) {
            reason = gSessionRefusal;
            return {};
        }
        if (gSilentAddresses.contains(address)) {
            reason = std::string("the ") + BusName(kind) + " at " + address +
                     " did not answer earlier; it is not used in this run";
            return {};
        }
    }
    std::string why;
    bool silent = false;
    const std::string usable = QvProbeBusAddress(address, kProbeTimeout, &why, &silent);
    if (!usable.empty())
        return usable;
    if (silent) {
        std::lock_guard lock(gSilentMutex);
        gSilentAddresses.insert(address);
        reason = std::string("the ") + BusName(kind) + " at " + address + " did not answer (" + why +
                 "); it is not used in this run";
    } else {
        reason = std::string("no ") + BusName(kind) + " (" + why + ")";
    }
    return {};
}

} // namespace

bool QvDesktopBusRefuseSilentSessionBus(std::string* reason)
{
    const std::string address = AddressOf(QvDesktopBus::kSession);
    if (address.empty())
        return true;
    std::string why;
    bool silent = false;
    if (!QvProbeBusAddress(address, kProbeTimeout, &why, &silent).empty() || !silent)
        return true;
    std::lock_guard lock(gSilentMutex);
    gSilentAddresses.insert(address);
    gSessionRefusal = "the session bus at " + address + " did not answer (" + why + "); it is not used in this run";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", kRefusedSessionAddress, 1);
    if (reason != nullptr)
        *reason = gSessionRefusal;
    return false;
}

QvDesktopBus::QvDesktopBus(Kind kind) : fName(uniqueName()), fKind(kind), fConnection(fName)
{
    const std::string address = CheckedAddress(kind, fRefusal);
    if (!address.empty())
        fConnection = QDBusConnection::connectToBus(QString::fromStdString(address), fName);
}

QvDesktopBus::~QvDesktopBus()
{
    QDBusConnection::disconnectFromBus(fName);
}

bool QvDesktopBus::connected(std::string* reason) const
{
    if (fConnection.isConnected())
        return true;
    if (reason != nullptr) {
        if (!fRefusal.empty()) {
            *reason = fRefusal;
        } else {
            const std::string detail = fConnection.lastError().message().toStdString();
            *reason = std::string("no ") + BusName(fKind) + (detail.empty() ? std::string() : ": " + detail);
        }
    }
    return false;
}

bool QvDesktopBus::hasOwner(const char* service, int timeoutMilliseconds, std::string* reason)
{
    if (!connected(reason))
        return false;
    QDBusMessage message = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                          "org.freedesktop.DBus", "NameHasOwner");
    message.setArguments({QString::fromLatin1(service)});
    const QDBusMessage reply = fConnection.call(message, QDBus::Block, timeoutMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().front().toBool())
        return true;
    if (reason != nullptr) {
        if (reply.type() == QDBusMessage::ReplyMessage)
            *reason = std::string(service) + " is not running";
        else
            *reason = "the bus did not answer: " + reply.errorMessage().toStdString();
    }
    return false;
}
