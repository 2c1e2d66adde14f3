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
#include <memory>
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
    // A helper thread and the rounds it is told of, on a futex word of its own: a round announces
    // itself only to the helpers that have an item in it, so a helper never reads another round's
    // size, and the helpers a round does not need sleep on.
    struct Helper
    {
        std::thread thread;
        std::atomic<uint32_t> round{0};  // the last round it was given an item of (bumped to stop)
        std::atomic<uint32_t> asleep{0}; // it sleeps on round
    };

    // The helper doing item `index` (1 and up).
    void body(size_t index, Helper& helper, uint32_t seenRound);
    void awaitHelpers();

    QvFileIO& fIO;
    std::string fRole;
    std::vector<std::unique_ptr<Helper>> fHelpers; // fHelpers[i] does item i + 1
    uint32_t fRounds = 0;                          // rounds announced (the caller's alone)

    // A round is awaited on a futex word, with no lock: the last helper wakes the caller only when it
    // sleeps, which a caller still spinning does not.
    std::atomic<uint32_t> fPending{0};      // helper items of the round not yet done
    std::atomic<uint32_t> fCallerAsleep{0}; // the caller sleeps on fPending
    std::atomic<const std::function<void(size_t)>*> fWork{nullptr};
    std::atomic<bool> fStopping{false};
};
