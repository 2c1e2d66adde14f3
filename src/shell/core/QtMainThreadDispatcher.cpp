// The main-thread dispatcher over Qt's event loop.

#include "shell/core/QtMainThreadDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

// Receives the wake-ups on the main thread. A wake-up is a plain posted event that carries nothing:
// whatever runs comes out of the dispatcher's own locked queue. The event is never looked at before
// that lock is taken: it was made under the lock on the posting thread, so reading it only after
// the lock orders the two threads for ThreadSanitizer too (Qt's own hand-over is invisible to it).
// Any other event reaching the waker only makes it look at the queue once more.
class Waker : public QObject
{
public:
    explicit Waker(std::function<void()> run) : fRun(std::move(run)) {}

    static constexpr QEvent::Type kWakeUp = QEvent::User;

    bool event(QEvent* event) override
    {
        fRun();
        return QObject::event(event);
    }

private:
    const std::function<void()> fRun;
};

} // namespace

QvQtMainThreadDispatcher::QvQtMainThreadDispatcher()
    : fMainThread(std::this_thread::get_id()), fWaker(std::make_unique<Waker>([this] { runNext(); }))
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
    std::lock_guard lock(fMutex);
    if (fStopped)
        return false;
    fQueue.push_back(request);
    // Posted under the lock: once stop() has returned no thread is still posting, so the waker can
    // go. A wake-up that finds the queue empty (a pump ran the request first) does nothing.
    QCoreApplication::postEvent(fWaker.get(), new QEvent(Waker::kWakeUp));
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
