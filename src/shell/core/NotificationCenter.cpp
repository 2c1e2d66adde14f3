// The process's notification centre for internal notices.

#include "shell/core/NotificationCenter.h"

#include "shell/core/Notifications.h"

#include <algorithm>
#include <atomic>

// Each registration is shared by `shared_ptr` between `fRegistrations` and any snapshot a running
// `post` holds. A removal therefore drops it from the list while a delivery still holds its
// handler.
struct QvNotificationCenter::Registration
{
    // Taken from `fNextNumber`, which starts at 1, so 0 never names a registration and can serve
    // as the failure value of `addObserver`.
    uint64_t number = 0;
    const QObject* key = nullptr; // identity only, never dereferenced
    // Becomes null once the observed QObject is destroyed; `post` checks it before each call.
    QPointer<QObject> observer;
    std::string name;
    Handler handler;
    // Set under the lock by every removal but read by `post` without the lock, hence atomic.
    std::atomic<bool> removed{false};
};

QvNotificationCenter& QvNotificationCenter::defaultCenter()
{
    // The function-local static is initialised once even with concurrent first calls.
    static auto* center = new QvNotificationCenter;
    return *center;
}

// The registration is built outside the lock; only numbering and the append take it. The same
// observer and name registered twice gives two registrations with distinct numbers.
uint64_t QvNotificationCenter::addObserver(QObject* observer, const std::string& name, Handler handler)
{
    if (observer == nullptr || !handler)
        return 0;
    auto registration = std::make_shared<Registration>();
    registration->key = observer;
    registration->observer = observer;
    registration->name = name;
    registration->handler = std::move(handler);
    std::lock_guard lock(fMutex);
    registration->number = fNextNumber++;
    fRegistrations.push_back(registration);
    return registration->number;
}

// Matches on `key`, not on the `QPointer`, so this still finds the registrations of an observer
// that has already been destroyed.
void QvNotificationCenter::removeObserver(const QObject* observer)
{
    std::lock_guard lock(fMutex);
    std::erase_if(fRegistrations, [&](const std::shared_ptr<Registration>& registration) {
        if (registration->key != observer)
            return false;
        registration->removed.store(true);
        return true;
    });
}

void QvNotificationCenter::removeObserver(const QObject* observer, const std::string& name)
{
    std::lock_guard lock(fMutex);
    std::erase_if(fRegistrations, [&](const std::shared_ptr<Registration>& registration) {
        if (registration->key != observer || registration->name != name)
            return false;
        registration->removed.store(true);
        return true;
    });
}

void QvNotificationCenter::removeRegistration(uint64_t number)
{
    std::lock_guard lock(fMutex);
    std::erase_if(fRegistrations, [&](const std::shared_ptr<Registration>& registration) {
        if (registration->number != number)
            return false;
        registration->removed.store(true);
        return true;
    });
}

// Handlers run after the lock is released. A handler may therefore add or remove registrations, or
// post again, without deadlocking on the non-recursive `fMutex`.
void QvNotificationCenter::post(const std::string& name, const QvUserInfo& userInfo)
{
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        std::lock_guard lock(fMutex);
        for (const std::shared_ptr<Registration>& registration : fRegistrations)
            if (registration->name == name)
                snapshot.push_back(registration);
    }
    const QvNotification notification{name, userInfo};
    for (const std::shared_ptr<Registration>& registration : snapshot) {
        // Removed since the snapshot, or its observer is gone: skipped.
        if (registration->removed.load() || registration->observer.isNull())
            continue;
        registration->handler(notification);
    }
}

size_t QvNotificationCenter::registrationCount() const
{
    std::lock_guard lock(fMutex);
    return fRegistrations.size();
}

QvListener::~QvListener()
{
    QvNotificationCenter::defaultCenter().removeObserver(fListenerSelf);
}

uint64_t QvListener::listen(const std::string& name, QvNotificationCenter::Handler handler)
{
    return QvNotificationCenter::defaultCenter().addObserver(fListenerSelf, name, std::move(handler));
}

// Only a `QString` value counts. A value stored under the key with any other metatype, even one
// convertible to text, gives `std::nullopt`.
std::optional<std::string> QvNotificationJobUUID(const QvNotification& notice)
{
    const auto entry = notice.userInfo.find(QvNotifications::Internal::InfoKey::kUUIDStringKey);
    if (entry == notice.userInfo.end() || entry->second.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return entry->second.toString().toStdString();
}
