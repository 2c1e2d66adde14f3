// The program's named colours for the light and dark appearances.

#include "shell/style/ColorPalette.h"

#include "shell/AppearanceProvider.h"

#include <set>
#include <string_view>

namespace {

// Components over 255, alpha 1.
QvColor Rgb(int red, int green, int blue)
{
    // Each component is divided by 255 in double, then narrowed to float; for example Rgb(0, 122,
    // 255) gives about 0, 0.478 and 1.
    return QvColor::make(QColor::fromRgbF(static_cast<float>(red / 255.0), static_cast<float>(green / 255.0),
                                          static_cast<float>(blue / 255.0), 1.0f));
}

QvColor Grey(int grey)
{
    // Equal components; Grey(170) gives about 0.667 in each channel.
    return Rgb(grey, grey, grey);
}

std::optional<QvColor> DarkGreyOrRgb(int darkGrey, int red, int green, int blue)
{
    // The dark appearance takes only the grey and the light one only the triple; for example
    // DarkGreyOrRgb(28, 238, 242, 248) is Grey(28) when dark.
    return QvStyleIsDark() ? Grey(darkGrey) : Rgb(red, green, blue);
}

std::optional<QvColor> Title()
{
    return QvColor::make(QvStyleIsDark() ? QColor(Qt::white) : ColorPalette::kHeaderBlue);
}

std::optional<QvColor> BoxFill(int lightGrey)
{
    // The dark appearance always uses grey 60, so the argument matters only in the light one;
    // qvBoxHoverColor and qvBoxPendingColor look the same when dark.
    return Grey(QvStyleIsDark() ? 60 : lightGrey);
}

std::optional<QvColor> Panel()
{
    // Dark panels are a near-black with a slightly bluer component; light panels are plain white.
    return QvStyleIsDark() ? Rgb(38, 38, 39) : QvColor::make(Qt::white);
}

// A page header's plain button: white in the light appearance, a dark control in the dark one (a
// light grey block stood out of the dark header).
std::optional<QvColor> PageButton()
{
    return QvStyleIsDark() ? Grey(72) : QvColor::make(Qt::white);
}

std::optional<QvColor> Text()
{
    return QvColor::make(QvStyleIsDark() ? Qt::white : Qt::black);
}

std::set<std::string, std::less<>>& MissingColours()
{
    // A function-local static, built on first use and shared by every lookup and every
    // ScopedMissing; std::less<> lets a string_view be looked up without building a std::string.
    static std::set<std::string, std::less<>> missing;
    return missing;
}

// The colour, or none while a test has taken that name away.
std::optional<QvColor> Answer(std::string_view name, std::optional<QvColor> colour)
{
    // The emptiness check skips the search in the usual case where no test has taken a name away.
    if (!MissingColours().empty() && MissingColours().contains(name))
        return std::nullopt;
    return colour;
}

} // namespace

ColorPalette::ScopedMissing::ScopedMissing(std::vector<std::string> names) : fNames(std::move(names))
{
    // Inserting a name already missing changes nothing, but each destructor still erases it, so
    // nested scopes naming the same colour lose it together when the inner one ends.
    for (const std::string& name : fNames)
        MissingColours().insert(name);
}

ColorPalette::ScopedMissing::~ScopedMissing()
{
    for (const std::string& name : fNames)
        MissingColours().erase(name);
}

bool QvStyleIsDark()
{
    // The appearance is read at each call, so every lookup follows a change of appearance with
    // nothing cached.
    return QvCurrentAppearanceName() == QLatin1String("DarkAqua");
}

std::optional<QvColor> ColorPalette::mainPaneBackgroundColor()
{
    // The colour is built before Answer checks the name, so a taken-away name still reads the
    // appearance; only the answer is dropped.
    return Answer("mainPaneBackgroundColor", DarkGreyOrRgb(28, 238, 242, 248));
}
std::optional<QvColor> ColorPalette::sidebarSelectedButton()
{
    return Answer("sidebarSelectedButton", DarkGreyOrRgb(55, 29, 78, 135));
}
std::optional<QvColor> ColorPalette::sidebarBackground()
{
    return Answer("sidebarBackground", DarkGreyOrRgb(33, 35, 94, 163));
}
std::optional<QvColor> ColorPalette::sidebarOffset()
{
    return Answer("sidebarOffset", DarkGreyOrRgb(41, 32, 87, 151));
}
std::optional<QvColor> ColorPalette::sidebarHover()
{
    return Answer("sidebarHover", DarkGreyOrRgb(50, 27, 79, 139));
}
std::optional<QvColor> ColorPalette::splashWindowOffset()
{
    return Answer("splashWindowOffset", DarkGreyOrRgb(38, 32, 87, 151));
}
std::optional<QvColor> ColorPalette::splashWindowBackground()
{
    // sidebarBackground goes through Answer too, so taking "sidebarBackground" away also empties
    // this colour, though its own name is present.
    return Answer("splashWindowBackground", sidebarBackground());
}
std::optional<QvColor> ColorPalette::aboutWindowBackground()
{
    // Like the splash window, this is empty whenever "sidebarBackground" is taken away.
    return Answer("aboutWindowBackground", sidebarBackground());
}

std::optional<QvColor> ColorPalette::presetTitle()
{
    return Answer("presetTitle", Title());
}
std::optional<QvColor> ColorPalette::logWindowTitle()
{
    return Answer("logWindowTitle", Title());
}
std::optional<QvColor> ColorPalette::taskPageTitle()
{
    return Answer("taskPageTitle", Title());
}
std::optional<QvColor> ColorPalette::settingsTitle()
{
    return Answer("settingsTitle", Title());
}
std::optional<QvColor> ColorPalette::mainPaneTitle()
{
    return Answer("mainPaneTitle", Title());
}
std::optional<QvColor> ColorPalette::archiveTitle()
{
    return Answer("archiveTitle", Title());
}
std::optional<QvColor> ColorPalette::namingConflictTitle()
{
    return Answer("namingConflictTitle", Title());
}

