#pragma once
// The program's named colours. Each getter decides at every call from the application's appearance:
// DarkAqua takes the dark value, every other name (Aqua, VibrantLight, VibrantDark) the light one.
// Main thread.

#include "shell/style/QvColor.h"

#include <optional>
#include <string>
#include <vector>

class ColorPalette
{
public:
    // The blue of the light appearance's titles and of the page buttons' fill.
    static constexpr QColor kHeaderBlue{35, 94, 163};

    // Backgrounds
    static std::optional<QvColor> mainPaneBackgroundColor();
    static std::optional<QvColor> sidebarSelectedButton();
    static std::optional<QvColor> sidebarBackground();
    static std::optional<QvColor> sidebarOffset();
    static std::optional<QvColor> sidebarHover();
    static std::optional<QvColor> splashWindowOffset();
    static std::optional<QvColor> splashWindowBackground();
    static std::optional<QvColor> aboutWindowBackground();

    // Titles
    static std::optional<QvColor> presetTitle();
    static std::optional<QvColor> logWindowTitle();
    static std::optional<QvColor> taskPageTitle();
    static std::optional<QvColor> settingsTitle();
    static std::optional<QvColor> mainPaneTitle();
    static std::optional<QvColor> archiveTitle();
    static std::optional<QvColor> namingConflictTitle();

    // Box fills and border
    static std::optional<QvColor> qvBoxHoverColor();
    static std::optional<QvColor> qvBoxPendingColor();
    static std::optional<QvColor> qvBoxBorder();

    // Panels
    static std::optional<QvColor> jobArchiveBoxColor();
    static std::optional<QvColor> scroller();
    static std::optional<QvColor> infoStackColor();
    static std::optional<QvColor> taskBoxFinishedColor();

    // Page buttons
    static std::optional<QvColor> jobVCDeleteButton();
    static std::optional<QvColor> taskVCJobViewButton();
    static std::optional<QvColor> jobVCTaskViewButton();
    static std::optional<QvColor> taskVCDeleteButton();
    static std::optional<QvColor> jobVCDiscardButton();
    static std::optional<QvColor> namingConflictHideButton();
    // The title on those buttons (the blue ones have white titles).
    static std::optional<QvColor> pageButtonTitle();

    // Text
    static std::optional<QvColor> tagTextFieldTextColorText();
    static std::optional<QvColor> infoItemName();
    static std::optional<QvColor> infoStackLabel();
    static std::optional<QvColor> descriptiveFileSystem();
    static std::optional<QvColor> archiveBoxText();
    static std::optional<QvColor> jobVCSourceInfo();
    static std::optional<QvColor> alertWindowText();
    static std::optional<QvColor> updateWindowText();
    static std::optional<QvColor> taskBoxHeader();
    static std::optional<QvColor> infoItemFileSystem();
    static std::optional<QvColor> infoItemInputText();
    static std::optional<QvColor> intStepperText();
    static std::optional<QvColor> popUpButtonCellTitleColorEnabled();
    // A path of the destination form that a preset put there.
    static std::optional<QvColor> presetDestinationPath();
    // The lines between the rows of a form's table.
    static std::optional<QvColor> formGrid();

    // The system colours some controls use, the same in both appearances.
    static std::optional<QvColor> systemGray();
    static std::optional<QvColor> systemRed();
    static std::optional<QvColor> systemBlue();
    static std::optional<QvColor> lightGray();
    static std::optional<QvColor> black();
    static std::optional<QvColor> white();

    // Tests: for the scope, the getters of these names answer none.
    class ScopedMissing
    {
    public:
        explicit ScopedMissing(std::vector<std::string> names);
        ~ScopedMissing();
        ScopedMissing(const ScopedMissing&) = delete;
        ScopedMissing& operator=(const ScopedMissing&) = delete;

    private:
        std::vector<std::string> fNames;
    };
};

// The application's appearance is DarkAqua (the one test every style table makes).
bool QvStyleIsDark();
