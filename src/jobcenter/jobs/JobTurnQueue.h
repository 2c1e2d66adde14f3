#pragma once
// A lock handed out in the order in which the waiters arrived (first in, first out), where a waiter
// whose reason to wait has gone (its job was cancelled) leaves at once without taking a turn.
// A waiter that leaves never releases a turn it did not hold.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

class JobTurnQueue
{
public:
    JobTurnQueue() = default;
    JobTurnQueue(const JobTurnQueue&) = delete;
    JobTurnQueue& operator=(const JobTurnQueue&) = delete;

    // Puts the holder at the end of the queue without waiting (a place kept for a thread about to
    // start); nothing when it is queued already.
    void reserve(const void* holder);
    // Takes the holder out of the queue without a turn (a thread that never started).
    void withdraw(const void* holder);
    // Waits until it is the holder's turn and takes it (true), or until `leave` answers true (false,
    // no turn). A holder not yet queued is put at the end first. `leave` is asked under the queue's
    // mutex: it must be quick and take no lock that a wake() caller may hold. `holder` identifies
    // the caller for release().
    bool take(const void* holder, const std::function<bool()>& leave);
    // Gives the turn back when `holder` holds it; otherwise nothing.
    void release(const void* holder);
    // Makes every waiter ask its `leave` again.
    void wake();

    // For tests and the job list: the number of waiters and whether a turn is held.
    size_t waiting() const;
    bool held() const;

private:
    mutable std::mutex fMutex;
    std::condition_variable fChanged;
    std::deque<const void*> fWaiters;
    const void* fHolder = nullptr;
};
