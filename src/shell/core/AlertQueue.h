#pragma once
// Alerts raised away from the main thread, shown one after another on a thread of the global queues,
// so that one alert is open at a time, in the order raised. A job's thread (holding its turn) goes on
// at once and never waits for someone to close a window; any other thread waits until its alert has
// been shown, so what it does next follows the alert. The global queues count the showing thread:
// termination waits for it, and an alert still queued by then is shown the way the shower shows it
// while quitting (logged).

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QvAlertQueue
{
public:
    using Show = std::function<void(QvAlertType type, const std::string& prompt, QvError code)>;

    // `show` is called on the queue's thread, one alert at a time and in the order posted; it may
    // wait for the user.
    explicit QvAlertQueue(Show show);
    QvAlertQueue(const QvAlertQueue&) = delete;
    QvAlertQueue& operator=(const QvAlertQueue&) = delete;

    // Queues the alert and returns. Only when no thread can be started are the queued alerts shown
    // on the caller's thread, rather than lost.
    void post(QvAlertType type, const std::string& prompt, QvError code);
    // Queues work that shows its own dialogs (questions, and what their answers do), in turn with
    // the alerts, the same way.
    void post(std::function<void()> work);
    // Queues the alert behind those already queued and returns once it has been shown (or logged).
    // Raised by queued work, on the queue's own thread, it is shown at once.
    void postAndWait(QvAlertType type, const std::string& prompt, QvError code);
    // Alerts queued and not yet taken to be shown.
    size_t waiting();

private:
    // Set once the alert has been shown, for a caller that waits for it.
    struct Shown
    {
        std::mutex mutex;
        std::condition_variable done;
        bool shown = false;
    };
    struct Pending
    {
        std::function<void()> work;    // shows the alert, or the work's own dialogs
        std::shared_ptr<Shown> waiter; // none for a caller that went on
    };

    void enqueue(Pending pending);
    // Shows queued alerts until none is left.
    void drain();

    const Show fShow;
    std::mutex fMutex;
    std::deque<Pending> fPending;
    bool fDraining = false; // a thread is in drain(); it takes what is posted meanwhile
};
