// The notification service's signals received for their notifier.

#include "shell/core/ZELPushNotifierReceiver.h"

#include "shell/core/ZELPushNotifier.h"

// Passes the notifier the action's id and key, plus the bus name that sent the signal.
void ZELPushNotifierReceiver::actionInvoked(uint id, const QString& actionKey, const QDBusMessage& message)
{
    fNotifier->handleActionInvoked(id, actionKey.toStdString(), message.service().toStdString());
}

// The service's close reason is dropped; only the id reaches handleClosed.
void ZELPushNotifierReceiver::notificationClosed(uint id, uint)
{
    fNotifier->handleClosed(id);
}
