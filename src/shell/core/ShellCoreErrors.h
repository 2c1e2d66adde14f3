#pragma once
// Result codes of the shell core: the controller, the bridge, the packet readers, notifications,
// sounds and updates. One name per code; the layers above use these names too.

#include "foundation/QvError.h"

// Codes shared by several places, one name each.
constexpr QvError kQvNotMade = -2;              // a file, folder or report could not be made
constexpr QvError kQvValueMissing = 2005;       // "Data" missing or not of the wanted type; no job template
constexpr QvError kQvNoDataType = 2010;         // "DataType" missing, unreadable or changed
constexpr QvError kQvNoKey = 2022;              // no payload with that key, or a payload without a text "Key"
constexpr QvError kQvCancelledOrNotMade = 2037; // the folder panel was cancelled; an alert sound could not be made
constexpr QvError kQvIndexOutOfRange = 2049;    // an index below 0 or past the end; a click outside the rows
constexpr QvError kQvUnknownStatus = 2054;      // a job or notification status this part does not know
constexpr QvError kQvNoFrame = 2088;            // no packet, an empty one, or no such frame or key
constexpr QvError kQvUntranslated = 2098;       // a text without a translation; a payload without a text "Key"
constexpr QvError kQvBelowMinimum = 2105;       // a count below 1, or a value below 0
constexpr QvError kQvNoAnswer = 2165;           // a naming question ended without an answer

// FrontEndUtilities: codes of the readers and utilities.
constexpr QvError kQvReaderNegativePath = 2072; // an index path component below 0

// Interface.
constexpr QvError kQvInterfaceNoDelegate = 1001;
constexpr QvError kQvInterfaceEmptySettings = 1002;

// Notifications.
constexpr QvError kQvNotificationNotMade = 2167;

// QvPushNotifier.
constexpr QvError kQvNotifierWithoutCenter = 2166;

// TopMavrel.
// Start-up codes of the controller's own.
constexpr QvError kQvTopMavrelNoBridge = 16;
constexpr QvError kQvTopMavrelNoDataFolder = 21;
constexpr QvError kQvTopMavrelNoLog = 166;
constexpr QvError kQvTopMavrelNoSettingsHandler = 10;
constexpr QvError kQvTopMavrelNoPreferencesHandler = 108;
constexpr QvError kQvTopMavrelNoSystemInfo = 132;
constexpr QvError kQvTopMavrelLogText = 72;
constexpr QvError kQvTopMavrelNoSettingsDictionary = 17;

// UpdateCenter.
constexpr QvError kQvUpdateCenterNoDictionary = 101;
constexpr QvError kQvUpdateCenterNoText = 51;
constexpr QvError kQvUpdateCenterNoAddress = 105;
