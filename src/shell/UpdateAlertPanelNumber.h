#pragma once
// The kinds of message the update controllers hand to their subclass's alert hook, and which kind
// an operation's error gives.

#include "shell/core/ZEL_UpdateMonitor.h"

#include <cstdint>

enum UpdateAlertPanelNumber : int32_t
{
    kUpdateAlertNothingFound = 1,     // a manual check found no update and no upgrade
    kUpdateAlertNothingChosen = 2,    // Download pressed with no file chosen
    kUpdateAlertImageFileFetched = 3, // the download sequence ended with an image file among its files
    kUpdateAlertNoInformation = 4,    // the update information could not be fetched or read
    kUpdateAlertDownloadFailed = 5,   // a file download failed; the message is the quoted file name
    kUpdateAlertNotConnected = 6,     // not connected to the internet
    kUpdateAlertServerNotFound = 7,   // server not found, timed out, every address failed, or another error
    kUpdateAlertBrokeOff = 8,         // the transfer broke off after data had arrived
};

// The kind of a failed operation's error (not 0 or 3).
inline UpdateAlertPanelNumber UpdateAlertForError(int32_t operation, int32_t error)
{
    switch (error) {
    case kUpdateErrorFailed:
    case kUpdateErrorBadData:
        return operation == kUpdateOperationCheckForUpdates ? kUpdateAlertNoInformation : kUpdateAlertDownloadFailed;
    case kUpdateErrorBadRoot:
        return kUpdateAlertNoInformation;
    case kUpdateErrorNotConnected:
        return kUpdateAlertNotConnected;
    case kUpdateErrorBrokeOff:
        return kUpdateAlertBrokeOff;
    default:
        return kUpdateAlertServerNotFound;
    }
}

// Posted on the default notification centre when the update window closes, and when a manual check
// ends without opening it.
inline constexpr const char* kCheckForUpdatesDone = "CheckForUpdatesDone";
