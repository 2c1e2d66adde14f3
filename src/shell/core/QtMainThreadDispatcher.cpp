#include "shell/core/QtMainThreadDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

QvQtMainThreadDispatcher::QvQtMainThreadDispatcher()
    : fMainThread(std::this_thread::get_id()), fWaker(std::make_unique<QObject>())
{
}

QvQtMainThreadDispatcher::~QvQtMainThreadDispatcher()
{
    stop();
}

bool QvQtMainThreadDispatcher::isMainThread() const
{
    return std::this_thread::get_id() == fMainThread;
}

bool QvQtMainThreadDispatcher::enqueue(const std::shared_ptr<Request>& request)
{
    {
        std::lock_guard lock(fMutex);
        if (fStopped)
            return false;
        fQueue.push_back(request);
    }
    // The wake-up carries no data: whatever runs, runs from the queue under the lock. A wake-up that
    // finds the queue empty (pump ran it first) does nothing; one queued after the waker is gone is
    // dropped by Qt.
    QObject* waker = fWaker.get();
    QMetaObject::invokeMethod(
        waker, [this] { runNext(); }, Qt::QueuedConnection);
    return true;
}

bool QvQtMainThreadDispatcher::runNext()
{
    std::shared_ptr<Request> request;
    {
        std::lock_guard lock(fMutex);
        if (fQueue.empty())
            return false;
        request = fQueue.front();
        fQueue.pop_front();
    }
    std::exception_ptr exception;
    try {
        if (request->fBlock)
            request->fBlock();
    } catch (...) {
        exception = std::current_exception();
    }
    if (request->fAsync)
        return true;
    std::lock_guard lock(fMutex);
    request->fException = exception;
    request->fRan = true;
    request->fDone = true;
    fFinished.notify_all();
    return true;
}

bool QvQtMainThreadDispatcher::runOnMainAndWait(const std::function<void()>& block)
{
    if (!block)
        return true;
    if (isMainThread()) {
        if (isStopped())
            return false;
        block();
        return true;
    }
    auto request = std::make_shared<Request>();
    request->fBlock = block;
    if (!enqueue(request))
        return false;
    std::unique_lock lock(fMutex);
    fFinished.wait(lock, [&] { return request->fDone; });
    if (request->fException)
        std::rethrow_exception(request->fException);
    return request->fRan;
}

bool QvQtMainThreadDispatcher::runOnMainAsync(std::function<void()> block)
{
    if (isMainThread()) {
        if (isStopped())
            return false;
        if (block) {
            try {
                block();
            } catch (...) {
                // Nobody waits for an asynchronous block.
            }
        }
        return true;
    }
    auto request = std::make_shared<Request>();
    request->fBlock = std::move(block);
    request->fAsync = true;
    return enqueue(request);
}

size_t QvQtMainThreadDispatcher::pump(size_t limit)
{
    size_t ran = 0;
    while (ran < limit && runNext())
        ++ran;
    return ran;
}

void QvQtMainThreadDispatcher::stop()
{
    std::deque<std::shared_ptr<Request>> dropped;
    {
        std::lock_guard lock(fMutex);
        fStopped = true;
        dropped.swap(fQueue);
        for (const std::shared_ptr<Request>& request : dropped)
            request->fDone = true; // not run: fRan stays false
        fFinished.notify_all();
    }
    // Asynchronous blocks are destroyed here, outside the lock.
}

bool QvQtMainThreadDispatcher::isStopped() const
{
    std::lock_guard lock(fMutex);
    return fStopped;
}

size_t QvQtMainThreadDispatcher::pending() const
{
    std::lock_guard lock(fMutex);
    return fQueue.size();
}
