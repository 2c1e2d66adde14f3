// The update monitor's schedule: one timer at most, for the next automatic check.

#include "shell/core/ZEL_UpdateMonitor.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRetryDelaySeconds = 3600;
constexpr double kUpdateLaterDelaySeconds = 259200;

} // namespace

void ZEL_UpdateMonitor::startMonitor()
{
    const double current = now();
    stopMonitor();
    double next = 0;
    if (fRetryConnectionAfterDelay) {
        next = current + kRetryDelaySeconds;
    } else {
        // An interval below one second switches automatic checks off.
        if (std::trunc(fUpdateCheckTimeInterval) == 0 || !std::isfinite(fUpdateCheckTimeInterval))
            return;
        next = fUpdateLaterTimeStampPtr ? *fUpdateLaterTimeStampPtr + kUpdateLaterDelaySeconds
                                        : fLastUpdateCheckTimeStampPtr + fUpdateCheckTimeInterval;
    }
    if (next < current) {
        checkForUpdates();
        return;
    }
    fNextCheckTime = next;
    fCheckForUpdatesTimerPtr = std::make_unique<QTimer>();
    fCheckForUpdatesTimerPtr->setSingleShot(true);
    // QTimer counts in int milliseconds; a later check waits in steps of at most a day.
    const double wait = std::min(next - current, 86400.0);
    fCheckForUpdatesTimerPtr->setInterval(int(wait * 1000));
    QObject::connect(fCheckForUpdatesTimerPtr.get(), &QTimer::timeout, fContext.get(), [this] {
        if (fNextCheckTime && *fNextCheckTime > now() + 0.001) {
            const double wait = std::min(*fNextCheckTime - now(), 86400.0);
            fCheckForUpdatesTimerPtr->start(int(wait * 1000));
            return;
        }
        fInTimerProc = true;
        checkForUpdatesTimerProc();
        fInTimerProc = false;
    });
    fCheckForUpdatesTimerPtr->start();
}

void ZEL_UpdateMonitor::stopMonitor()
{
    if (fCheckForUpdatesTimerPtr) {
        fCheckForUpdatesTimerPtr->stop();
        // Inside its own slot the timer goes once the slot has returned.
        if (fInTimerProc)
            fCheckForUpdatesTimerPtr.release()->deleteLater();
        else
            fCheckForUpdatesTimerPtr.reset();
    }
    fNextCheckTime.reset();
}

bool ZEL_UpdateMonitor::monitorRunning() const
{
    return fCheckForUpdatesTimerPtr != nullptr;
}

void ZEL_UpdateMonitor::retryConnectionAfterDelay()
{
    fRetryConnectionAfterDelay = true;
    startMonitor();
}

void ZEL_UpdateMonitor::checkForUpdatesTimerProc()
{
    stopMonitor();
    checkForUpdates();
}
