// The category and action of a notification kind.

#include "shell/core/ZELNotification.h"

#include "foundation/QvString.h"

std::optional<ZELNotificationAction> ZELNotificationCreateActionForID(const std::string& identifier, std::string* error)
{
    const std::string title = QvStringGetLocalizeNSString(identifier.c_str());
    // An identifier whose localised text is itself has no translation, so no action is made; an
    // empty identifier fails the same way.
    if (identifier.empty() || title == identifier) {
        if (error != nullptr)
            *error = "Could not create a notification action for " + identifier;
        return std::nullopt;
    }
    return ZELNotificationAction{identifier, title};
}

std::optional<ZELNotificationCategory> ZELNotificationCategoryOf(const ZELNotification& kind, std::string* error)
{
    ZELNotificationCategory category{kind.identifier, {}};
    // A kind without an action identifier still gets a category, with no actions. A failing action
    // makes the whole category fail, leaving its reason in error.
    if (!kind.actionIdentifier.empty()) {
        std::optional<ZELNotificationAction> action = ZELNotificationCreateActionForID(kind.actionIdentifier, error);
        if (!action)
            return std::nullopt;
        category.fActions.push_back(*action);
    }
    return category;
}
