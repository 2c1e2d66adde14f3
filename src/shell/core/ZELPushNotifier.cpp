// The client of the desktop's notification service on a private session-bus connection.

#include "shell/core/ZELPushNotifier.h"

#include "foundation/ShellServices.h"
#include "platform/BuildInfo.h"
#include "platform/DesktopBus.h"
#include "shell/core/ZELPushNotifierReceiver.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>

#include <algorithm>

namespace {

constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Every call to the notification service goes to its fixed object path and interface.
QDBusMessage MethodCall(const char* member)
{
    return QDBusMessage::createMethodCall(ZELPushNotifier::kServiceName, kObjectPath, kInterface, member);
}

bool IsActivatable(QvDesktopBus& bus, std::string* reason)
{
    const QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "ListActivatableNames");
    // A blocking call bounded by kReplyTimeoutMilliseconds; any error, an empty reply or an absent
    // name counts as not activatable.
    const QDBusMessage reply = bus.connection().call(call, QDBus::Block, ZELPushNotifier::kReplyTimeoutMilliseconds);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().front().toStringList().contains(QString::fromLatin1(ZELPushNotifier::kServiceName)))
        return true;
    // A reason already set by an earlier check is kept.
    if (reason != nullptr && reason->empty())
        *reason = std::string(ZELPushNotifier::kServiceName) + " is not running";
    return false;
}

std::string OwnerOf(QvDesktopBus& bus, const char* name)
{
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "GetNameOwner");
    call.setArguments({QString::fromLatin1(name)});
    const QDBusMessage reply = bus.connection().call(call, QDBus::Block, ZELPushNotifier::kReplyTimeoutMilliseconds);
    // Empty on any failure, which handleActionInvoked then treats as a mismatch.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().front().toString().toStdString();
}

} // namespace

ZELPushNotifier::ZELPushNotifier() = default;

ZELPushNotifier::~ZELPushNotifier()
{
    // The receiver goes first, so no signal reaches a notifier half destroyed.
    fReceiver.reset();
    fNotifier.reset();
}

bool ZELPushNotifier::initNotificationCenterForOptions(int)
{
    fNotifier = std::make_unique<QvDesktopBus>(QvDesktopBus::kSession);
    std::string reason;
    // Available means connected, with the service either owned now or startable by the bus on
    // demand.
    bool available = fNotifier->connected(&reason);
    if (available && !fNotifier->hasOwner(kServiceName, kReplyTimeoutMilliseconds, &reason))
        available = IsActivatable(*fNotifier, &reason);
    // The receiver is made and its slots connected whenever the bus is connected, even if the
    // service was found unavailable.
    if (fNotifier->connected(nullptr)) {
        fReceiver = std::make_unique<ZELPushNotifierReceiver>(this);
        QDBusConnection& connection = fNotifier->connection();
        connection.connect(kServiceName, kObjectPath, kInterface, QStringLiteral("ActionInvoked"), fReceiver.get(),
                           SLOT(actionInvoked(uint, QString, QDBusMessage)));
        connection.connect(kServiceName, kObjectPath, kInterface, QStringLiteral("NotificationClosed"), fReceiver.get(),
                           SLOT(notificationClosed(uint, uint)));
    }
    fCanPushNotifications = available;
    if (!available)
        QvLog("Desktop notifications are not available: %s", reason.c_str());
    // Setup runs and true is returned whether or not notifications can be posted; push checks
    // fCanPushNotifications instead.
    setup();
    return true;
}

bool ZELPushNotifier::hasBus() const
{
    return fNotifier != nullptr && fNotifier->connected(nullptr);
}

