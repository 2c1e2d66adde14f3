// The job-end notifications: a desktop notification and an alert sound.

#include "shell/core/QvPushNotifier.h"

#include "foundation/QvString.h"
#include "jobcenter/common/LocalizedPrompt.h"
#include "platform/ResourcePaths.h"
#include "shell/core/QvHorn.h"

#include <QGuiApplication>
#include <QUuid>

namespace {

// The job statuses this notifier knows: 1 finished, 2 errored, 15 cancelled; notifyJobFinished
// answers any other with kQvUnknownStatus.
constexpr QvStatus kStatusFinished = 1;
constexpr QvStatus kStatusErrored = 2;
constexpr QvStatus kStatusCancelled = 15;

// -1: the platform decides; 0 or 1: a test does.
std::atomic<int> gActiveOverride{-1};

} // namespace

QvPushNotifier::QvPushNotifier()
{
    setApplicationIcon(QvPlatformResourcesFolder() + "/images/AppIcon.png");
    // qobject_cast gives null in an application without a GUI; then no watcher exists,
    // fApplicationActive stays false, and notices are always pushed unless a test overrides.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        fApplicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        // The watcher is the connection's context object: destroying the notifier deletes it and
        // Qt drops the connection, so the lambda never runs on a destroyed this.
        fStateWatcher = std::make_unique<QObject>();
        QObject::connect(application, &QGuiApplication::applicationStateChanged, fStateWatcher.get(),
                         [this](Qt::ApplicationState state) { fApplicationActive = state == Qt::ApplicationActive; });
    }
}

QvPushNotifier::~QvPushNotifier() = default;

void QvPushNotifier::setApplicationActiveOverride(std::optional<bool> active)
{
    // true stores 1, false stores 0, none stores -1, which makes applicationActive read the
    // platform's state again.
    gActiveOverride = active ? static_cast<int>(*active) : -1;
}

bool QvPushNotifier::applicationActive() const
{
    const int forced = gActiveOverride.load();
    return forced >= 0 ? forced == 1 : fApplicationActive.load();
}

void QvPushNotifier::setup()
{
    // Cleared first, so a setup that fails or is skipped leaves no categories, and the
    // notifications then carry no actions.
    fCategories.clear();
    if (authorizationError()) {
        fSetupError = kQvNotifierWithoutCenter;
        return;
    }
    fSetupError = kQvNoError;
    // Without a service to push to, setup ends with no error and no categories.
    if (!canPushNotifications())
        return;
    std::vector<ZELNotificationCategory> categories;
    // Only finished and errored get categories, so a cancelled job's notice never has actions; a
    // failure on either keeps fCategories empty, even if the first was made.
    for (const ZELNotification* kind :
         {&QvNotifications::External::kJobFinishedSuccessfully(), &QvNotifications::External::kJobErrored()}) {
        std::string reason;
        std::optional<ZELNotificationCategory> category = ZELNotificationCategoryOf(*kind, &reason);
        if (!category) {
            fSetupError = kQvNotificationNotMade;
            QvLog("The notification category %s was not made (%d): %s", kind->identifier.c_str(),
                  static_cast<int>(fSetupError), reason.c_str());
            return;
        }
        categories.push_back(*category);
    }
    fCategories = std::move(categories);
}

QvError QvPushNotifier::notifyJobFinished(QvStatus status, const std::string& jobID, const std::string& jobUUID)
{
    const ZELNotification* kind = nullptr;
    // The failed sound is the default for both errored and cancelled; only a finished job switches
    // it.
    QvHorn::QvSound sound = QvHorn::QvSound::kJobFailed;
    switch (status) {
    case kStatusFinished:
        kind = &QvNotifications::External::kJobFinishedSuccessfully();
        sound = QvHorn::QvSound::kJobFinished;
        break;
    case kStatusErrored:
        kind = &QvNotifications::External::kJobErrored();
        break;
    case kStatusCancelled:
        kind = &QvNotifications::External::kJobCancelled();
        break;
    default:
        return kQvUnknownStatus;
    }

    ZELNotificationRequest request;
    // A fresh uppercase UUID per request, so two notices of one job do not replace each other;
    // removeNotification finds them by the job UUID stored in the user info.
    request.fIdentifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    request.fUserInfo[QvNotifications::External::InfoKeys::kUUIDKey] = jobUUID;
    request.fTitle = QvStringGetLocalizeNSString(kind->identifier.c_str());
    const std::string bodyFormat = QvStringGetLocalizeNSString(kind->description.c_str());
    // The localiser returns the key itself when it has no translation; either text untranslated
    // returns before anything is posted or played.
    if (request.fTitle == kind->identifier || bodyFormat == kind->description)
        return kQvUntranslated;
    // The job ID is a value: a "%" in it is never read as a placeholder.
    request.fBody = QvLocalizedPrompt(kind->description.c_str(), {jobID});
    // The category whose identifier matches the notification's lends its actions; a cancelled job
    // matches none.
    for (const ZELNotificationCategory& category : fCategories)
        if (category.fIdentifier == kind->identifier)
            request.fActions = category.fActions;

    // The window shows the job's end itself while the program is in front.
    if (!applicationActive())
        push(request);
    if (fHorn != nullptr)
        (void)fHorn->play(sound); // the sound is a courtesy: the notice went out without it
    return kQvNoError;
}

bool QvPushNotifier::removeNotification(const std::string& jobUUID, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    // Without a bus nothing can be closed; this is an error, unlike a bus where no notice of the
    // job was found.
    if (!hasBus()) {
        QvErrorSet(error, kQvNotifierWithoutCenter);
        return false;
    }
    return closeNotificationsWith(QvNotifications::External::InfoKeys::kUUIDKey, jobUUID) > 0;
}

void QvPushNotifier::didReceive(const std::string& actionKey, const ZELNotificationUserInfo& userInfo)
{
    const std::string& finished = QvNotifications::External::kJobFinishedSuccessfully().actionIdentifier;
    const std::string& errored = QvNotifications::External::kJobErrored().actionIdentifier;
    // Only the view actions of finished and errored notices open a page; every other key is
    // ignored.
    if (actionKey != finished && actionKey != errored)
        return;
    const auto uuid = userInfo.find(QvNotifications::External::InfoKeys::kUUIDKey);
    // A notice without the job UUID, or a notifier without a handler, opens nothing.
    if (uuid == userInfo.end() || !fOpenJobPage)
        return;
    fOpenJobPage(uuid->second);
}
