// The saturating binary gate of the copy workers' stages.

#include "foundation/QvStageGate.h"

#include "foundation/CpuRelax.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Workers hand a stage on within microseconds when their chunks are small; a short spin saves the
// sleep and the wake-up.
constexpr int kSpinRounds = 64;

} // namespace

void QvStageGate::take()
{
    uint32_t state = kOpen;
    if (fState.compare_exchange_strong(state, kClosed, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    for (int round = 0; round < kSpinRounds; ++round) {
        CpuRelax();
        state = kOpen;
        if (fState.load(std::memory_order_relaxed) == kOpen &&
            fState.compare_exchange_strong(state, kClosed, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    // From here the gate is marked as having sleepers; a taker that finds it open closes it with that
    // mark, since others may still sleep on it.
    state = fState.exchange(kClosedWithSleepers, std::memory_order_acquire);
    while (state != kOpen) {
        // Returns at once when the state is no longer 2, or on a wake-up or a signal.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&fState), FUTEX_WAIT_PRIVATE, kClosedWithSleepers, nullptr,
                nullptr, 0);
        state = fState.exchange(kClosedWithSleepers, std::memory_order_acquire);
    }
}

void QvStageGate::release()
{
    // An open gate stays open; one sleeper can pass an opened gate, the others would only find it
    // closed again.
    if (fState.exchange(kOpen, std::memory_order_release) == kClosedWithSleepers)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&fState), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool QvStageGate::tryTake()
{
    uint32_t state = kOpen;
    return fState.compare_exchange_strong(state, kClosed, std::memory_order_acquire, std::memory_order_relaxed);
}
