#pragma once
// A waiting flag with a mutex and a condition, for a thread that waits until another thread says
// its work is done (an unmount call-back, a PDF page made on the main thread).
//
//   record.startWait();               // before the work is handed over
//   ... hand the work to the other thread, which calls record.stopWait() when done ...
//   if (!record.waitForStop(std::chrono::seconds(10))) -> time-out, the caller's own code

#include "foundation/QvError.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

constexpr QvError kQvThreadRecCannotBeMade = 136;

class QvThreadRec
{
public:
    // Not waiting. The error is always 0 here (the mutex and the condition cannot fail to be made);
    // 136 is the code reserved for that.
    explicit QvThreadRec(QvError* error);
    ~QvThreadRec() = default;

    QvThreadRec(const QvThreadRec&) = delete;
    QvThreadRec& operator=(const QvThreadRec&) = delete;

    // Sets the waiting flag.
    void startWait();
    // Clears the flag and wakes every waiter.
    void stopWait();
    bool isWaiting() const;

    // Waits until the flag is clear or the time limit has passed; true when it is clear (at once
    // when it was never set). A negative limit waits not at all.
    bool waitForStop(std::chrono::nanoseconds limit);

private:
    mutable std::mutex fMutex;
    std::condition_variable fCondition;
    bool fWaiting = false;
};
