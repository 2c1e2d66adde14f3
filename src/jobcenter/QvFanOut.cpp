/*
 * Runs the items of one round on pooled threads. run grows fThreads up to `count`, then under
 * fMutex publishes the work pointer, fActive and fPending, bumps fRound and wakes all threads on
 * fStart. It then sleeps on fDone until the last finishing thread drops fPending to zero. Each
 * thread loops in body and runs only in a round newer than the one it last saw, with its index
 * below fActive.
 */
#include "jobcenter/QvFanOut.h"

#include "platform/FileIO.h"

QvFanOut::QvFanOut(QvFileIO& io, std::string role) : fIO(io), fRole(std::move(role)) {}

QvFanOut::~QvFanOut()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fStopping = true;
    }
    fStart.notify_all();
    for (std::thread& thread : fThreads)
        if (thread.joinable())
            thread.join();
}

QvError QvFanOut::run(size_t count, const std::function<void(size_t)>& work)
{
    QvError error = kQvNoError;
    while (fThreads.size() < count) {
        std::thread thread;
        const size_t index = fThreads.size();
        // The thread waits for rounds after the current one (fRound changes only on this thread).
        const uint64_t round = fRound;
        if (fIO.startThread(thread, [this, index, round] { body(index, round); }, fRole) != 0) {
            error = kQvThreadCannotStart;
            // Shrinks the round to the threads that did start: with count 4 and the third start
            // failing, the round holds items 0 and 1, and items 2 and 3 never run.
            count = fThreads.size();
            break;
        }
        fThreads.push_back(std::move(thread));
    }
    if (count == 0)
        return error;
    std::unique_lock<std::mutex> lock(fMutex);
    fWork = &work;
    fActive = count;
    fPending = count;
    ++fRound;
    fStart.notify_all();
    // Waiting here keeps the caller's `work` alive for as long as any thread may call through
    // fWork.
    fDone.wait(lock, [this] { return fPending == 0; });
    fWork = nullptr;
    return error;
}

void QvFanOut::body(size_t index, uint64_t seenRound)
{
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
        // Threads at or above fActive sleep through a smaller round without touching fPending, yet
        // note no round, so a later larger round still wakes them.
        fStart.wait(lock, [&] { return fStopping || (fRound != seenRound && index < fActive); });
        if (fStopping)
            return;
        seenRound = fRound;
        const std::function<void(size_t)>* work = fWork;
        lock.unlock();
        (*work)(index);
        lock.lock();
        if (--fPending == 0)
            fDone.notify_one();
    }
}
