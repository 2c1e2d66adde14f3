#pragma once
// The program's job-end notifications: a job that finished, failed or was cancelled posts a desktop
// notification (title and body from the localisation table, the body naming the job ID) and plays
// its alert sound. The view action of a finished or failed job's notification opens that job's page.
// While the program is in the foreground nothing is posted (the user sees the job end in the
// window); the sound plays either way, and so it does when the desktop has no notification service.

#include "foundation/QvError.h"
#include "foundation/ShellServices.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellCoreErrors.h"
#include "shell/core/ZELPushNotifier.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QvHorn;

class QvPushNotifier : public ZELPushNotifier
{
public:
    // Opens the page of the job with this UUID (the delegate's openPage with the job page).
    using OpenJobPage = std::function<void(const std::string& jobUUID)>;

    QvPushNotifier();
    ~QvPushNotifier() override;

    // Registers the two categories with actions (finished, errored); an untranslated action title
    // gives 2167 in fSetupError, logged, and no actions. Called by initNotificationCenterForOptions.
    void setup() override;

    // 2054 for a status other than 1 (finished), 2 (errored) or 15 (cancelled); 2098 when the title
    // or body has no text (nothing posted or played); otherwise 0, whatever posting and playing did.
    // From any thread; waits at most the reply time-out for the service.
    [[nodiscard]] QvError notifyJobFinished(QvStatus status, const std::string& jobID, const std::string& jobUUID);
    // Closes every notification of the job; true when at least one was closed. 2166 without a bus.
    bool removeNotification(const std::string& jobUUID, QvError* error);

    void didReceive(const std::string& actionKey, const ZELNotificationUserInfo& userInfo) override;

    // Tests: the application's foreground state instead of the platform's; none reads the platform.
    static void setApplicationActiveOverride(std::optional<bool> active);

    // What setup() ended with: 0, or 2167 when the actions were left out.
    [[nodiscard]] QvError setupError() const { return fSetupError; } // tests read this
    // What a notification's view action calls; none opens nothing.
    void setOpenJobPage(OpenJobPage openJobPage) { fOpenJobPage = std::move(openJobPage); }
    // What plays the alert sounds; none plays nothing.
    void setHorn(QvHorn* horn) { fHorn = horn; }

private:
    bool applicationActive() const;

    QvError fSetupError = kQvNoError;
    OpenJobPage fOpenJobPage;
    QvHorn* fHorn = nullptr;

    std::vector<ZELNotificationCategory> fCategories;
    std::unique_ptr<QObject> fStateWatcher;
    std::atomic<bool> fApplicationActive{false};
};
