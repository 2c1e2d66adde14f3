#include "foundation/QvStageGate.h"

void QvStageGate::take()
{
    std::unique_lock<std::mutex> lock(fMutex);
    fOpened.wait(lock, [this] { return fOpen; });
    fOpen = false;
}

void QvStageGate::release()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (fOpen)
            return;
        fOpen = true;
    }
    // One waiter can pass an opened gate; the others would only find it closed again.
    fOpened.notify_one();
}

bool QvStageGate::tryTake()
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (!fOpen)
        return false;
    fOpen = false;
    return true;
}
