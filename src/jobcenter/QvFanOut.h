#pragma once
// Long-lived helper threads of one copy or verify worker: thread i always does item i of a round
// (the chunk of destination i, or the read of path i), and the caller waits until every item of the
// round is done. Threads are made when a round first needs them and live until the fan-out is
// destroyed, so small files cost no thread start per chunk.

#include "foundation/QvError.h"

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

    // Runs work(0) ... work(count - 1), each on its own thread, and returns when all are done.
    // 3 when a thread could not be started: the items of the threads that run have still been done
    // and awaited, the others were not run.
    QvError run(size_t count, const std::function<void(size_t)>& work);

private:
    void body(size_t index, uint64_t seenRound);

    QvFileIO& fIO;
    std::string fRole;
    std::vector<std::thread> fThreads;

    std::mutex fMutex;
    std::condition_variable fStart;
    std::condition_variable fDone;
    uint64_t fRound = 0;
    size_t fActive = 0;  // items of the current round
    size_t fPending = 0; // items of the current round not yet done
    const std::function<void(size_t)>* fWork = nullptr;
    bool fStopping = false;
};
