#pragma once
// An object that declares, as a table, which internal notices it handles and registers or removes
// the whole table in one call on the default centre. The table is filled at construction and never
// changed. Registering twice without removing in between delivers twice. Registrations also go
// when the object is destroyed (the centre's observers are weak), so a page that is gone is never
// called. Handlers of notices posted off the main thread run there (the centre's rule: hop to the
// main thread before touching widgets).

#include "foundation/QvError.h"
#include "shell/core/NotificationCenter.h"

#include <string>
#include <vector>

class QObject;

struct QvNotificationConnection
{
    QvNotificationCenter::Handler handler;
    std::string name;
};

class Listener : public QvListener
{
public:
    explicit Listener(QObject* self) : QvListener(self), fListenerObject(self) {}

    // Registers every entry in table order; 0.
    [[nodiscard]] QvError loadInternalNotifications();
    // Removes this object's registrations for every name of the table; 0.
    [[nodiscard]] QvError unloadInternalNotifications();

protected:
    std::vector<QvNotificationConnection> fNotificationConnections;

private:
    QObject* fListenerObject;
};
