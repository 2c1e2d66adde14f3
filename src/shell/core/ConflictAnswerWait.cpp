// The meeting point where a job's thread waits for the answer to a naming-conflict question.

#include "shell/core/ConflictAnswerWait.h"

#include "shell/core/TopMavrel.h"

std::shared_ptr<QvConflictAnswerWait> QvConflictAnswerWait::Create()
{
    return std::shared_ptr<QvConflictAnswerWait>(new QvConflictAnswerWait());
}

bool QvConflictAnswerWait::answer(const QvPlistValue& packet)
{
    // Copied before the lock: the copy may allocate, and the waiter gets a value nobody else holds.
    QvPlistValue copy = packet.deepCopy();
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fIsSettled)
            return false;
        fIsSettled = true;
        fAnswer = std::move(copy);
        fCode = fAnswer.isNone() ? kQvNoAnswer : kQvNoError;
    }
    fSettled.notify_all();
    return true;
}

bool QvConflictAnswerWait::release(QvError code)
{
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fIsSettled)
            return false;
        fIsSettled = true;
        fCode = code == kQvNoError ? kQvNoAnswer : code;
    }
    fSettled.notify_all();
    return true;
}

QvPlistValue QvConflictAnswerWait::wait(QvError* error)
{
    std::unique_lock<std::mutex> lock(fMutex);
    ++fWaiters;
    fSettled.wait(lock, [this] { return fIsSettled; });
    --fWaiters;
    QvErrorSet(error, fCode);
    return fAnswer;
}

bool QvConflictAnswerWait::isSettled() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fIsSettled;
}

int QvConflictAnswerWait::waiters() const
{
    std::lock_guard<std::mutex> lock(fMutex);
    return fWaiters;
}
