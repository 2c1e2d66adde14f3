#pragma once
// Receives the notification service's signals on the main thread for its notifier, and keeps
// whether the application is in the foreground.

#include <QObject>
#include <QString>
#include <QtDBus/QDBusMessage>

#include <cstdint>

class ZELPushNotifier;

class ZELPushNotifierReceiver : public QObject
{
    Q_OBJECT
public:
    explicit ZELPushNotifierReceiver(ZELPushNotifier* notifier) : fNotifier(notifier) {}

public slots:
    void actionInvoked(uint id, const QString& actionKey, const QDBusMessage& message);
    void notificationClosed(uint id, uint reason);

private:
    ZELPushNotifier* fNotifier;
};
