#pragma once
// The progress of one counted job phase (copy, verify, source checks, archive): a progress
// indicator behind a mutex, fed by the job's workers and read by the job list for the
// time-remaining text. Every member takes the mutex, the reads included.

#include "foundation/QvObject.h"
#include "foundation/TProgressIndicator.h"

#include <cstdint>
#include <mutex>

constexpr QvError kQvProgressorNoText = -1; // the text cannot be allocated
constexpr QvError kQvProgressorEmptyText = 198;

class QvProgressor : public QvObject
{
public:
    // An empty clock means the monotonic clock (tests drive time by hand).
    explicit QvProgressor(unsigned long long total, TProgressIndicator::Clock clock = {});

    // Opens and closes the counting period of the phase; events count only in between.
    void startTimer();
    void stopTimer();

    // Counts n more completed events. Ignored (0) for a total of 0; never counts past the total,
    // so the percentage stays within 100 and the remaining count never wraps.
    QvError addCompletedEvents(unsigned long long n);

    // "HH:MM:SS" of the time remaining (hours not cut at a day), or "--:--:--" while no estimate
    // is possible; malloc'ed, the caller frees it. -1 when memory runs out.
    char* getHoursRemainingString(QvError* error);

    unsigned long long completedEvents() const;
    unsigned long long totalEvents() const;
    int32_t percentComplete() const;

private:
    mutable std::mutex fMutex;
    TProgressIndicator fIndicator;
};
