// The registrations of the sidebar's pages and their row templates.

#include "ui/sidebar/SidebarPageFactories.h"

#include "shell/ShellRegistry.h"
#include "ui/sidebar/ArchiveCell.h"
#include "ui/sidebar/ArchivePopOverVC.h"
#include "ui/sidebar/PresetCell.h"
#include "ui/sidebar/PresetVC.h"
#include "ui/sidebar/QvJobArchiveVC.h"
#include "ui/sidebar/SettingsVC.h"
#include "ui/toolkit/forms/InfoItem.h"

namespace {

// Settings rows are switches and the archive count's stepper.
InfoItemControls SettingsControls()
{
    // Each template turns on only the parts its rows show. Settings rows have a name, a switch, a
    // stepper and a bottom line.
    InfoItemControls controls;
    controls.name = controls.switchControl = controls.stepper = controls.bottomLine = true;
    return controls;
}

// The preset's name (text) and offload-folder pattern (tag text).
InfoItemControls PresetInfoControls()
{
    InfoItemControls controls;
    controls.name = controls.inputText = controls.tagText = controls.bottomLine = true;
    return controls;
}

InfoItemControls PresetDestinationControls()
{
    InfoItemControls controls;
    // Destination rows show an image and a file-system display path instead of a name.
    controls.image = controls.fsDisplayPath = controls.bottomLine = true;
    return controls;
}

// The flags are captured by value, so every row made later gets the flags chosen at registration.
void RegisterRow(QvShellRegistry& registry, const char* identifier, InfoItemControls controls)
{
    registry.registerFactory(QString::fromLatin1(identifier),
                             [controls](QWidget* parent) -> QWidget* { return new InfoItem(controls, parent); });
}

} // namespace

void QvRegisterSidebarPageFactories(QvShellRegistry& registry)
{
    // The same page type is registered under both identifiers. Each call makes a new SettingsVC
    // through QvLoadViewController.
    for (const char* identifier : {SettingsVC::kNibName, SettingsVC::fStoryBoardID})
        registry.registerFactory(QString::fromLatin1(identifier),
                                 [](QWidget* parent) -> QWidget* { return QvLoadViewController<SettingsVC>(parent); });
    RegisterRow(registry, SettingsVC::kRowNibName, SettingsControls());

    // The preset editor and its two row templates are registered together, so PresetVC can make
    // its rows by identifier.
    registry.registerFactory(QString::fromLatin1(PresetVC::kNibName),
                             [](QWidget* parent) -> QWidget* { return QvLoadViewController<PresetVC>(parent); });
    RegisterRow(registry, PresetVC::kPresetInfoItemNibName, PresetInfoControls());
    RegisterRow(registry, PresetVC::kPresetDestinationItemNibName, PresetDestinationControls());
    // The preset row is built directly with new, not loaded as a view controller.
    registry.registerFactory(QString::fromLatin1(PresetCell::kNibName),
                             [](QWidget* parent) -> QWidget* { return new PresetCell(parent); });

    registry.registerFactory(QString::fromLatin1(QvJobArchiveVC::kNibName),
                             [](QWidget* parent) -> QWidget* { return QvLoadViewController<QvJobArchiveVC>(parent); });
    // The archive row is built through ArchiveCell::makeRow, and its pop-over content is loaded as
    // a view controller.
    registry.registerFactory(QString::fromLatin1(ArchiveCell::kNibName),
                             [](QWidget* parent) -> QWidget* { return ArchiveCell::makeRow(parent); });
    registry.registerFactory(QString::fromLatin1(ArchivePopOverVC::kNibName), [](QWidget* parent) -> QWidget* {
        return QvLoadViewController<ArchivePopOverVC>(parent);
    });
}
