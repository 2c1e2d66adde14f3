#pragma once
// The global queues: each request runs on a thread of its own (a background one with its nice value
// raised by 10, so a file count or a report export never slows the copies), and every thread is
// counted, so termination can wait for them before the back end goes away.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

enum class QvQueuePriority
{
    kDefault,
    kBackground,
};

class QvGlobalQueues
{
public:
    static QvGlobalQueues& shared();

    // Runs the block on a new detached thread; false when no thread could be started (the block
    // then never runs). An exception escaping the block is dropped.
    bool dispatchAsync(QvQueuePriority priority, std::function<void()> block);
    // Threads started and not yet returned.
    size_t running() const;
    // Waits until no thread is running or the limit has passed; true when none is running. On the
    // main thread it runs the installed dispatcher's queued blocks meanwhile, since a queued request
    // may wait for one of them.
    bool waitForAll(std::chrono::milliseconds limit);

private:
    QvGlobalQueues() = default;
    void finished();

    mutable std::mutex fMutex;
    std::condition_variable fIdle;
    size_t fRunning = 0;
};

// The same, in the platform's words.
inline bool QvDispatchGlobalAsync(QvQueuePriority priority, std::function<void()> block)
{
    return QvGlobalQueues::shared().dispatchAsync(priority, std::move(block));
}
