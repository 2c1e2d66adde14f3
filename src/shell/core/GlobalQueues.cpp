// The global queues: a counted thread per request, and waiting for them all.

#include "shell/core/GlobalQueues.h"

#include "platform/MainThreadDispatcher.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace {

constexpr int kBackgroundNiceIncrement = 10;

} // namespace

QvGlobalQueues& QvGlobalQueues::shared()
{
    // Never destroyed: a detached thread may finish while the process ends.
    static auto* queues = new QvGlobalQueues;
    return *queues;
}

bool QvGlobalQueues::dispatchAsync(QvQueuePriority priority, std::function<void()> block)
{
    {
        std::lock_guard lock(fMutex);
        ++fRunning;
    }
    try {
        std::thread([this, priority, block = std::move(block)] {
            if (priority == QvQueuePriority::kBackground) {
                // Linux keeps a nice value per thread: this one alone becomes a background thread.
                errno = 0;
                const int current = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                if (errno == 0)
                    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), current + kBackgroundNiceIncrement);
            }
            try {
                if (block)
                    block();
            } catch (...) {
                // Nobody waits for a queued block: its failure has no one to reach.
            }
            finished();
        }).detach();
    } catch (const std::system_error&) {
        finished();
        return false;
    }
    return true;
}

void QvGlobalQueues::finished()
{
    std::lock_guard lock(fMutex);
    --fRunning;
    if (fRunning == 0)
        fIdle.notify_all();
}

size_t QvGlobalQueues::running() const
{
    std::lock_guard lock(fMutex);
    return fRunning;
}

bool QvGlobalQueues::waitForAll(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::shared_ptr<QvMainThreadDispatcher> dispatcher = QvMainThreadDispatcherCurrent();
    const bool pumping = dispatcher != nullptr && dispatcher->isMainThread();
    std::unique_lock lock(fMutex);
    for (;;) {
        const auto slice =
            pumping ? std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)) : deadline;
        if (fIdle.wait_until(lock, slice, [this] { return fRunning == 0; }))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        lock.unlock();
        dispatcher->pump(64);
        lock.lock();
    }
}
