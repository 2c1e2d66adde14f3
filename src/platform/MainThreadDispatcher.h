#pragma once
// Running work on the main thread and waiting for it, behind a replaceable dispatcher: the program
// installs one over its event loop (src/app), headless runs use the direct one, tests pump a queue.
//
// Rule for every caller: code on the main thread never waits for a job thread (no join, no lock
// that a job thread may hold across a dispatch). A job thread waiting here for the main thread while
// the main thread waits for that job thread would hang both for good. For the same reason every
// implementation runs a block at once when it is asked from the main thread, and never makes a
// blocking queued call from there.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QvMainThreadDispatcher
{
public:
    virtual ~QvMainThreadDispatcher() = default;

    // True when the caller runs on the thread this dispatcher treats as the main thread.
    virtual bool isMainThread() const = 0;
    // Runs the block on the main thread and returns when it has finished: true when it ran, false
    // when the dispatcher has stopped (it then returns at once). Called on the main thread, the
    // block runs at once. An exception thrown by the block reaches the caller.
    virtual bool runOnMainAndWait(const std::function<void()>& block) = 0;
    // Queues the block for the main thread and returns at once (called on the main thread, the
    // block runs at once): false when the dispatcher has stopped and the block will never run.
    // An exception thrown by a queued block is dropped.
    virtual bool runOnMainAsync(std::function<void()> block) = 0;
    // Runs blocks already waiting, at most `limit`, and nothing else (no timers, no input); returns
    // how many ran. Called on the main thread. A dispatcher without a queue only sleeps a little,
    // so a caller looping on it while it waits for other threads does not spin.
    virtual size_t pump(size_t limit) = 0;
    // From now on requests are refused; waiting ones are released without running ("not run").
    virtual void stop() = 0;
};

// True when the caller is the process's initial thread (its thread ID is the process ID).
bool QvIsInitialThread();

// The headless default: the block runs on the caller, whatever thread that is.
class QvDirectMainThreadDispatcher : public QvMainThreadDispatcher
{
public:
    bool isMainThread() const override;
    bool runOnMainAndWait(const std::function<void()>& block) override;
    // Runs the block on the caller at once, like the waiting form.
    bool runOnMainAsync(std::function<void()> block) override;
    size_t pump(size_t limit) override;
    void stop() override;

private:
    std::atomic<bool> fStopped{false};
};

// A queue that the main thread empties by calling pump. For tests: the test body pumps while its
// worker threads dispatch.
class QvPumpedMainThreadDispatcher : public QvMainThreadDispatcher
{
public:
    // The constructing thread is the main thread.
    QvPumpedMainThreadDispatcher();
    explicit QvPumpedMainThreadDispatcher(std::thread::id mainThread);
    // Stops (waiting callers are released).
    ~QvPumpedMainThreadDispatcher() override;

    bool isMainThread() const override;
    bool runOnMainAndWait(const std::function<void()>& block) override;
    bool runOnMainAsync(std::function<void()> block) override;

    // Runs queued blocks on the calling thread as they arrive until `maximumBlocks` have run or
    // `limit` has passed; returns how many ran. Call it on the main thread.
    size_t pump(size_t maximumBlocks, std::chrono::milliseconds limit);
    // Runs the blocks already queued (at most `limit`) without waiting for more.
    size_t pump(size_t limit) override;
    // From now on requests return false at once; waiting ones are released without running.
    void stop() override;
    bool isStopped() const;

private:
    struct Request
    {
        const std::function<void()>* fBlock = nullptr;
        std::function<void()> fOwnedBlock; // an asynchronous request's block (nobody waits for it)
        bool fAsync = false;
        bool fDone = false;
        bool fRan = false;
        std::exception_ptr fException;
    };

    const std::thread::id fMainThread;
    mutable std::mutex fMutex;
    std::condition_variable fArrived;  // a request was queued or the dispatcher stopped
    std::condition_variable fFinished; // a request was run or dropped
    std::deque<Request*> fQueue;
    bool fStopped = false;
};

// Installs the dispatcher and returns the one it replaces; null installs a direct dispatcher.
std::shared_ptr<QvMainThreadDispatcher>
QvMainThreadDispatcherInstall(std::shared_ptr<QvMainThreadDispatcher> dispatcher);
// The dispatcher installed now.
std::shared_ptr<QvMainThreadDispatcher> QvMainThreadDispatcherCurrent();

// The caller runs on the main thread (as the current dispatcher sees it).
bool IsMainThread();

// Called on the main thread while it waits for other threads that may need it: runs what they
// queue on the current dispatcher (pausing briefly when nothing is queued) until `done` answers
// true or the limit has passed; the last answer of `done`.
bool QvPumpMainThreadUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs the block at once on the main thread; elsewhere through the current dispatcher, waiting
// until it has run. A null block does nothing (true). False when the dispatcher has stopped and
// the block did not run, so no caller waits forever at shutdown.
bool SafeSyncDispatchOnMain(const std::function<void()>& block);
