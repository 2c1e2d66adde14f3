#pragma once
// The running transfer of the update monitor: the fetch of the update list or a file download.

#include "shell/core/ZEL_UpdateMonitor.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>

#include <memory>

struct ZEL_UpdateMonitor::Transfer
{
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QSaveFile> file; // downloads only
    bool bytesArrived = false;
    bool failedStatus = false;
    bool overLimit = false;
};
