#pragma once
// Alerts raised away from the main thread, shown one after another on a thread of the global queues,
// so the thread that raised one (a job's, holding its turn) goes on at once and never waits for
// someone to close a window. The global queues count that thread: termination waits for it, and
// an alert still queued by then is shown the way the shower shows it while quitting (logged).

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"

#include <deque>
#include <functional>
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

private:
    using Pending = std::function<void()>;

    // Shows queued alerts until none is left.
    void drain();

    const Show fShow;
    std::mutex fMutex;
    std::deque<Pending> fPending;
    bool fDraining = false; // a thread is in drain(); it takes what is posted meanwhile
};
