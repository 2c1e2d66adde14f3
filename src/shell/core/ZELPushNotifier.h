#pragma once
// The desktop's notification service (org.freedesktop.Notifications on the session bus), through
// one private session-bus connection held from initNotificationCenterForOptions to destruction; the
// service's signals arrive on it. Every posted notification is kept in a locked table (its server id,
// request identifier and user info) until the service reports it closed or this side closes it.
//
// Threads: made and set up on the main thread, where the service's signals are received; push,
// close and the table may be used from any thread. A reply the service withholds is waited for at
// most kReplyTimeoutMilliseconds and then ignored.

#include "shell/core/ZELNotification.h"

#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QvDesktopBus;
class ZELPushNotifierReceiver;

struct ZELNotificationRequest
{
    std::string fIdentifier; // a new UUID per request
    std::string fTitle;
    std::string fBody;
    std::vector<ZELNotificationAction> fActions;
    ZELNotificationUserInfo fUserInfo;
};

class ZELPushNotifier
{
public:
    static constexpr int kReplyTimeoutMilliseconds = 2000;
    static constexpr const char* kServiceName = "org.freedesktop.Notifications";

    ZELPushNotifier();
    virtual ~ZELPushNotifier();
    ZELPushNotifier(const ZELPushNotifier&) = delete;
    ZELPushNotifier& operator=(const ZELPushNotifier&) = delete;

    // Opens the session bus and asks whether the service runs (or can be started). There is nothing
    // to authorise on this desktop: a missing bus or service means notifications cannot be pushed,
    // which is logged once. Runs setup, then answers true.
    bool initNotificationCenterForOptions(int options);
    bool canPushNotifications() const { return fCanPushNotifications; }
    const std::optional<std::string>& authorizationError() const { return fAuthorizationError; }

    // Runs when the bus and service are known.
    virtual void setup() {}

    // Posts the request; the server's id, or none when the service refused, failed or did not
    // answer in time (ignored, as pushing has no result for its caller).
    std::optional<uint32_t> push(const ZELNotificationRequest& request);
    // Closes every notification posted and not yet closed.
    void releaseNotifications();
    // Closes the posted notifications whose user info has `value` under `key`; how many.
    size_t closeNotificationsWith(const std::string& key, const std::string& value);
    // Server ids of the notifications still open, in posting order (tests).
    std::vector<uint32_t> deliveredIdentifiers() const;
    // The session bus is open (whether or not the service runs).
    bool hasBus() const;

    // The service reported an action of one of our notifications (main thread).
    virtual void didReceive(const std::string& actionKey, const ZELNotificationUserInfo& userInfo);

    // Which application name, icon and hints a notification carries.
    void setApplicationIcon(std::string path) { fApplicationIcon = std::move(path); }

private:
    friend class ZELPushNotifierReceiver;
    struct Delivered
    {
        uint32_t fServerId = 0;
        std::string fRequestIdentifier;
        ZELNotificationUserInfo fUserInfo;
    };

    void closeIds(const std::vector<uint32_t>& ids);
    void handleActionInvoked(uint32_t id, const std::string& actionKey, const std::string& sender);
    void handleClosed(uint32_t id);

    bool fCanPushNotifications = false;
    std::optional<std::string> fAuthorizationError;
    std::unique_ptr<QvDesktopBus> fNotifier;
    std::unique_ptr<ZELPushNotifierReceiver> fReceiver;
    std::string fApplicationIcon;
    mutable std::mutex fTableMutex;
    std::vector<Delivered> fDelivered;
};
