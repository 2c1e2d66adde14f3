// The long-lived helper threads of one copy or verify worker, one per item of a round.

#include "jobcenter/engine/QvFanOut.h"

#include "foundation/CpuRelax.h"
#include "platform/FileIO.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <thread>

namespace {

// A helper's item takes as long as the caller's, so the caller mostly finds it done after a short
// spin (about 13 microseconds); a helper spins as briefly before it sleeps, in case the next round
// follows at once.
constexpr int kSpinRounds = 256;

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected)
{
    // Returns at once when the word no longer holds `expected`, or on a wake-up or a signal.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

} // namespace

QvFanOut::QvFanOut(QvFileIO& io, std::string role) : fIO(io), fRole(std::move(role)) {}

QvFanOut::~QvFanOut()
{
    fStopping.store(true);
    fRound.fetch_add(1);
    FutexWake(fRound, INT_MAX);
    for (std::thread& thread : fHelpers)
        if (thread.joinable())
            thread.join();
}

QvError QvFanOut::run(size_t count, const std::function<void(size_t)>& work)
{
    if (count == 0)
        return kQvNoError;
    QvError error = kQvNoError;
    while (fHelpers.size() + 1 < count) {
        std::thread thread;
        const size_t index = fHelpers.size() + 1;
        // The helper waits for rounds after the current one (fRound changes only on this thread).
        const uint32_t round = fRound.load();
        if (fIO.startThread(
                thread, [this, index, round] { body(index, round); }, fRole) != 0) {
            error = kQvThreadCannotStart;
            count = fHelpers.size() + 1;
            break;
        }
        fHelpers.push_back(std::move(thread));
    }
    if (count > 1) {
        fWork.store(&work);
        fActive.store(count);
        fPending.store(static_cast<uint32_t>(count - 1));
        // Sequentially consistent with the helpers' count of sleepers: either this sees a helper
        // going to sleep, or that helper sees the new round before it sleeps.
        fRound.fetch_add(1);
        if (fSleepers.load() != 0)
            FutexWake(fRound, INT_MAX);
    }
    work(0);
    if (count > 1)
        awaitHelpers();
    return error;
}

void QvFanOut::awaitHelpers()
{
    for (int round = 0; round < kSpinRounds; ++round) {
        if (fPending.load() == 0)
            return;
        CpuRelax();
    }
    // Then the caller sleeps. Yielding the processor instead hands it to any other runnable thread
    // of the machine for a whole time slice, long after the helper is done, and on a busy machine
    // every round would wait for that.
    fCallerAsleep.store(1);
    for (;;) {
        const uint32_t pending = fPending.load();
        if (pending == 0)
            break;
        FutexWait(fPending, pending);
    }
    fCallerAsleep.store(0);
}

void QvFanOut::body(size_t index, uint32_t seenRound)
{
    for (;;) {
        uint32_t round = fRound.load();
        for (int spin = 0; round == seenRound && spin < kSpinRounds; ++spin) {
            CpuRelax();
            round = fRound.load();
        }
        while (round == seenRound) {
            fSleepers.fetch_add(1);
            if (fRound.load() == seenRound)
                FutexWait(fRound, seenRound);
            fSleepers.fetch_sub(1);
            round = fRound.load();
        }
        seenRound = round;
        if (fStopping.load())
            return;
        // A helper beyond the round's items sits this round out.
        if (index >= fActive.load())
            continue;
        (*fWork.load())(index);
        // The last helper wakes the caller when it sleeps (sequentially consistent with its flag).
        if (fPending.fetch_sub(1) == 1 && fCallerAsleep.load() != 0)
            FutexWake(fPending, 1);
    }
}
