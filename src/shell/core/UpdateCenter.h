#pragma once
// The update center as the back-end controller uses it: made from the preferences record at
// start-up, started once launching has finished. The checks themselves (the update list, the
// schedule, the windows) are built on this class in place.

#include "foundation/QvError.h"
#include "jobcenter/config/PreferencesHandler.h"

#include <atomic>

class UpdateCenter
{
public:
    // Keeps the schedule the preferences record holds; `error` receives 0.
    UpdateCenter(const QvPreferencesRec& preferences, QvError* error);
    virtual ~UpdateCenter() = default;
    UpdateCenter(const UpdateCenter&) = delete;
    UpdateCenter& operator=(const UpdateCenter&) = delete;

    // Starts the scheduled checks; a second call does nothing.
    virtual void startMonitor();
    bool isMonitoring() const { return fMonitoring.load(); }

    double checkInterval() const { return fCheckInterval; }

private:
    double fCheckInterval;
    std::atomic<bool> fMonitoring{false};
};
