// Running work on the main thread and waiting for it, through the installed dispatcher.

#include "platform/MainThreadDispatcher.h"

#include <unistd.h>

namespace {

struct InstalledDispatcher
{
    std::mutex fMutex;
    // The dispatcher in place before any install runs each block on the calling thread.
    std::shared_ptr<QvMainThreadDispatcher> fDispatcher = std::make_shared<QvDirectMainThreadDispatcher>();
};

// Never destroyed: worker threads may still dispatch while the process ends.
InstalledDispatcher& installedDispatcher()
{
    static auto* installed = new InstalledDispatcher;
    return *installed;
}

} // namespace

bool QvIsInitialThread()
{
    // On Linux the initial thread's id equals the process id, and every other thread's differs.
    return gettid() == getpid();
}

bool QvDirectMainThreadDispatcher::isMainThread() const
{
    return QvIsInitialThread();
}

bool QvDirectMainThreadDispatcher::runOnMainAndWait(const std::function<void()>& block)
{
    // Once stopped, the block is not run, and false tells the caller so. Before that, an exception
    // from the block reaches the caller unchanged.
    if (fStopped.load())
        return false;
    if (block)
        block();
    return true;
}

bool QvDirectMainThreadDispatcher::runOnMainAsync(std::function<void()> block)
{
    if (fStopped.load())
        return false;
    if (block) {
        try {
            block();
        } catch (...) {
            // Nobody waits for an asynchronous block: its failure has no one to reach.
        }
    }
    return true;
}

