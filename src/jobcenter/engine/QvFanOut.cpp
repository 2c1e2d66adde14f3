#include "jobcenter/engine/QvFanOut.h"

#include "platform/FileIO.h"

QvFanOut::QvFanOut(QvFileIO& io, std::string role) : fIO(io), fRole(std::move(role)) {}

QvFanOut::~QvFanOut()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fStopping = true;
    }
    fStart.notify_all();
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
        const uint64_t round = fRound;
        if (fIO.startThread(
                thread, [this, index, round] { body(index, round); }, fRole) != 0) {
            error = kQvThreadCannotStart;
            count = fHelpers.size() + 1;
            break;
        }
        fHelpers.push_back(std::move(thread));
    }
    if (count > 1) {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            fWork = &work;
            fActive = count;
            fPending.store(count - 1, std::memory_order_relaxed);
            ++fRound;
        }
        fStart.notify_all();
    }
    work(0);
    if (count > 1) {
        awaitHelpers();
        std::lock_guard<std::mutex> guard(fMutex);
        fWork = nullptr;
    }
    return error;
}

void QvFanOut::awaitHelpers()
{
    std::unique_lock<std::mutex> lock(fMutex);
    // Acquire pairs with the helpers' release, so their results are visible here.
    fDone.wait(lock, [this] { return fPending.load(std::memory_order_acquire) == 0; });
}

void QvFanOut::body(size_t index, uint64_t seenRound)
{
    std::unique_lock<std::mutex> lock(fMutex);
    for (;;) {
        fStart.wait(lock, [&] { return fStopping || (fRound != seenRound && index < fActive); });
        if (fStopping)
            return;
        seenRound = fRound;
        const std::function<void(size_t)>* work = fWork;
        lock.unlock();
        (*work)(index);
        // The last helper wakes the caller; taking the mutex first means a caller that found work
        // pending under it is already waiting, so the wake-up cannot be lost.
        const bool last = fPending.fetch_sub(1, std::memory_order_acq_rel) == 1;
        lock.lock();
        if (last)
            fDone.notify_one();
    }
}
