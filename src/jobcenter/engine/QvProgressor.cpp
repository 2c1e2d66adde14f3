// The progress of one counted job phase behind a mutex, and its time-remaining text.

#include "jobcenter/engine/QvProgressor.h"

#include "foundation/QvDateTime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

// Shown while SecondsRemaining gives kNoEstimate or the time cannot be split; it has the same
// eight-character width as an estimate under 100 hours.
constexpr char kNoEstimateText[] = "--:--:--";

// Returns a malloc'ed copy that the caller frees, and always sets the error: kQvProgressorNoText
// when strdup returns null, else kQvNoError.
char* copyText(const char* text, QvError* error)
{
    char* copy = strdup(text);
    QvErrorSet(error, copy != nullptr ? kQvNoError : kQvProgressorNoText);
    return copy;
}

} // namespace

QvProgressor::QvProgressor(unsigned long long total, TProgressIndicator::Clock clock)
    : fIndicator(std::move(clock), std::cout)
{
    // The total is fixed here, and addCompletedEvents clamps every count against it.
    fIndicator.Initialize(total);
}

void QvProgressor::startTimer()
{
    std::lock_guard lock(fMutex);
    fIndicator.Start();
}

void QvProgressor::stopTimer()
{
    std::lock_guard lock(fMutex);
    fIndicator.Stop();
}

QvError QvProgressor::addCompletedEvents(unsigned long long n)
{
    std::lock_guard lock(fMutex);
    const uint64_t total = fIndicator.TotalNumberEvents();
    const uint64_t completed = fIndicator.NumberEventsCompleted();
    // A zero total, a zero count or a phase already at its total changes nothing and still reports
    // success.
    if (total == 0 || n == 0 || completed >= total)
        return kQvNoError;
    // Adds at most what is left: with a total of 10, 8 completed and n of 5, only 2 are added,
    // which reaches exactly 10.
    fIndicator.CompleteEvents(n < total - completed ? n : total - completed);
    return kQvNoError;
}

char* QvProgressor::getHoursRemainingString(QvError* error)
{
    uint32_t seconds = 0;
    {
        std::lock_guard lock(fMutex);
        // Only the read holds the mutex; the splitting and formatting below run unlocked, so
        // workers adding events are not held up meanwhile.
        seconds = fIndicator.SecondsRemaining();
    }
    if (seconds == TProgressIndicator::kNoEstimate)
        return copyText(kNoEstimateText, error);

    QvError splitError = kQvNoError;
    const QvDateTimeRec split = QvDateTimeCreateWithTime(static_cast<double>(seconds), &splitError);
    if (splitError != kQvNoError)
        return copyText(kNoEstimateText, error);
    // An estimate beyond a day keeps counting hours rather than dropping the days.
    const unsigned long long hours = static_cast<unsigned long long>(split.days()) * 24 + split.hours();
    char text[32];
    // Precision 2 pads each field to at least two digits: 90061 seconds, split as 1 day and
    // 1:01:01, gives 25 hours and "25:01:01". Hours of 100 or more widen the text.
    const int length = snprintf(text, sizeof text, "%.2llu:%.2u:%.2u", hours, split.minutes(), split.seconds());
    // snprintf returns a negative value on an encoding failure; the caller then gets null with
    // kQvProgressorEmptyText instead of a copy.
    if (length <= 0) {
        QvErrorSet(error, kQvProgressorEmptyText);
        return nullptr;
    }
    return copyText(text, error);
}

unsigned long long QvProgressor::completedEvents() const
{
    std::lock_guard lock(fMutex);
    return fIndicator.NumberEventsCompleted();
}

unsigned long long QvProgressor::totalEvents() const
{
    std::lock_guard lock(fMutex);
    return fIndicator.TotalNumberEvents();
}

int32_t QvProgressor::percentComplete() const
{
    std::lock_guard lock(fMutex);
    return fIndicator.PercentComplete();
}
