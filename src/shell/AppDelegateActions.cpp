// The actions of the main window's check and trash buttons.

#include "shell/AppDelegate.h"

#include "shell/ShellLinks.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"

#include <QPointer>
#include <QWidget>

#include <cstdio>

namespace {

namespace Name = QvNotifications::Internal::Name;

// The user info naming the preset editor that asks (empty from the job page).
QvUserInfo NamingPresetPage(QObject* presetPage)
{
    // A null page gives an empty user info, which is what the job page's buttons send. Any other
    // page goes in as a guarded pointer, which turns null if the page is destroyed before a
    // receiver reads it.
    if (presetPage == nullptr)
        return {};
    return {
        {QvNotifications::Internal::InfoKey::kPresetPageObjectKey, QVariant::fromValue(QPointer<QObject>(presetPage))}};
}

} // namespace

void AppDelegate::executeCheckAction(QObject* presetPage)
{
    const QvShellState& state = QvShellStateShared();
    // A preset counts as live when a page asked directly or when the shared state reports an open
    // preset editor. A call from the job page, which passes null, therefore still goes to that
    // preset.
    const bool presetLive = presetPage != nullptr || state.presetPageLive();
    // The page about to be shown chooses the action, not the one on screen. The new-job page
    // prepares job data unless a preset is live; the ongoing and results pages act only for a live
    // preset.
    switch (state.fNextLiveMainPanePage) {
    case MainPanePages::kNewJobPage:
        if (presetLive)
            fInternalNotifier->post(Name::kPrepareNewPresetData, NamingPresetPage(presetPage));
        else
            fInternalNotifier->post(Name::kPrepareNewJobData);
        break;
    case MainPanePages::kOnGoingJobs:
    case MainPanePages::kResultsPage:
        if (presetLive)
            fInternalNotifier->post(Name::kPrepareNewPresetData, NamingPresetPage(presetPage));
        break;
    default:
        // Any other page only prints its number, flushed so it shows at once.
        std::printf("Unknown page, %d\n", static_cast<int>(state.fNextLiveMainPanePage));
        std::fflush(stdout);
        break;
    }
}

void AppDelegate::executeTrashAction(QObject* presetPage)
{
    QvShellState& state = QvShellStateShared();
    if (presetPage != nullptr || state.presetPageLive()) {
        fInternalNotifier->post(Name::kPresetTrashAction, NamingPresetPage(presetPage));
        return;
    }
    // With no ongoing job shown, trash just returns to the new-job page.
    if (!state.fDisplayOnGoingJob.get()) {
        openPage(MainPanePages::kNewJobPage, std::nullopt);
        return;
    }
    // Copied, not referenced, so it stays the same across openPage and deleteJob whatever they do
    // to the shared state. An empty UUID leaves the page where it is.
    const std::string uuid = state.fJobUUID;
    if (uuid.empty())
        return;
    // The page switches before the deletion is tried, so it switches even when the deletion is
    // refused.
    openPage(MainPanePages::kNewJobPage, std::nullopt);
    // The row goes only with the job: a refused deletion (an active job) keeps it listed.
    if (deleteJob(uuid) != kQvNoError)
        return;
    // The row is removed only while a job list exists.
    if (QvJobListLink* jobList = QvShellLinks::jobList().get())
        jobList->removeJobCell(QString::fromStdString(uuid));
}
