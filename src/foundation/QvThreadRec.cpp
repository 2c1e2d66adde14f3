// The waiting flag a thread waits on until another says its work is done.

#include "foundation/QvThreadRec.h"

#include <algorithm>
#include <type_traits>

static_assert(std::is_nothrow_default_constructible_v<std::mutex>);
static_assert(std::is_nothrow_default_constructible_v<std::condition_variable>);

QvThreadRec::QvThreadRec(QvError* error)
{
    QvErrorSet(error, kQvNoError);
}

void QvThreadRec::startWait()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fWaiting = true;
}

void QvThreadRec::stopWait()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fWaiting = false;
    // Notified under the mutex: the waiter may destroy the record as soon as it sees the flag clear.
    fCondition.notify_all();
}

bool QvThreadRec::isWaiting() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fWaiting;
}

bool QvThreadRec::waitForStop(std::chrono::nanoseconds limit)
{
    // A century is "forever" and keeps the deadline far from overflowing the clock.
    constexpr std::chrono::nanoseconds kLongest = std::chrono::hours(24 * 365 * 100);
    limit = std::clamp(limit, std::chrono::nanoseconds::zero(), kLongest);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(fMutex);
    return fCondition.wait_until(lock, deadline, [this] { return !fWaiting; });
}
