#pragma once
// The state that the interface's classes keep in statics, in one record owned by the shell: the
// pages' statics read and write it, so it outlives any one page and tests can reset it.
// Main-thread fields are touched on the main thread only; the one flag read elsewhere is atomic.

#include "foundation/QvAtomic.h"

#include <string>

// The pages of the main pane, in the page switcher's order; kNoPage before any was asked for.
enum class MainPanePages
{
    kNoPage = -1,
    kNewJobPage = 0,
    kOnGoingJobs,
    kImportPage,
    kResultsPage,
    kErrorPage,
};

struct QvShellState
{
    // Job page: the UUID of the job it shows ("" for a new job) and whether that job runs.
    std::string fJobUUID;
    QvAtomic<bool> fDisplayOnGoingJob{false};
    // Main pane switcher: the page asked for next and the page shown now.
    MainPanePages fNextLiveMainPanePage = MainPanePages::kNoPage;
    MainPanePages fCurrentLiveMainPanePage = MainPanePages::kNoPage;
    // Preset page and main window: shown now.
    bool fPresetLive = false;
    // Settings page and job archive page: shown now (their pop-overs are open).
    bool fSettingsLive = false;
    bool fJobArchiveLive = false;
    bool fMainWindowLive = false;
    // The application delegate: launching has finished.
    bool fAppFinishedLoading = false;

    // Back to the values of a fresh start (tests).
    void reset();
};

// The process's record; never destroyed.
QvShellState& QvShellStateShared();
