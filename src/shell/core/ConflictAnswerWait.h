#pragma once
// The meeting point of a naming-conflict question: the job's thread waits here, with no time-out,
// until the conflict page stores the user's answer or the question is released (the job is
// cancelled, the program quits). Shared between the page and the waiting thread, so whichever
// lives longer keeps it alive. Only the first answer or release counts; later ones do nothing.

#include "foundation/QvError.h"
#include "platform/QvPlistValue.h"

#include <condition_variable>
#include <memory>
#include <mutex>

class QvConflictAnswerWait
{
public:
    static std::shared_ptr<QvConflictAnswerWait> Create();

    // Stores the answer (a copy of its own, so the page may go on editing its form) and wakes the
    // waiter. True when this call settled the wait; false when it had been settled already.
    bool answer(const QvPlistValue& packet);
    // Wakes the waiter without an answer; it reads the code. A code of 0 would read as success, so
    // it becomes 2165 (no answer).
    bool release(QvError code);
    // Blocks until the wait is settled: the answer with 0 in *error, or no value with the release
    // code (2165 also when the answer stored was no value).
    QvPlistValue wait(QvError* error);
    bool isSettled() const;
    // Threads blocked in wait() at this moment.
    int waiters() const;

private:
    QvConflictAnswerWait() = default;

    mutable std::mutex fMutex;
    std::condition_variable fSettled;
    bool fIsSettled = false;
    QvPlistValue fAnswer;
    QvError fCode = kQvNoError;
    int fWaiters = 0;
};
