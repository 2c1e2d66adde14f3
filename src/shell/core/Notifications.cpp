// The names of the internal notices and the job-end user notifications.

#include "shell/core/Notifications.h"

#include <new>

// `identifier` is always copied; the four optional fields are copied only when present. If a copy
// throws `std::bad_alloc`, the error becomes `kQvNotificationNotMade` and a default-constructed
// record is returned. The callers below pass `nullptr` as `error`.
ZELNotification GetZELNotification(const std::string& id, const std::optional<std::string>& desciption,
                                   const std::optional<std::string>& actionOne,
                                   const std::optional<ZELNotificationSound>& sound,
                                   const std::optional<QvPlistValue>& userinfo, QvError* error)
{
    try {
        ZELNotification notification;
        notification.identifier = id;
        if (desciption)
            notification.description = *desciption;
        if (sound)
            notification.sound = *sound;
        if (userinfo)
            notification.userInfo = *userinfo;
        if (actionOne)
            notification.actionIdentifier = *actionOne;
        QvErrorSet(error, kQvNoError);
        return notification;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvNotificationNotMade);
        return {};
    }
}

namespace QvNotifications::External {

const ZELNotification& kJobFinishedSuccessfully()
{
    // Built on the first call and kept for the program's life; `userInfo` stays default because
    // `std::nullopt` is passed.
    static const ZELNotification notification = GetZELNotification(
        "kJobFinished", std::string("kJobFinishedDescription"), std::string("kJobFinishedSuccessfullyViewAction"),
        ZELNotificationSound::kDefault, std::nullopt, nullptr);
    return notification;
}

const ZELNotification& kJobErrored()
{
    // Differs from `kJobFinishedSuccessfully` in identifier, action identifier and the critical
    // sound.
    static const ZELNotification notification =
        GetZELNotification("kJobErrored", std::string("kJobFinishedDescription"), std::string("kJobErroredViewAction"),
                           ZELNotificationSound::kDefaultCritical, std::nullopt, nullptr);
    return notification;
}

const ZELNotification& kJobCancelled()
{
    // Same description, action identifier and sound as `kJobErrored`; only the identifier differs.
    static const ZELNotification notification = GetZELNotification(
        "kJobCancelled", std::string("kJobFinishedDescription"), std::string("kJobErroredViewAction"),
        ZELNotificationSound::kDefaultCritical, std::nullopt, nullptr);
    return notification;
}

} // namespace QvNotifications::External
