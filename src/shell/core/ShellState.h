#pragma once
// The state that the interface's classes keep in statics, in one record owned by the shell: the
// pages' statics read and write it, so it outlives any one page and tests can reset it.
// Main-thread fields are touched on the main thread only; the one flag read elsewhere is atomic.

#include "foundation/QvAtomic.h"

#include <string>
#include <vector>

class QObject;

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
    // Preset editors shown now, each entered by the editor itself while it is live: an editor may
    // be opened beside another (a preset's from the list, a new one from the sidebar) or replace
    // one, so no editor's disappearing may end another's life. The delegate's check and trash go
    // to the editors while any is live; each editor answers only the notices that name it.
    std::vector<const QObject*> fLivePresetPages;
    // Settings page and job archive page: shown now (their pop-overs are open).
    bool fSettingsLive = false;
    bool fJobArchiveLive = false;
    // Main window: live now.
    bool fMainWindowLive = false;
    // The application delegate: launching has finished.
    bool fAppFinishedLoading = false;

    // Any preset editor live, or this one.
    bool presetPageLive() const { return !fLivePresetPages.empty(); }
    bool presetPageLive(const QObject* page) const;
    void setPresetPageLive(const QObject* page, bool live);

    // Back to the values of a fresh start (tests).
    void reset();
};

// The process's record; never destroyed.
QvShellState& QvShellStateShared();
