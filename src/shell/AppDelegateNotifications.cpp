// The delegate's desktop notifications and alert sounds.

#include "shell/AppDelegate.h"

#include "foundation/ShellServices.h"
#include "shell/core/Interface.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"

#include <QVariant>
#include <QWidget>

namespace {
// The alert option, the only one asked for.
constexpr int kNotificationAlertOption = 4;
} // namespace

QvError AppDelegate::setUpNotifications()
{
    // Each call replaces the notifier. Clicking one of its notifications opens the ongoing-jobs
    // page on that job's UUID.
    fExternalNotifier = std::make_unique<QvPushNotifier>();
    fExternalNotifier->setOpenJobPage([this](const std::string& uuid) { openPage(MainPanePages::kOnGoingJobs, uuid); });
    // When the center is refused, the notifier stays set but gets no horn, and setup stops here.
    if (!fExternalNotifier->initNotificationCenterForOptions(kNotificationAlertOption))
        return kQvNotifierWithoutCenter;
    // The horn asks the back end at each use whether sounds are allowed; with no interface it
    // stays silent.
    fHorn = std::make_unique<QvHorn>([this](QvError* error) {
        Interface* bridge = fInterface();
        return bridge != nullptr && bridge->allowAlertSounds(error);
    });
    fExternalNotifier->setHorn(fHorn.get());
    return kQvNoError;
}

void AppDelegate::jobFinished(const std::string& uuid)
{
    fInternalNotifier->post(QvNotifications::Internal::Name::kJobFinished,
                            {{QvNotifications::Internal::InfoKey::kUUIDStringKey, QString::fromStdString(uuid)}});
}

QvError AppDelegate::notifyJobFinishedWith(QvStatus status, const std::string& jobID, const std::string& uuid)
{
    QvLog("Job %s (%s) ended with status %d", jobID.c_str(), uuid.c_str(), static_cast<int>(status));
    // The internal post comes first, so pages hear of the finish even when no notifier was set up.
    jobFinished(uuid);
    if (fExternalNotifier == nullptr)
        return kQvNotifierWithoutCenter;
    return fExternalNotifier->notifyJobFinished(status, jobID, uuid);
}

bool AppDelegate::removeNotification(const std::string& jobUUID, QvError* error)
{
    // Closed at once through the notifier's own table, every notification of the job, so the
    // answer says what happened.
    if (fExternalNotifier == nullptr) {
        QvErrorSet(error, kQvNotifierWithoutCenter);
        return false;
    }
    return fExternalNotifier->removeNotification(jobUUID, error);
}

void AppDelegate::releaseNotifications()
{
    // Does nothing until setUpNotifications has made a notifier.
    if (fExternalNotifier != nullptr)
        fExternalNotifier->releaseNotifications();
}
