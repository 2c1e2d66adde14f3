#pragma once
// Long-lived helper threads of one copy or verify worker: item i of a round (the chunk of
// destination i, or the read of path i) is always done by the same thread, and the caller waits
// until every item of the round is done. Item 0 is done by the calling worker itself and items 1 and
// up by helpers, so one destination costs no thread at all and a round wakes one thread fewer.
// Helpers are made when a round first needs them and live until the fan-out is destroyed, so small
// files cost no thread start per chunk.

#include "foundation/QvError.h"

#include <atomic>
#include <condition_variable>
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
    void body(size_t index, uint64_t seenRound);
    void awaitHelpers();

    QvFileIO& fIO;
    std::string fRole;
    std::vector<std::thread> fHelpers; // fHelpers[i] does item i + 1

    std::mutex fMutex;
    std::condition_variable fStart;
    std::condition_variable fDone;
    uint64_t fRound = 0;
    size_t fActive = 0; // items of the current round
    // Helper items of the current round not yet done; the helper that brings it to 0 wakes the caller.
    std::atomic<size_t> fPending{0};
    const std::function<void(size_t)>* fWork = nullptr;
    bool fStopping = false;
};
