#pragma once
// The process's notification centre for internal notices. Delivery is synchronous, on the posting
// thread, to a snapshot of the registrations taken under the centre's lock: a registration removed
// before its turn is skipped, one made twice is called twice, and removing during a delivery (even
// the running registration itself) is safe.
//
// Observers are weak: a registration holds a QPointer to its observer, and QvListener removes its
// registrations when it is destroyed, so a page that never unregisters is never called after it is
// gone. Removal never waits for a delivery running on another thread (a handler may itself be
// waiting for the main thread, where removals happen).
//
// The rule for handlers: a notice posted off the main thread runs its handlers off the main thread.
// Such a handler touches its observer only inside a hop to the main thread that checks the
// observer's QPointer again there (PerformOnMain), since the observer may be destroyed meanwhile.

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// User info: the notices' keys to values (frames as QvPlistValue, objects as QPointer<QObject>).
using QvUserInfo = std::map<std::string, QVariant>;

struct QvNotification
{
    std::string name;
    QvUserInfo userInfo;
};

class QvNotificationCenter
{
public:
    using Handler = std::function<void(const QvNotification&)>;

    // The default centre: the delegate's internal notifier. Never destroyed.
    static QvNotificationCenter& defaultCenter();

    QvNotificationCenter() = default;
    QvNotificationCenter(const QvNotificationCenter&) = delete;
    QvNotificationCenter& operator=(const QvNotificationCenter&) = delete;

    // Calls the handler for every notice of the name while the observer lives; returns the
    // registration's number. A null observer or handler registers nothing (0).
    uint64_t addObserver(QObject* observer, const std::string& name, Handler handler);
    // Removes the registrations of the observer (of that name only, when one is given).
    void removeObserver(const QObject* observer);
    void removeObserver(const QObject* observer, const std::string& name);
    void removeRegistration(uint64_t registration);
    // Delivers the notice to every registration of the name, in registration order.
    void post(const std::string& name, const QvUserInfo& userInfo = {});
    // Registrations held now (those of destroyed observers included until removed).
    size_t registrationCount() const;

private:
    struct Registration;

    mutable std::mutex fMutex;
    std::vector<std::shared_ptr<Registration>> fRegistrations;
    uint64_t fNextNumber = 1;
};

// The base of an object that listens (beside its QObject base: `class Page : public QWidget, public
// QvListener`, constructed with `QvListener(this)`): its registrations on the default centre go with
// it, before its QObject part is destroyed.
class QvListener
{
public:
    explicit QvListener(QObject* self) : fListenerSelf(self) {}
    virtual ~QvListener();
    QvListener(const QvListener&) = delete;
    QvListener& operator=(const QvListener&) = delete;

protected:
    // Registers the handler for the name on the default centre, this object as the observer.
    uint64_t listen(const std::string& name, QvNotificationCenter::Handler handler);

private:
    QObject* fListenerSelf;
};

// The job a notice names by its kUUIDStringKey (a job's end, a row to show); none when it names
// none.
std::optional<std::string> QvNotificationJobUUID(const QvNotification& notice);
