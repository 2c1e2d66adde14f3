// Registering and removing a listener's table of internal notices.

#include "ui/toolkit/Listener.h"

QvError Listener::loadInternalNotifications()
{
    // Each table entry is registered through listen with its name and handler. Nothing is checked,
    // so the result is always 0.
    for (const QvNotificationConnection& connection : fNotificationConnections)
        listen(connection.name, connection.handler);
    return 0;
}

QvError Listener::unloadInternalNotifications()
{
    // Registrations are removed by name for the object given at construction; the result is always
    // 0.
    for (const QvNotificationConnection& connection : fNotificationConnections)
        QvNotificationCenter::defaultCenter().removeObserver(fListenerObject, connection.name);
    return 0;
}
