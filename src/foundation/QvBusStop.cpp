// The reusable barrier at which the copy engine's workers meet.

#include "foundation/QvBusStop.h"

#include "foundation/CpuRelax.h"

#include <thread>
#include <type_traits>

// Neither can fail to be made here, so 136 only ever means a limit of 0.
static_assert(std::is_nothrow_default_constructible_v<std::mutex>);
static_assert(std::is_nothrow_default_constructible_v<std::condition_variable>);

namespace {

// Parties that arrive close together (workers handing over chunks) are released within
// microseconds; sleeping on the condition for such gaps would cost more than the wait itself.
constexpr int kSpinRounds = 100;
constexpr int kYieldRounds = 100;

} // namespace

QvBusStop::QvBusStop(uint8_t limit, QvError* error) : fLimit(limit)
{
    QvErrorSet(error, limit == 0 ? kQvBusStopCannotBeMade : kQvNoError);
}

void QvBusStop::wait(const std::function<void()>& block)
{
    std::unique_lock<std::mutex> lock(fMutex);
    ++fCount;
    if (fCount >= fLimit) {
        release(lock, block);
        return;
    }
    const uint64_t generation = fGeneration.load(std::memory_order_relaxed);
    lock.unlock();
    // Acquire pairs with the release that opens the next cycle, so the block's work is visible.
    for (int round = 0; round < kSpinRounds + kYieldRounds; ++round) {
        if (fGeneration.load(std::memory_order_acquire) != generation)
            return;
        if (round < kSpinRounds)
            CpuRelax();
        else
            std::this_thread::yield();
    }
    lock.lock();
    // Spurious wake-ups leave the generation unchanged.
    fCondition.wait(lock, [this, generation] { return fGeneration.load(std::memory_order_relaxed) != generation; });
}

void QvBusStop::leave(const std::function<void()>& block)
{
    std::unique_lock<std::mutex> lock(fMutex);
    if (fLimit == 0)
        return;
    --fLimit;
    // The waiting parties are all there is of this cycle now: the departure completes it.
    if (fCount > 0 && fCount >= fLimit)
        release(lock, block);
}

uint8_t QvBusStop::limit() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fLimit;
}

void QvBusStop::release(std::unique_lock<std::mutex>& lock, const std::function<void()>& block)
{
    // The cycle completes even when the block throws, so no party is left waiting.
    struct CycleEnd
    {
        QvBusStop& stop;
        std::unique_lock<std::mutex>& lock;
        ~CycleEnd()
        {
            stop.fCount = 0;
            stop.fGeneration.fetch_add(1, std::memory_order_release);
            lock.unlock();
            stop.fCondition.notify_all();
        }
    } cycleEnd{*this, lock};
    if (block)
        block();
}
