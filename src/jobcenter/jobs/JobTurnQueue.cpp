// The first-in, first-out lock that jobs wait their turn at.

#include "jobcenter/jobs/JobTurnQueue.h"

#include <algorithm>

// A second reserve by a holder already queued is ignored, so each holder has at most one place.
void JobTurnQueue::reserve(const void* holder)
{
    std::lock_guard<std::mutex> lock(fMutex);
    if (std::find(fWaiters.begin(), fWaiters.end(), holder) == fWaiters.end())
        fWaiters.push_back(holder);
}

void JobTurnQueue::withdraw(const void* holder)
{
    std::lock_guard<std::mutex> lock(fMutex);
    const auto found = std::find(fWaiters.begin(), fWaiters.end(), holder);
    if (found == fWaiters.end())
        return;
    fWaiters.erase(found);
    // The next waiter may now be first.
    fChanged.notify_all();
}

// Each wake re-checks both conditions. A turn is granted only when nobody holds one and this
// holder is at the front. For example, with [A, B] queued and A holding, B waits until A releases.
// A leaving holder erases its own entry, which is always present because it was queued above.
bool JobTurnQueue::take(const void* holder, const std::function<bool()>& leave)
{
    std::unique_lock<std::mutex> lock(fMutex);
    if (std::find(fWaiters.begin(), fWaiters.end(), holder) == fWaiters.end())
        fWaiters.push_back(holder);
    for (;;) {
        if (leave && leave()) {
            fWaiters.erase(std::find(fWaiters.begin(), fWaiters.end(), holder));
            fChanged.notify_all();
            return false;
        }
        if (fHolder == nullptr && fWaiters.front() == holder) {
            fWaiters.pop_front();
            fHolder = holder;
            return true;
        }
        fChanged.wait(lock);
    }
}

void JobTurnQueue::release(const void* holder)
{
    std::lock_guard<std::mutex> lock(fMutex);
    // A release by anyone other than the current holder, or with null, changes nothing.
    if (holder == nullptr || fHolder != holder)
        return;
    fHolder = nullptr;
    fChanged.notify_all();
}

void JobTurnQueue::wake()
{
    std::lock_guard<std::mutex> lock(fMutex);
    fChanged.notify_all();
}

size_t JobTurnQueue::waiting() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fWaiters.size();
}

bool JobTurnQueue::held() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fHolder != nullptr;
}