std::optional<QvColor> ColorPalette::qvBoxHoverColor()
{
    return Answer("qvBoxHoverColor", BoxFill(127));
}
std::optional<QvColor> ColorPalette::qvBoxPendingColor()
{
    return Answer("qvBoxPendingColor", BoxFill(204));
}
std::optional<QvColor> ColorPalette::qvBoxBorder()
{
    // The light border has the same components as the light mainPaneBackgroundColor.
    return Answer("qvBoxBorder", QvStyleIsDark() ? Rgb(52, 53, 55) : Rgb(238, 242, 248));
}

std::optional<QvColor> ColorPalette::jobArchiveBoxColor()
{
    return Answer("jobArchiveBoxColor", Panel());
}
std::optional<QvColor> ColorPalette::scroller()
{
    return Answer("scroller", Panel());
}
std::optional<QvColor> ColorPalette::infoStackColor()
{
    return Answer("infoStackColor", Panel());
}
std::optional<QvColor> ColorPalette::taskBoxFinishedColor()
{
    return Answer("taskBoxFinishedColor", Panel());
}

std::optional<QvColor> ColorPalette::jobVCDeleteButton()
{
    return Answer("jobVCDeleteButton", PageButton());
}
std::optional<QvColor> ColorPalette::taskVCJobViewButton()
{
    return Answer("taskVCJobViewButton", PageButton());
}
std::optional<QvColor> ColorPalette::jobVCTaskViewButton()
{
    return Answer("jobVCTaskViewButton", PageButton());
}
std::optional<QvColor> ColorPalette::taskVCDeleteButton()
{
    return Answer("taskVCDeleteButton", PageButton());
}
std::optional<QvColor> ColorPalette::jobVCDiscardButton()
{
    return Answer("jobVCDiscardButton", PageButton());
}
std::optional<QvColor> ColorPalette::namingConflictHideButton()
{
    return Answer("namingConflictHideButton", PageButton());
}
std::optional<QvColor> ColorPalette::pageButtonTitle()
{
    // Page button titles follow Text, so they are white in the dark appearance, over the grey 72
    // button.
    return Answer("pageButtonTitle", Text());
}

std::optional<QvColor> ColorPalette::tagTextFieldTextColorText()
{
    return Answer("tagTextFieldTextColorText", Text());
}
std::optional<QvColor> ColorPalette::infoItemName()
{
    return Answer("infoItemName", Text());
}
std::optional<QvColor> ColorPalette::infoStackLabel()
{
    return Answer("infoStackLabel", Text());
}
std::optional<QvColor> ColorPalette::descriptiveFileSystem()
{
    return Answer("descriptiveFileSystem", Text());
}
std::optional<QvColor> ColorPalette::archiveBoxText()
{
    return Answer("archiveBoxText", Text());
}
std::optional<QvColor> ColorPalette::jobVCSourceInfo()
{
    return Answer("jobVCSourceInfo", Text());
}
std::optional<QvColor> ColorPalette::alertWindowText()
{
    return Answer("alertWindowText", Text());
}
std::optional<QvColor> ColorPalette::updateWindowText()
{
    return Answer("updateWindowText", Text());
}
std::optional<QvColor> ColorPalette::taskBoxHeader()
{
    return Answer("taskBoxHeader", Text());
}
std::optional<QvColor> ColorPalette::infoItemFileSystem()
{
    return Answer("infoItemFileSystem", Text());
}
std::optional<QvColor> ColorPalette::infoItemInputText()
{
    return Answer("infoItemInputText", Text());
}
std::optional<QvColor> ColorPalette::intStepperText()
{
    return Answer("intStepperText", Text());
}
std::optional<QvColor> ColorPalette::presetDestinationPath()
{
    // The same red in both appearances.
    return Answer("presetDestinationPath", Rgb(215, 70, 84));
}

// Taking "qvBoxBorder" away also empties formGrid, but only in the dark appearance.
std::optional<QvColor> ColorPalette::formGrid()
{
    // A line a shade off the panel, as a table's grid: the light table's own grid colour, and the
    // box border of the dark appearance on its dark panels.
    return Answer("formGrid", QvStyleIsDark() ? qvBoxBorder() : Rgb(239, 242, 247));
}

std::optional<QvColor> ColorPalette::popUpButtonCellTitleColorEnabled()
{
    return Answer("popUpButtonCellTitleColorEnabled", Text());
}

std::optional<QvColor> ColorPalette::systemGray()
{
    // Fixed components, the same in both appearances.
    return Answer("systemGray", Rgb(142, 142, 147));
}
std::optional<QvColor> ColorPalette::systemRed()
{
    return Answer("systemRed", Rgb(255, 59, 48));
}
std::optional<QvColor> ColorPalette::systemBlue()
{
    return Answer("systemBlue", Rgb(0, 122, 255));
}
std::optional<QvColor> ColorPalette::lightGray()
{
    // Grey 170 in both appearances, unlike the box fills, which switch to grey 60 when dark.
    return Answer("lightGray", Grey(170));
}
std::optional<QvColor> ColorPalette::black()
{
    return Answer("black", QvColor::make(Qt::black));
}
std::optional<QvColor> ColorPalette::white()
{
    return Answer("white", QvColor::make(Qt::white));
}
