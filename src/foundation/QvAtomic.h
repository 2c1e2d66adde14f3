#pragma once
// A value guarded by its own mutex: the counters, statuses and flags that worker threads and the
// interface read and write at the same time.
//
// Single accesses (get, set, +=) lock around themselves. To make several accesses one critical
// section, a thread calls lock(), uses get and set, and calls unlock(). Only the thread that holds
// the lock skips the mutex in get and set; every other thread keeps locking and so waits until
// unlock(). The lock is not recursive.

#include "foundation/QvSmallMutex.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <type_traits>

template <typename T>
class QvAtomic
{
public:
    explicit QvAtomic(T value = T{}) : fValue(value) {}
    virtual ~QvAtomic() = default;

    QvAtomic(const QvAtomic&) = delete;
    QvAtomic& operator=(const QvAtomic&) = delete;

    T get() const
    {
        if (heldByCaller())
            return fValue;
        std::lock_guard<QvSmallMutex> guard(fMutex);
        return fValue;
    }

    void set(T value)
    {
        if (heldByCaller()) {
            fValue = value;
            return;
        }
        std::lock_guard<QvSmallMutex> guard(fMutex);
        fValue = value;
    }

    // Read-modify-write in one step; gives the new value.
    T operator+=(T amount) requires std::is_same_v<T, unsigned long long>
    {
        if (heldByCaller())
            return fValue += amount;
        std::lock_guard<QvSmallMutex> guard(fMutex);
        return fValue += amount;
    }

    // Starts a critical section of several accesses by this thread.
    void lock()
    {
        fMutex.lock();
        fHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    // Ends it. A thread that does not hold the lock changes nothing (unlocking a mutex that another
    // thread holds would break that thread's section).
    void unlock()
    {
        if (!heldByCaller())
            return;
        fHolder.store(std::thread::id(), std::memory_order_relaxed);
        fMutex.unlock();
    }

private:
    // Only the holder itself ever stores its own ID, and clears it before unlocking, so a thread
    // sees its own ID here exactly while it holds the lock.
    bool heldByCaller() const { return fHolder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // Small: a task holds many of these (see QvSmallMutex).
    mutable QvSmallMutex fMutex;
    T fValue;
    std::atomic<std::thread::id> fHolder{};
};
