#include "shell/core/UpdateCenter.h"

UpdateCenter::UpdateCenter(const QvPreferencesRec& preferences, QvError* error)
    : fCheckInterval(preferences.updateCheckInterval)
{
    QvErrorSet(error, kQvNoError);
}

void UpdateCenter::startMonitor()
{
    fMonitoring.store(true);
}
