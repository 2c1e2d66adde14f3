#include "shell/core/GlobalQueues.h"

#include <sys/resource.h>
#include <unistd.h>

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
    std::unique_lock lock(fMutex);
    return fIdle.wait_for(lock, limit, [this] { return fRunning == 0; });
}
