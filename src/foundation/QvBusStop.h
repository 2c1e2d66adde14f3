#pragma once
// A reusable barrier for a fixed number of threads (the copy engine's workers meet at one). Every
// party waits until the last one of the cycle arrives; that last party runs its block while the
// others are still held, then all go on together and the stop is ready for the next cycle.
//
// A party that stops early calls leave(): it counts as arrived for the current cycle and is no
// longer expected in later ones, so its partners are never stranded.
//
// Destroy a stop only once every party has returned from wait() or leave().

#include "foundation/QvError.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

constexpr QvError kQvBusStopCannotBeMade = 136; // a limit of 0

class QvBusStop
{
public:
    // A stop for `limit` parties. 136 for a limit of 0 (such a stop lets every caller through).
    QvBusStop(uint8_t limit, QvError* error);
    ~QvBusStop() = default;

    QvBusStop(const QvBusStop&) = delete;
    QvBusStop& operator=(const QvBusStop&) = delete;

    // Arrives and waits for the rest of the cycle. The block of the last party to arrive runs once
    // for the cycle, before anyone leaves the stop; the blocks of the others are not run. An empty
    // block runs nothing. Should a block throw, the cycle still completes and the exception passes
    // to that block's caller.
    void wait(const std::function<void()>& block);

    // Arrives and drops out for good: the parties of later cycles are one fewer. When this
    // completes the current cycle, `block` runs as the last party's would.
    void leave(const std::function<void()>& block = nullptr);

    // Parties expected per cycle (falls with every leave).
    uint8_t limit() const;

private:
    // The last party's step, with the mutex held: runs the block, then opens the next cycle and
    // wakes the waiting parties.
    void release(std::unique_lock<std::mutex>& lock, const std::function<void()>& block);

    mutable std::mutex fMutex;
    std::condition_variable fCondition;
    uint8_t fCount = 0; // parties arrived in the current cycle
    uint8_t fLimit;
    // Cycles completed; changed only under the mutex. A waiting party leaves only when it changes.
    std::atomic<uint64_t> fGeneration{0};
};
