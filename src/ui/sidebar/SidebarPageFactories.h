#pragma once
// The registrations of the sidebar's pages and rows: the settings page ("Settings" for the
// sidebar's pop-over, "SettingsPage" for the main pane) and its row template "SettingsInfoItem";
// the preset editor "PresetVC" (a new preset) with its row templates "PresetInfoItem" and
// "PresetDestinationItem"; the preset row "PresetCell"; the job archive list "QvJobArchiveVC", its
// row "ArchiveCell" and the row's pop-over content "ArchivePopOverVC".

class QvShellRegistry;

void QvRegisterSidebarPageFactories(QvShellRegistry& registry);
