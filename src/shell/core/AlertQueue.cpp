// Alerts shown in order, one at a time, on a thread of their own.

#include "shell/core/AlertQueue.h"

#include "shell/core/GlobalQueues.h"

#include <utility>

namespace {

// The thread is showing the queue's alerts (its work may raise one in turn).
thread_local bool tShowing = false;

} // namespace

QvAlertQueue::QvAlertQueue(Show show) : fShow(std::move(show)) {}

void QvAlertQueue::post(QvAlertType type, const std::string& prompt, QvError code)
{
    enqueue(Pending{[this, type, prompt, code] { fShow(type, prompt, code); }, nullptr});
}

void QvAlertQueue::post(std::function<void()> work)
{
    enqueue(Pending{std::move(work), nullptr});
}

void QvAlertQueue::postAndWait(QvAlertType type, const std::string& prompt, QvError code)
{
    // Raised by queued work: its turn is now, and waiting behind itself would never end.
    if (tShowing) {
        fShow(type, prompt, code);
        return;
    }
    auto waiter = std::make_shared<Shown>();
    enqueue(Pending{[this, type, prompt, code] { fShow(type, prompt, code); }, waiter});
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&waiter] { return waiter->shown; });
}

size_t QvAlertQueue::waiting()
{
    std::lock_guard lock(fMutex);
    return fPending.size();
}

void QvAlertQueue::enqueue(Pending pending)
{
    {
        std::lock_guard lock(fMutex);
        fPending.push_back(std::move(pending));
        if (fDraining)
            return;
        fDraining = true;
    }
    if (!QvDispatchGlobalAsync(QvQueuePriority::kDefault, [this] { drain(); }))
        drain();
}

void QvAlertQueue::drain()
{
    for (;;) {
        Pending next;
        {
            std::lock_guard lock(fMutex);
            if (fPending.empty()) {
                fDraining = false;
                return;
            }
            next = std::move(fPending.front());
            fPending.pop_front();
        }
        try {
            tShowing = true;
            next.work();
        } catch (...) {
            // That alert is lost; the ones behind it are still shown.
        }
        tShowing = false;
        if (next.waiter) {
            std::lock_guard lock(next.waiter->mutex);
            next.waiter->shown = true;
            next.waiter->done.notify_all();
        }
    }
}
