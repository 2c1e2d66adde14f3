#pragma once
// The program's main-thread dispatcher over Qt's event loop. Requests go into a queue of its own
// under its lock, and a queued event (carrying nothing) wakes the main thread to run them; a waiting caller waits on
// its own request (never on a blocking queued connection), so every hand-over between threads is
// a lock or a condition that ThreadSanitizer sees. On the main thread a request runs at once.
// stop() drops requests not yet started and refuses new ones; pump() runs waiting requests and
// nothing else (no timers, no input), for termination's waits.
//
// Make it on the thread that runs the Qt event loop, after the application object exists, and
// destroy it there.

#include "platform/MainThreadDispatcher.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QObject;

class QvQtMainThreadDispatcher : public QvMainThreadDispatcher
{
public:
    QvQtMainThreadDispatcher();
    ~QvQtMainThreadDispatcher() override;
    QvQtMainThreadDispatcher(const QvQtMainThreadDispatcher&) = delete;
    QvQtMainThreadDispatcher& operator=(const QvQtMainThreadDispatcher&) = delete;

    bool isMainThread() const override;
    bool runOnMainAndWait(const std::function<void()>& block) override;
    bool runOnMainAsync(std::function<void()> block) override;
    size_t pump(size_t limit) override;
    void stop() override;
    bool isStopped() const;
    // Requests queued and not yet started.
    size_t pending() const;

private:
    struct Request
    {
        std::function<void()> fBlock;
        bool fAsync = false;
        bool fDone = false;
        bool fRan = false;
        std::exception_ptr fException;
    };

    // Queues the request and wakes the main thread; false when stopped.
    bool enqueue(const std::shared_ptr<Request>& request);
    // Runs the next waiting request on the calling (main) thread; false when none was waiting.
    bool runNext();

    const std::thread::id fMainThread;
    std::unique_ptr<QObject> fWaker; // lives on the main thread; queued wake-ups target it
    mutable std::mutex fMutex;
    std::condition_variable fFinished;
    std::deque<std::shared_ptr<Request>> fQueue;
    bool fStopped = false;
};
