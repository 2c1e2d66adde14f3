#include "shell/core/ShellState.h"

void QvShellState::reset()
{
    fJobUUID.clear();
    fDisplayOnGoingJob.set(false);
    fNextLiveMainPanePage = MainPanePages::kNoPage;
    fCurrentLiveMainPanePage = MainPanePages::kNoPage;
    fPresetLive = false;
    fSettingsLive = false;
    fJobArchiveLive = false;
    fMainWindowLive = false;
    fAppFinishedLoading = false;
}

QvShellState& QvShellStateShared()
{
    static auto* state = new QvShellState;
    return *state;
}
