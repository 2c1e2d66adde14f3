#pragma once
// Long-lived helper threads of one copy or verify worker: item i of a round (the chunk of
// destination i, or the read of path i) is always done by the same thread, and the caller waits
// until every item of the round is done. Item 0 is done by the calling worker itself and items 1 and
// up by helpers, so one destination costs no thread at all and a round wakes one thread fewer.
// Helpers are made when a round first needs them and live until the fan-out is destroyed, so small
// files cost no thread start per chunk.

#include "foundation/QvError.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QvFileIO;

constexpr QvError kQvThreadCannotStart = 3;

class QvFanOut
{
public:
    // Threads are started through the file layer (which tests use to refuse a start).
    QvFanOut(QvFileIO& io, std::string role);
    // Ends and joins every thread.
    ~QvFanOut();

    QvFanOut(const QvFanOut&) = delete;
    QvFanOut& operator=(const QvFanOut&) = delete;

    // Runs work(0) ... work(count - 1), each on its own thread (item 0 on the caller's), and returns
    // when all are done. 3 when a helper could not be started: the items of the threads that run
    // have still been done and awaited, the others were not run.
    QvError run(size_t count, const std::function<void(size_t)>& work);

private:
    // Helper for item `index` (1 and up).
    void body(size_t index, uint32_t seenRound);
    void awaitHelpers();

    QvFileIO& fIO;
    std::string fRole;
    std::vector<std::thread> fHelpers; // fHelpers[i] does item i + 1

    // Rounds are announced and awaited on two futex words, with no lock: a side wakes the other only
    // when it sleeps, which a helper busy with the previous round or a caller still spinning does not.
    std::atomic<uint32_t> fRound{0};        // bumped to start a round (and to stop)
    std::atomic<uint32_t> fSleepers{0};     // helpers asleep on fRound
    std::atomic<uint32_t> fPending{0};      // helper items of the round not yet done
    std::atomic<uint32_t> fCallerAsleep{0}; // the caller sleeps on fPending
    std::atomic<size_t> fActive{0};         // items of the current round
    std::atomic<const std::function<void(size_t)>*> fWork{nullptr};
    std::atomic<bool> fStopping{false};
};
