// What the job center's jobs take turns on: the job queue, the run lock, the auto-eject lock and
// the power inhibition held while any job is active.

#include "jobcenter/jobs/JobCenter.h"

#include "foundation/ShellServices.h"

#include <string>

// ---- Turns, locks and power ----

void JobCenter::jobQueueReserve(const Job& job)
{
    fJobQueue.reserve(&job);
}

void JobCenter::jobQueueWithdraw(const Job& job)
{
    fJobQueue.withdraw(&job);
}

bool JobCenter::jobQueueLock(const Job& job)
{
    return fJobQueue.take(&job, [&job] { return job.jobCancelled(); });
}

void JobCenter::jobQueueUnlock(const Job& job)
{
    fJobQueue.release(&job);
}

void JobCenter::jobQueueWake()
{
    fJobQueue.wake();
}

void JobCenter::jobRunLock()
{
    fJobRunMutex.lock();
}

void JobCenter::jobRunUnlock()
{
    fJobRunMutex.unlock();
}

void JobCenter::autoEjectLock()
{
    fAutoEjectMutex.lock();
}

void JobCenter::autoEjectUnlock()
{
    fAutoEjectMutex.unlock();
}

void JobCenter::jobHasStarted()
{
    std::string reason;
    bool failed = false;
    {
        std::lock_guard<std::mutex> power(fPowerMutex);
        if (fPowerHeld || getNumberOfActiveJobs() == 0)
            return;
        // Held once for all active jobs, whether or not the desktop could honour it.
        fPowerHeld = true;
        failed = !fPowerInhibitor || !fPowerInhibitor->hold(&reason);
        if (!failed) {
            fPowerFailureLogged.clear();
            return;
        }
        if (reason.empty())
            reason = "no power inhibitor";
        if (reason == fPowerFailureLogged)
            return;
        fPowerFailureLogged = reason;
    }
    QvLog("Display sleep cannot be prevented: %s", reason.c_str());
}

void JobCenter::jobHasEnded()
{
    {
        std::lock_guard<std::mutex> power(fPowerMutex);
        if (fPowerHeld && getNumberOfActiveJobs() == 0) {
            if (fPowerInhibitor)
                fPowerInhibitor->release();
            fPowerHeld = false;
        }
    }
    fArchives.sortNewestFirst();
}
