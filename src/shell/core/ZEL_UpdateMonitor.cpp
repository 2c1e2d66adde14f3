// The update monitor's making, configuration and clients.

#include "shell/core/ZEL_UpdateMonitor.h"

#include "shell/core/ZEL_UpdateMonitorTransfer.h"

#include <QDateTime>
#include <QDir>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

// The download folder starts as the system's temporary folder. The last check starts at the
// reference date, so with the default 604800 s interval startMonitor computes 978307200 + 604800,
// which lies in the past, and checks at once.
ZEL_UpdateMonitor::ZEL_UpdateMonitor()
    : fContext(std::make_unique<QObject>()), fDownloadDirectoryPathnamePtr(QDir::tempPath().toStdString()),
      fLastUpdateCheckTimeStampPtr(kUpdateReferenceDate)
{
}

// The timer goes first so no check starts during teardown; passing false to tearDownTransfer
// leaves an unfinished download uncommitted.
ZEL_UpdateMonitor::~ZEL_UpdateMonitor()
{
    stopMonitor();
    tearDownTransfer(false);
}

// An injected clock takes precedence. Otherwise the system time is turned from milliseconds into
// seconds with a fraction, e.g. 1700000000123 ms gives 1700000000.123.
double ZEL_UpdateMonitor::now() const
{
    if (fClock)
        return fClock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// ---- Configuration ----

void ZEL_UpdateMonitor::setBundleIdentifier(const std::string& identifier)
{
    // An empty identifier is ignored and the previous one is kept.
    if (!identifier.empty())
        fBundleIdentifierPtr = identifier;
}

void ZEL_UpdateMonitor::setCurrentVersionFileURLArray(std::vector<std::string> addresses)
{
    fCurrentVersionFileURLArray = std::move(addresses);
}

// The monitor is restarted only if it was running, so startMonitor reschedules with the new
// interval; a stopped monitor stays stopped.
void ZEL_UpdateMonitor::setUpdateCheckInterval(double seconds)
{
    const bool running = monitorRunning();
    stopMonitor();
    fUpdateCheckTimeInterval = seconds;
    if (running)
        startMonitor();
}

void ZEL_UpdateMonitor::setUpdateLaterTimeStamp(double date)
{
    const bool running = monitorRunning();
    stopMonitor();
    fUpdateLaterTimeStampPtr.reset();
    // A non-finite date, or one less than a second from the reference date, leaves the stamp
    // cleared. For example, 978307200.5 differs by 0.5, truncates to 0 and means none.
    if (std::isfinite(date) && std::trunc(date - kUpdateReferenceDate) != 0)
        fUpdateLaterTimeStampPtr = date;
    if (running)
        startMonitor();
}

void ZEL_UpdateMonitor::setLastUpdateCheckTimeStamp(std::optional<double> date)
{
    const bool running = monitorRunning();
    stopMonitor();
    // Unlike the update-later stamp, none or a non-finite date keeps the stored stamp unchanged
    // instead of clearing it.
    if (date && std::isfinite(*date))
        fLastUpdateCheckTimeStampPtr = *date;
    if (running)
        startMonitor();
}

void ZEL_UpdateMonitor::setDownloadCompletionTarget(ZEL_UpdateMonitorClient* client)
{
    // A null client or one already registered is ignored, so each client appears once, in
    // registration order.
    if (client != nullptr && std::find(fCompletionObjectArrayPtr.begin(), fCompletionObjectArrayPtr.end(), client) ==
                                 fCompletionObjectArrayPtr.end())
        fCompletionObjectArrayPtr.push_back(client);
}

void ZEL_UpdateMonitor::removeDownloadCompletionTarget(ZEL_UpdateMonitorClient* client)
{
    // Removes the client wherever it occurs; an unknown client changes nothing.
    std::erase(fCompletionObjectArrayPtr, client);
}

ZEL_UpdateMonitorClient* ZEL_UpdateMonitor::downloadCompletionTarget() const
{
    // Only the most recently registered client receives reports; none are sent without one.
    return fCompletionObjectArrayPtr.empty() ? nullptr : fCompletionObjectArrayPtr.back();
}
