#pragma once
// A mutex of four bytes, for values that exist by the tens of thousands: every task of a job
// carries over a dozen guarded counters and flags, and a std::mutex is forty bytes. Uncontended
// lock and unlock are one atomic operation each; a thread that has to wait sleeps in the kernel
// (a futex on the state word) instead of spinning.
//
// States: 0 free, 1 locked, 2 locked with possible sleepers. Unlocking wakes one sleeper only when
// the state was 2; a woken thread takes the lock as 2, since others may still sleep.

#include <atomic>
#include <cstdint>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

class QvSmallMutex
{
public:
    QvSmallMutex() = default;
    QvSmallMutex(const QvSmallMutex&) = delete;
    QvSmallMutex& operator=(const QvSmallMutex&) = delete;

    void lock()
    {
        uint32_t state = kFree;
        if (fState.compare_exchange_strong(state, kLocked, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        if (state != kContended)
            state = fState.exchange(kContended, std::memory_order_acquire);
        while (state != kFree) {
            // Returns at once when the state is no longer 2, or on a wake-up or a signal.
            syscall(SYS_futex, word(), FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
            state = fState.exchange(kContended, std::memory_order_acquire);
        }
    }

    bool try_lock()
    {
        uint32_t state = kFree;
        return fState.compare_exchange_strong(state, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void unlock()
    {
        if (fState.exchange(kFree, std::memory_order_release) == kContended)
            syscall(SYS_futex, word(), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kLocked = 1;
    static constexpr uint32_t kContended = 2;

    uint32_t* word() { return reinterpret_cast<uint32_t*>(&fState); }

    std::atomic<uint32_t> fState{kFree};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
};
