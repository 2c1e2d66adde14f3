#pragma once
// The desktop's notification service for tests, on a private session bus: Notify answers with the
// ids 1, 2, ... (or never, once withheld), every other call with an empty reply; every call is
// recorded, and the service can send its signals (ActionInvoked, NotificationClosed).

#include "support/PrivateDesktopBus.h"

#include <QStringList>
#include <QVariant>
#include <QtDBus/QDBusMessage>

#include <atomic>
#include <string>
#include <vector>

namespace mavrel::test {

class FakeNotificationService
{
public:
    static constexpr const char* kName = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    explicit FakeNotificationService(const std::string& busAddress)
        : fService(busAddress, kName, kPath, [this](const QDBusMessage& call) -> std::optional<QDBusMessage> {
              if (call.member() == "GetCapabilities")
                  return call.createReply(QStringList{QStringLiteral("actions"), QStringLiteral("body")});
              if (call.member() == "Notify") {
                  if (fWithhold)
                      return std::nullopt;
                  return call.createReply(QVariant::fromValue(static_cast<uint>(++fLastId)));
              }
              return call.createReply();
          })
    {
    }

    bool ready() const { return fService.ready(); }
    FakeBusService& service() { return fService; }
    // From now on Notify is never answered.
    void withhold() { fWithhold = true; }

    bool sendSignal(const char* member, const QVariantList& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, member);
        signal.setArguments(arguments);
        return fService.emitSignal(signal);
    }

    // The ids of the CloseNotification calls, in order.
    std::vector<uint> closedIds() const
    {
        std::vector<uint> ids;
        for (const QDBusMessage& call : fService.callsTo("CloseNotification"))
            ids.push_back(call.arguments().value(0).toUInt());
        return ids;
    }

private:
    std::atomic<bool> fWithhold{false};
    std::atomic<uint> fLastId{0};
    FakeBusService fService;
};

} // namespace mavrel::test