size_t QvDirectMainThreadDispatcher::pump(size_t)
{
    // There is no queue to drain: the sleep keeps a caller that loops on pump from spinning, and 0
    // says nothing ran.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}

void QvDirectMainThreadDispatcher::stop()
{
    fStopped.store(true);
}

QvPumpedMainThreadDispatcher::QvPumpedMainThreadDispatcher() : fMainThread(std::this_thread::get_id()) {}

QvPumpedMainThreadDispatcher::QvPumpedMainThreadDispatcher(std::thread::id mainThread) : fMainThread(mainThread) {}

QvPumpedMainThreadDispatcher::~QvPumpedMainThreadDispatcher()
{
    // Stopping wakes every thread still waiting on a request and deletes the queued asynchronous
    // ones, so none outlives the dispatcher.
    stop();
}

bool QvPumpedMainThreadDispatcher::isMainThread() const
{
    return std::this_thread::get_id() == fMainThread;
}

bool QvPumpedMainThreadDispatcher::runOnMainAndWait(const std::function<void()>& block)
{
    if (!block)
        return true;
    // Queuing from the main thread would wait for a pump that can only run after the wait.
    if (isMainThread()) {
        block();
        return true;
    }

    // Only this stack object's address is queued. It stays valid because this call returns only
    // once fDone is set, by pump or by stop.
    Request request;
    request.fBlock = &block;
    std::unique_lock lock(fMutex);
    if (fStopped)
        return false;
    fQueue.push_back(&request);
    fArrived.notify_all();
    fFinished.wait(lock, [&] { return request.fDone; });
    // An exception thrown by the block on the main thread is carried back and rethrown on the
    // waiting thread.
    if (request.fException)
        std::rethrow_exception(request.fException);
    // fRan is false when stop marked the request done without running it.
    return request.fRan;
}

bool QvPumpedMainThreadDispatcher::runOnMainAsync(std::function<void()> block)
{
    if (isMainThread()) {
        {
            // The mutex is held only to read fStopped and is let go before the block runs, so the
            // block may dispatch again without deadlocking on fMutex.
            std::lock_guard lock(fMutex);
            if (fStopped)
                return false;
        }
        if (block) {
            try {
                block();
            } catch (...) {
            }
        }
        return true;
    }
    // The asynchronous request owns its block. release() hands it to the queue, and pump or stop
    // deletes it.
    auto request = std::make_unique<Request>();
    request->fOwnedBlock = std::move(block);
    request->fBlock = &request->fOwnedBlock;
    request->fAsync = true;
    std::lock_guard lock(fMutex);
    if (fStopped)
        return false;
    fQueue.push_back(request.release());
    fArrived.notify_all();
    return true;
}

size_t QvPumpedMainThreadDispatcher::pump(size_t limit)
{
    // A zero wait puts the deadline at now, so only blocks already queued run.
    return pump(limit, std::chrono::milliseconds(0));
}

size_t QvPumpedMainThreadDispatcher::pump(size_t maximumBlocks, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    size_t ran = 0;
    std::unique_lock lock(fMutex);
    while (ran < maximumBlocks) {
        // wait_until yields the predicate's value: false at the deadline with an empty queue.
        // Either that or a stop ends the turn.
        if (!fArrived.wait_until(lock, deadline, [&] { return !fQueue.empty() || fStopped; }) || fStopped)
            break;
        Request* request = fQueue.front();
        fQueue.pop_front();

        // The mutex is let go while the block runs, so other threads can queue and the block can
        // dispatch.
        lock.unlock();
        std::exception_ptr exception;
        try {
            if (*request->fBlock)
                (*request->fBlock)();
        } catch (...) {
            exception = std::current_exception();
        }
        if (request->fAsync) {
            delete request; // nobody waits for it
            lock.lock();
            ++ran;
            continue;
        }
        // fDone is written under the mutex that the waiter's predicate reads, so the waiter cannot
        // miss it.
        lock.lock();

        request->fException = exception;
        request->fRan = true;
        request->fDone = true;
        fFinished.notify_all();
        ++ran;
    }
    return ran;
}

void QvPumpedMainThreadDispatcher::stop()
{
    std::lock_guard lock(fMutex);
    fStopped = true;
    // A waiting request is marked done with fRan still false, so its caller gets false.
    for (Request* request : fQueue) {
        if (request->fAsync)
            delete request;
        else
            request->fDone = true;
    }
    fQueue.clear();
    fArrived.notify_all();
    fFinished.notify_all();
}

bool QvPumpedMainThreadDispatcher::isStopped() const
{
    std::lock_guard lock(fMutex);
    return fStopped;
}

std::shared_ptr<QvMainThreadDispatcher>
QvMainThreadDispatcherInstall(std::shared_ptr<QvMainThreadDispatcher> dispatcher)
{
    // Installing null puts back a fresh direct dispatcher, so the current one is never null.
    if (!dispatcher)
        dispatcher = std::make_shared<QvDirectMainThreadDispatcher>();
    InstalledDispatcher& installed = installedDispatcher();
    std::lock_guard lock(installed.fMutex);
    // After the swap, `dispatcher` holds the previous one, which is handed back to the caller.
    std::swap(installed.fDispatcher, dispatcher);
    return dispatcher;
}

std::shared_ptr<QvMainThreadDispatcher> QvMainThreadDispatcherCurrent()
{
    InstalledDispatcher& installed = installedDispatcher();
    std::lock_guard lock(installed.fMutex);
    return installed.fDispatcher;
}

bool IsMainThread()
{
    return QvMainThreadDispatcherCurrent()->isMainThread();
}

bool QvPumpMainThreadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        const std::shared_ptr<QvMainThreadDispatcher> dispatcher = QvMainThreadDispatcherCurrent();
        // The main thread runs up to 64 blocks a turn. Off the main thread, or when nothing ran,
        // the loop sleeps 10 ms before checking `done` again.
        if (!dispatcher->isMainThread() || dispatcher->pump(64) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SafeSyncDispatchOnMain(const std::function<void()>& block)
{
    if (!block)
        return true;
    const std::shared_ptr<QvMainThreadDispatcher> dispatcher = QvMainThreadDispatcherCurrent();
    if (dispatcher->isMainThread()) {
        block();
        return true;
    }
    return dispatcher->runOnMainAndWait(block);
}
