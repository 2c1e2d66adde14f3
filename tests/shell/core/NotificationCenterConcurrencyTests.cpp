// The internal notification centre: synchronous delivery to a snapshot, weak observers, removal
// during delivery, and a worker posting while the main thread makes and destroys observers.

#include "shell/core/FrontEndUtilities.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/QtMainThreadDispatcher.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace QvNotifications::Internal;

TEST(NotificationCenter, DeliversSynchronouslyOnThePostingThreadWithItsUserInfo)
{
    QvNotificationCenter center;
    QObject observer;
    std::vector<std::thread::id> threads;
    std::string path;
    center.addObserver(&observer, Name::kRemovePathFromFSStacks, [&](const QvNotification& notice) {
        threads.push_back(std::this_thread::get_id());
        path = notice.userInfo.at(InfoKey::kPathKey).toString().toStdString();
    });
    center.post(Name::kRemovePathFromFSStacks, {{InfoKey::kPathKey, QVariant(QString("/media/CARD"))}});
    ASSERT_EQ(threads.size(), 1u); // delivered before post returned
    EXPECT_EQ(threads[0], std::this_thread::get_id());
    EXPECT_EQ(path, "/media/CARD");

    std::thread worker([&] {
        center.post(Name::kRemovePathFromFSStacks, {{InfoKey::kPathKey, QVariant(QString("x"))}});
    });
    const std::thread::id workerId = worker.get_id();
    worker.join();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[1], workerId);
}

TEST(NotificationCenter, RegistrationsFollowTheirObservers)
{
    QvNotificationCenter center;
    int calls = 0;
    auto count = [&](const QvNotification&) { ++calls; };

    // Twice registered, twice delivered; other names are not delivered.
    QObject twice;
    center.addObserver(&twice, Name::kOpenJob, count);
    center.addObserver(&twice, Name::kOpenJob, count);
    center.addObserver(&twice, Name::kOpenJobResults, count);
    center.post(Name::kOpenJob);
    EXPECT_EQ(calls, 2);

    // A destroyed observer is never called, though it never unregistered.
    calls = 0;
    auto gone = std::make_unique<QObject>();
    center.addObserver(gone.get(), Name::kOpenSettings, count);
    gone.reset();
    center.post(Name::kOpenSettings);
    EXPECT_EQ(calls, 0);

    // Removal by name leaves the observer's other names.
    calls = 0;
    center.removeObserver(&twice, Name::kOpenJob);
    center.post(Name::kOpenJob);
    center.post(Name::kOpenJobResults);
    EXPECT_EQ(calls, 1);

    // The constant, not its name, is what a poster and a listener share.
    EXPECT_STREQ(Name::kOpenSettings, "openSettings");
    calls = 0;
    QObject settings;
    center.addObserver(&settings, Name::kOpenSettings, count);
    center.post("kOpenSettings");
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, RemovalDuringDeliveryIsSafeAndSkipsLaterRegistrations)
{
    QvNotificationCenter center;
    std::vector<std::string> order;
    QObject first;
    QObject second;
    auto third = std::make_unique<QObject>();
    // The first removes itself and the third; the second still runs, the third does not.
    center.addObserver(&first, Name::kJobFinished, [&](const QvNotification&) {
        order.push_back("first");
        center.removeObserver(&first);
        center.removeObserver(third.get());
    });
    center.addObserver(&second, Name::kJobFinished, [&](const QvNotification&) { order.push_back("second"); });
    center.addObserver(third.get(), Name::kJobFinished, [&](const QvNotification&) { order.push_back("third"); });
    center.post(Name::kJobFinished);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    order.clear();
    center.post(Name::kJobFinished);
    EXPECT_EQ(order, (std::vector<std::string>{"second"}));
}

// A listening object as pages make them: registrations go with it.
class Page : public QObject, public QvListener
{
public:
    explicit Page(std::atomic<int>* touches) : QvListener(this), fTouches(touches)
    {
        QPointer<Page> self(this);
        // Off the main thread the handler touches the page only in a hop that checks it again.
        listen(Name::kUpdateOffloadDetails, [self, touches](const QvNotification&) {
            PerformOnMain(false, true, [self, touches] {
                if (self)
                    self->touch();
            });
        });
    }
    void touch() { ++*fTouches; }

private:
    std::atomic<int>* fTouches;
};

TEST(NotificationCenter, AListenerTakesItsRegistrationsWithIt)
{
    QvNotificationCenter& center = QvNotificationCenter::defaultCenter();
    const size_t before = center.registrationCount();
    std::atomic<int> touches{0};
    {
        Page page(&touches);
        EXPECT_EQ(center.registrationCount(), before + 1);
        center.post(Name::kUpdateOffloadDetails); // on the main thread the hop runs at once
        EXPECT_EQ(touches.load(), 1);
    }
    EXPECT_EQ(center.registrationCount(), before);
}

TEST(NotificationCenterConcurrency, AWorkerPostsWhileTheMainThreadMakesAndDestroysListeners)
{
    int argc = 1;
    char name[] = "tests";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    const auto dispatcher = std::make_shared<QvQtMainThreadDispatcher>();
    const auto previous = QvMainThreadDispatcherInstall(dispatcher);

    QvNotificationCenter& center = QvNotificationCenter::defaultCenter();
    const size_t before = center.registrationCount();
    std::atomic<int> touches{0};
    std::atomic<bool> stop{false};
    std::atomic<int> posts{0};
    std::thread worker([&] {
        while (!stop.load()) {
            center.post(Name::kUpdateOffloadDetails);
            ++posts;
        }
    });
    for (int round = 0; round < 300; ++round) {
        auto page = std::make_unique<Page>(&touches);
        QCoreApplication::processEvents();
        dispatcher->pump(64);
        page.reset(); // hops still queued for it find it gone
        dispatcher->pump(64);
    }
    while (posts.load() < 100)
        std::this_thread::yield();
    stop = true;
    worker.join();
    dispatcher->pump(100000);
    EXPECT_EQ(center.registrationCount(), before);

    QvMainThreadDispatcherInstall(previous);
    dispatcher->stop();
}

} // namespace
