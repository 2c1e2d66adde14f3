// Alerts shown in order on a thread of their own.

#include "shell/core/AlertQueue.h"

#include "shell/core/GlobalQueues.h"

#include <utility>

QvAlertQueue::QvAlertQueue(Show show) : fShow(std::move(show)) {}

void QvAlertQueue::post(QvAlertType type, const std::string& prompt, QvError code)
{
    {
        std::lock_guard lock(fMutex);
        fPending.push_back(Pending{type, prompt, code});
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
            fShow(next.type, next.prompt, next.code);
        } catch (...) {
            // That alert is lost; the ones behind it are still shown.
        }
    }
}
