#include "platform/DesktopBus.h"

#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<unsigned long> gConnectionCount{0};

QString uniqueName()
{
    return QStringLiteral("mavrel-bus-%1").arg(gConnectionCount.fetch_add(1));
}

// libdbus reads the bus addresses once per process; they are read here on every connection.
QDBusConnection open(QvDesktopBus::Kind kind, const QString& name)
{
    const char* variable = kind == QvDesktopBus::kSystem ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
    const char* address = std::getenv(variable);
    if (address != nullptr && address[0] != '\0')
        return QDBusConnection::connectToBus(QString::fromUtf8(address), name);
    if (kind == QvDesktopBus::kSystem)
        return QDBusConnection::connectToBus(QStringLiteral("unix:path=/run/dbus/system_bus_socket"), name);
    // The session's own rules (the user's runtime folder) where no address is given.
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace

QvDesktopBus::QvDesktopBus(Kind kind) : fName(uniqueName()), fKind(kind), fConnection(open(kind, fName)) {}

QvDesktopBus::~QvDesktopBus()
{
    QDBusConnection::disconnectFromBus(fName);
}

bool QvDesktopBus::connected(std::string* reason) const
{
    if (fConnection.isConnected())
        return true;
    if (reason != nullptr) {
        const std::string detail = fConnection.lastError().message().toStdString();
        *reason = std::string(fKind == kSystem ? "no system bus" : "no session bus") +
                  (detail.empty() ? std::string() : ": " + detail);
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
