#pragma once
// The category of a notification kind (Notifications.h): its identifier and the one action, whose
// localised title the desktop shows on the action's button.

#include "shell/core/Notifications.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ZELNotificationAction
{
    std::string fIdentifier; // the key the service reports when the action is invoked
    std::string fTitle;      // localised
};

struct ZELNotificationCategory
{
    std::string fIdentifier;
    std::vector<ZELNotificationAction> fActions;
};

// What each posted notification carries for its poster ("kUUIDKey" -> the job's UUID).
using ZELNotificationUserInfo = std::map<std::string, std::string>;

// The action of the identifier with its localised title; none, with the reason, when the
// identifier has no localised text.
std::optional<ZELNotificationAction> ZELNotificationCreateActionForID(const std::string& identifier,
                                                                      std::string* error);
// The kind's category: its identifier and, when it has one, its action; none, with the reason,
// when the action cannot be made.
std::optional<ZELNotificationCategory> ZELNotificationCategoryOf(const ZELNotification& kind, std::string* error);