std::optional<uint32_t> ZELPushNotifier::push(const ZELNotificationRequest& request)
{
    if (!fCanPushNotifications || fNotifier == nullptr)
        return std::nullopt;
    // The Notify actions argument is a flat list of identifier and title pairs, e.g. two actions
    // give four strings.
    QStringList actions;
    for (const ZELNotificationAction& action : request.fActions)
        actions << QString::fromStdString(action.fIdentifier) << QString::fromStdString(action.fTitle);
    QVariantMap hints;
    // The sound comes from the program's own alert sounds.
    hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("desktop-entry"), QString::fromUtf8(QvApplicationIdentifier()));
    QDBusMessage call = MethodCall("Notify");
    // Arguments per the desktop notification spec: application name, 0 to replace nothing, icon,
    // summary, body, actions, hints, and -1 for the server's default expiry.
    call.setArguments({QStringLiteral("Mavrel"), 0u, QString::fromStdString(fApplicationIcon),
                       QString::fromStdString(request.fTitle), QString::fromStdString(request.fBody), actions, hints,
                       -1});
    const QDBusMessage reply = fNotifier->connection().call(call, QDBus::Block, kReplyTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    // The reply's first argument is the server-assigned id, used later to close the notification
    // and to match its signals.
    const uint32_t id = reply.arguments().front().toUInt(&ok);
    if (!ok)
        return std::nullopt;
    // Only notifications the service accepted are recorded. The table mutex guards the record
    // because signals and closes use the table too.
    std::lock_guard lock(fTableMutex);
    fDelivered.push_back(Delivered{id, request.fIdentifier, request.fUserInfo});
    return id;
}

void ZELPushNotifier::closeIds(const std::vector<uint32_t>& ids)
{
    if (fNotifier == nullptr || ids.empty())
        return;
    // All at once, so a service that does not answer costs one time-out, not one per notification.
    std::vector<QDBusPendingCall> pending;
    for (const uint32_t id : ids) {
        QDBusMessage call = MethodCall("CloseNotification");
        call.setArguments({id});
        pending.push_back(fNotifier->connection().asyncCall(call, kReplyTimeoutMilliseconds));
    }
    // Replies are only waited for; their results are not inspected.
    for (QDBusPendingCall& reply : pending)
        reply.waitForFinished();
}

void ZELPushNotifier::releaseNotifications()
{
    std::vector<uint32_t> ids;
    {
        // The ids are copied and the table cleared under the lock, and the blocking bus calls run
        // after the lock is released.
        std::lock_guard lock(fTableMutex);
        for (const Delivered& delivered : fDelivered)
            ids.push_back(delivered.fServerId);
        fDelivered.clear();
    }
    closeIds(ids);
}

size_t ZELPushNotifier::closeNotificationsWith(const std::string& key, const std::string& value)
{
    std::vector<uint32_t> ids;
    {
        std::lock_guard lock(fTableMutex);
        // A notification matches when its user info holds key with exactly value, e.g. kUUIDKey
        // and one job's UUID.
        auto matches = [&](const Delivered& delivered) {
            const auto found = delivered.fUserInfo.find(key);
            return found != delivered.fUserInfo.end() && found->second == value;
        };
        for (const Delivered& delivered : fDelivered)
            if (matches(delivered))
                ids.push_back(delivered.fServerId);
        // The same predicate removes the matched entries, so the ids closed are exactly those
        // removed.
        fDelivered.erase(std::remove_if(fDelivered.begin(), fDelivered.end(), matches), fDelivered.end());
    }
    closeIds(ids);
    // The count of notifications closed; 0 when none matched.
    return ids.size();
}

std::vector<uint32_t> ZELPushNotifier::deliveredIdentifiers() const
{
    std::lock_guard lock(fTableMutex);
    std::vector<uint32_t> ids;
    for (const Delivered& delivered : fDelivered)
        ids.push_back(delivered.fServerId);
    return ids;
}

// Here an invoked action leads to nothing further.
void ZELPushNotifier::didReceive(const std::string&, const ZELNotificationUserInfo&) {}

void ZELPushNotifier::handleActionInvoked(uint32_t id, const std::string& actionKey, const std::string& sender)
{
    // Only the service itself speaks for our notifications.
    if (fNotifier == nullptr || sender.empty() || sender != OwnerOf(*fNotifier, kServiceName))
        return;
    // The user info is copied out under the lock so that didReceive runs without holding the
    // mutex. When ids repeat, the last matching entry wins.
    std::optional<ZELNotificationUserInfo> userInfo;
    {
        std::lock_guard lock(fTableMutex);
        for (const Delivered& delivered : fDelivered)
            if (delivered.fServerId == id)
                userInfo = delivered.fUserInfo;
    }
    if (userInfo)
        didReceive(actionKey, *userInfo);
}

void ZELPushNotifier::handleClosed(uint32_t id)
{
    // Entries the service reports as closed leave the table, so later releases do not close them
    // again.
    std::lock_guard lock(fTableMutex);
    fDelivered.erase(std::remove_if(fDelivered.begin(), fDelivered.end(),
                                    [id](const Delivered& delivered) { return delivered.fServerId == id; }),
                     fDelivered.end());
}
