/*
 * Adds no state of its own and inherits the base controller's constructors, so one is made exactly
 * like the base window. Each getter returns the base's pointer unchanged. Together they cover the
 * shared prompt, and for both the update and the upgrade sections the title, description, features
 * and file-prompt labels and the release-notes and image-file check boxes. The last three getters
 * return the download, later and cancel buttons.
 */
#pragma once
// Read access to the update window's outlets, by their names without the "f".

#include "shell/framework/ZEL_UpdateAvailableWindowController.h"

class ZELUpdateWindowWrapper : public ZEL_UpdateAvailableWindowController
{
public:
    using ZEL_UpdateAvailableWindowController::ZEL_UpdateAvailableWindowController;

    QLabel* promptPtr() const { return fPromptPtr; }
    QLabel* updateTitlePtr() const { return fUpdateTitlePtr; }
    QLabel* updateDescriptionPtr() const { return fUpdateDescriptionPtr; }
    QLabel* updateFeaturesPtr() const { return fUpdateFeaturesPtr; }
    QLabel* selectUpdateFilesPromptPtr() const { return fSelectUpdateFilesPromptPtr; }
    QLabel* upgradeTitlePtr() const { return fUpgradeTitlePtr; }
    QLabel* upgradeDescriptionPtr() const { return fUpgradeDescriptionPtr; }
    QLabel* upgradeFeaturesPtr() const { return fUpgradeFeaturesPtr; }
    QLabel* selectUpgradeFilesPromptPtr() const { return fSelectUpgradeFilesPromptPtr; }
    QCheckBox* updateImageFileButtonPtr() const { return fUpdateImageFileButtonPtr; }
    QCheckBox* updateReleaseNotesButtonPtr() const { return fUpdateReleaseNotesButtonPtr; }
    QCheckBox* upgradeReleaseNotesButtonPtr() const { return fUpgradeReleaseNotesButtonPtr; }
    QCheckBox* upgradeImageFileButtonPtr() const { return fUpgradeImageFileButtonPtr; }
    QPushButton* downloadButtonPtr() const { return fDownloadButtonPtr; }
    QPushButton* updateLaterButtonPtr() const { return fUpdateLaterButtonPtr; }
    QPushButton* cancelButtonPtr() const { return fCancelButtonPtr; }
};
