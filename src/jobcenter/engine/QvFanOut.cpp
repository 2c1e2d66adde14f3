// The long-lived helper threads of one copy or verify worker, one per item of a round.

#include "jobcenter/engine/QvFanOut.h"

#include "foundation/CpuRelax.h"
#include "platform/FileIO.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    for (const std::unique_ptr<Helper>& helper : fHelpers) {
        helper->round.fetch_add(1);
        FutexWake(helper->round, 1);
    }
    for (const std::unique_ptr<Helper>& helper : fHelpers)
        if (helper->thread.joinable())
            helper->thread.join();
}

QvError QvFanOut::run(size_t count, const std::function<void(size_t)>& work)
{
    if (count == 0)
        return kQvNoError;
    QvError error = kQvNoError;
    if (fHelpers.size() + 1 < count)
        fHelpers.reserve(count - 1); // before a thread starts: a joinable thread must not be dropped
    while (fHelpers.size() + 1 < count) {
        auto helper = std::make_unique<Helper>();
        Helper& started = *helper;
        const size_t index = fHelpers.size() + 1;
        // The helper waits for rounds after the current one.
        started.round.store(fRounds);
        if (fIO.startThread(
                started.thread, [this, index, &started, round = fRounds] { body(index, started, round); }, fRole) !=
            0) {
            error = kQvThreadCannotStart;
            count = fHelpers.size() + 1;
            break;
        }
        fHelpers.push_back(std::move(helper));
    }
    if (count > 1) {
        fWork.store(&work);
        fPending.store(static_cast<uint32_t>(count - 1));
        ++fRounds;
        for (size_t index = 1; index < count; ++index) {
            Helper& helper = *fHelpers[index - 1];
            // Sequentially consistent with the helper's flag: either this sees it going to sleep, or
            // it sees the new round before it sleeps.
            helper.round.store(fRounds);
            if (helper.asleep.load() != 0)
                FutexWake(helper.round, 1);
        }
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

void QvFanOut::body(size_t index, Helper& helper, uint32_t seenRound)
{
    for (;;) {
        uint32_t round = helper.round.load();
        for (int spin = 0; round == seenRound && spin < kSpinRounds; ++spin) {
            CpuRelax();
            round = helper.round.load();
        }
        while (round == seenRound) {
            helper.asleep.store(1);
            if (helper.round.load() == seenRound)
                FutexWait(helper.round, seenRound);
            helper.asleep.store(0);
            round = helper.round.load();
        }
        seenRound = round;
        if (fStopping.load())
            return;
        // Told of this round only because it has an item here, and the caller awaits it before the
        // next round: the work is this round's.
        (*fWork.load())(index);
        // The last helper wakes the caller when it sleeps (sequentially consistent with its flag).
        if (fPending.fetch_sub(1) == 1 && fCallerAsleep.load() != 0)
            FutexWake(fPending, 1);
    }
}
