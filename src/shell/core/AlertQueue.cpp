// Alerts shown in order on a thread of their own.

#include "shell/core/AlertQueue.h"

#include "shell/core/GlobalQueues.h"

#include <utility>

QvAlertQueue::QvAlertQueue(Show show) : fShow(std::move(show)) {}

void QvAlertQueue::post(QvAlertType type, const std::string& prompt, QvError code)
{
    post([this, type, prompt, code] { fShow(type, prompt, code); });
}

void QvAlertQueue::post(std::function<void()> work)
{
    {
        std::lock_guard lock(fMutex);
        fPending.push_back(std::move(work));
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
            next();
        } catch (...) {
            // That alert is lost; the ones behind it are still shown.
        }
    }
}
