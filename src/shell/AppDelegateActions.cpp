// The actions of the main window's check and trash buttons.

#include "shell/AppDelegate.h"

#include "shell/ShellLinks.h"
#include "shell/core/NotificationCenter.h"
#include "shell/core/Notifications.h"
#include "shell/core/ShellState.h"

#include <QWidget>

#include <cstdio>

void AppDelegate::executeCheckAction()
{
    namespace Name = QvNotifications::Internal::Name;
    const QvShellState& state = QvShellStateShared();
    switch (state.fNextLiveMainPanePage) {
    case MainPanePages::kNewJobPage:
        fInternalNotifier->post(state.fPresetLive ? Name::kPrepareNewPresetData : Name::kPrepareNewJobData);
        break;
    case MainPanePages::kOnGoingJobs:
    case MainPanePages::kResultsPage:
        if (state.fPresetLive)
            fInternalNotifier->post(Name::kPrepareNewPresetData);
        break;
    default:
        std::printf("Unknown page, %d\n", static_cast<int>(state.fNextLiveMainPanePage));
        std::fflush(stdout);
        break;
    }
}

void AppDelegate::executeTrashAction()
{
    QvShellState& state = QvShellStateShared();
    if (state.fPresetLive) {
        fInternalNotifier->post(QvNotifications::Internal::Name::kPresetTrashAction);
        return;
    }
    if (!state.fDisplayOnGoingJob.get()) {
        openPage(MainPanePages::kNewJobPage, std::nullopt);
        return;
    }
    const std::string uuid = state.fJobUUID;
    if (uuid.empty())
        return;
    openPage(MainPanePages::kNewJobPage, std::nullopt);
    // The row goes only with the job: a refused deletion (an active job) keeps it listed.
    if (deleteJob(uuid) != kQvNoError)
        return;
    if (QvJobListLink* jobList = QvShellLinks::jobList().get())
        jobList->removeJobCell(QString::fromStdString(uuid));
}
