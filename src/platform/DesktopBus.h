#pragma once
// A private connection to the session or system bus, opened on the address the environment names
// now (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS; else the system's standard socket, or the
// bus socket in the session's runtime folder) and closed with the object. Private, so a test's bus
// or a bus restarted meanwhile is always the one used, and so what a service ties to the connection
// (a screen-saver inhibition) lasts exactly as long as the object.
//
// Before Qt D-Bus is given an address, the bus is checked on a socket of our own (DesktopBusProbe.h)
// within two seconds. A bus that takes the connection and then does not answer is never given to Qt
// D-Bus, and its address is not used again for the rest of the run: every later connection to it
// fails at once with the reason.

#include <QtDBus/QDBusConnection>

#include <string>

// Checks the session bus before anything else in the process talks to it: Qt's own parts (the
// accessibility bridge of a desktop session, the platform theme) and the programs the process
// starts connect to it by themselves, and would wait for a silent bus as Qt D-Bus does. A bus that
// takes the connection and does not answer is refused for the rest of the run: the environment's
// session address is replaced by one that fails at once, and every later QvDesktopBus of the
// session gives the reason. Call it before the application object is made, while the process has
// one thread. False, with the reason, when the bus was refused.
bool QvDesktopBusRefuseSilentSessionBus(std::string* reason);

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
    // Why no connection was opened ("" when Qt D-Bus was asked).
    std::string fRefusal;
};
