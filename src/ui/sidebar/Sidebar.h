#pragma once
// The left column of the main window: the job list over the preset list in a vertical splitter
// (equal halves once it has its size), a title over each, and four buttons. Settings, job archive
// and create preset open their page in a pop-over beside the button; new job opens the new-job page
// in the main pane. A button is on exactly while its pop-over is shown, and the button states are
// drawn again from what is open whenever the sidebar is shown, laid out or the appearance changes.
// Pages are made through the shell's registry ("Settings", "QvJobArchiveVC", "PresetVC"); a page
// that cannot be made, or switching a button off without a pop-over, is the standard alert with
// the code. Main thread.

#include "shell/ShellLinks.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/UiErrors.h"

#include <QPointer>

class JobList;
class PresetList;
class QLabel;
class QSplitter;
class QvView;
class SidebarButton;

class Sidebar : public QvViewController, public QvSidebarLink, public QvPopoverDelegate
{
public:
    static constexpr const char* kIdentifier = "Sidebar";
    // Registry identifiers of the pop-over pages.
    static constexpr const char* kSettingsPage = "Settings";
    static constexpr const char* kJobArchivePage = "QvJobArchiveVC";
    static constexpr const char* kPresetPage = "PresetVC";

    explicit Sidebar(QWidget* parent = nullptr);
    // Closes the pop-overs still shown while their buttons exist (the window may close with one
    // open): a pop-over closed by its button's destruction would unselect a button half destroyed.
    ~Sidebar() override;

    // The sidebar that loaded last, while it lives.
    static Sidebar* shared();

    void viewDidLoad() override;
    [[nodiscard]] QvError checkUIProperties() override;
    [[nodiscard]] QvError setColor() override;
    [[nodiscard]] QvError setTitles();
    [[nodiscard]] QvError setButtons();

    void handleSettingsButtonPress() override;
    void handleJobArchiveButtonPress();
    void handleCreatePresetButton() override;
    void handleNewJobButtonPress();

    // Notice handlers.
    void unselectButtons();
    void openJobArchives();
    void closePresetPopover();

    void popoverDidClose(QvPopover* popover) override;

    // ---- The sidebar link ----
    // The logo is placed when the sidebar is built: nothing to do.
    [[nodiscard]] QvError setAppBanner() override { return kQvNoError; }
    QvJobListLink* jobList() override;
    QAbstractButton* settingsButton() override;
    QAbstractButton* createPresetButton() override;

    // The pop-overs of the settings, archive and preset buttons while they exist; tests read these.
    QvPopover* settingsPopover() const { return fSettingsPopover.data(); }
    QvPopover* jobArchivePopover() const { return fJobArchivePopover.data(); }
    QvPopover* presetPopover() const { return fPresetPopover.data(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildOutlets();
    // The shared steps of the three pop-over buttons; the pop-over opens on the anchor's edge
    // (QvPopover's numbers).
    void handlePopoverButton(SidebarButton* button, QPointer<QvPopover>& field, const char* page, bool transientFirst,
                             int edge);
    SidebarButton* fSettingsButton = nullptr;
    SidebarButton* fNewJobButton = nullptr;
    SidebarButton* fJobArchiveButton = nullptr;
    SidebarButton* fCreatePresetButton = nullptr;
    JobList* fJobList = nullptr;
    PresetList* fPresetList = nullptr;
    SidebarButton* fJobTitle = nullptr;
    QLabel* fPresetTitle = nullptr;
    QSplitter* fJobAndPresetSplitView = nullptr;
    QvView* fPresetView = nullptr;
    QLabel* fAppLogo = nullptr;
    QPointer<QvPopover> fSettingsPopover;
    QPointer<QvPopover> fJobArchivePopover;
    QPointer<QvPopover> fPresetPopover;

    bool fSplitPlaced = false;
};
