// The paths a job's own items are to take at their destinations.

#include "jobcenter/engine/PlannedCopyNames.h"

void PlannedCopyNames::add(const std::string& path)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fPaths.insert(path);
}

bool PlannedCopyNames::planned(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fPaths.count(path) != 0;
}
