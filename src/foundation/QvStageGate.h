#pragma once
// A saturating binary gate for the copy workers' four stages (read, checksum, write, done).
//
// take() waits until the gate is open and closes it; release() opens it and wakes a waiter. Any
// thread may release, also one that never took the gate, and releasing an open gate does nothing.
// That is what lets the workers hand the stages round in a ring: the done stage is first taken by
// the last worker through the start and first opened by whichever worker enters the read stage
// first, and when all of them are in the ring the read holder's "open done" may come before the done
// holder's next take without anyone waiting for ever. A std::mutex may not be unlocked by another
// thread, and releasing an available std::binary_semaphore is undefined, so neither fits.
//
// Four bytes (every task carries its own ring): uncontended take and release are one atomic
// operation each, and a thread that has to wait sleeps on the state word (a futex).

#include <atomic>
#include <cstdint>

class QvStageGate
{
public:
    QvStageGate() = default;
    QvStageGate(const QvStageGate&) = delete;
    QvStageGate& operator=(const QvStageGate&) = delete;

    // Waits until the gate is open, then closes it.
    void take();
    // Opens the gate (nothing changes when it is open already).
    void release();
    // Takes the gate only when it is open now; true when it was taken.
    bool tryTake();

private:
    static constexpr uint32_t kOpen = 0;
    static constexpr uint32_t kClosed = 1;
    static constexpr uint32_t kClosedWithSleepers = 2;

    std::atomic<uint32_t> fState{kOpen};
    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
};
