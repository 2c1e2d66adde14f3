#pragma once
// A private connection to the session or system bus, opened on the address the environment names
// now (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS; else the system's standard socket, or the
// session's runtime folder) and closed with the object. Private, so a
// test's bus or a bus restarted meanwhile is always the one used, and so what a service ties to
// the connection (a screen-saver inhibition) lasts exactly as long as the object.

#include <QtDBus/QDBusConnection>

#include <string>

class QvDesktopBus
{
public:
    enum Kind
    {
        kSession,
        kSystem,
    };
    explicit QvDesktopBus(Kind kind);
    ~QvDesktopBus();
    QvDesktopBus(const QvDesktopBus&) = delete;
    QvDesktopBus& operator=(const QvDesktopBus&) = delete;

    // Connected; otherwise false with the reason.
    bool connected(std::string* reason) const;
    // Someone owns the name on the bus (asked with the time-out); otherwise false with the reason.
    bool hasOwner(const char* service, int timeoutMilliseconds, std::string* reason);
    QDBusConnection& connection() { return fConnection; }

private:
    QString fName;
    Kind fKind;
    QDBusConnection fConnection;
};
