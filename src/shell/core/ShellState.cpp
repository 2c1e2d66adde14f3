// The shell's record of the state the interface's classes share.

#include "shell/core/ShellState.h"

#include <algorithm>

void QvShellState::reset()
{
    fJobUUID.clear();
    fDisplayOnGoingJob.set(false);
    fNextLiveMainPanePage = MainPanePages::kNoPage;
    fCurrentLiveMainPanePage = MainPanePages::kNoPage;
    fLivePresetPages.clear();
    fSettingsLive = false;
    fJobArchiveLive = false;
    fMainWindowLive = false;
    fAppFinishedLoading = false;
}

bool QvShellState::presetPageLive(const QObject* page) const
{
    // A linear search; null is never in the list, since setPresetPageLive refuses it.
    return page != nullptr &&
           std::find(fLivePresetPages.begin(), fLivePresetPages.end(), page) != fLivePresetPages.end();
}

void QvShellState::setPresetPageLive(const QObject* page, bool live)
{
    // Skipping when the state already matches keeps each page in the list at most once, so the
    // erase below always finds the page and never gets end().
    if (page == nullptr || presetPageLive(page) == live)
        return;
    if (live)
        fLivePresetPages.push_back(page);
    else
        fLivePresetPages.erase(std::find(fLivePresetPages.begin(), fLivePresetPages.end(), page));
}

QvShellState& QvShellStateShared()
{
    // Allocated and never deleted, so it stays usable during static destruction at exit; the local
    // static's first initialisation is thread-safe.
    static auto* state = new QvShellState;
    return *state;
}
