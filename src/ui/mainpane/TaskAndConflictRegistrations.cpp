// The registry entries of the task page and the naming-conflict page.

#include "ui/mainpane/TaskAndConflictRegistrations.h"

#include "shell/ShellRegistry.h"
#include "ui/mainpane/NamingConflictVC.h"
#include "ui/mainpane/TaskVC.h"
#include "ui/toolkit/forms/InfoItem.h"

void QvRegisterTaskAndConflictFactories(QvShellRegistry& registry)
{
    registry.registerFactory(QString::fromUtf8(TaskVC::fStoryBoardID),
                             [](QWidget* parent) -> QWidget* { return QvLoadViewController<TaskVC>(parent); });
    registry.registerFactory(QString::fromUtf8(kNamingConflictVCIdentifier), [](QWidget* parent) -> QWidget* {
        return QvLoadViewController<NamingConflictVC>(parent);
    });
    // Conflict rows show a whole path (no icon, so the row shows the full path, not its last name).
    registry.registerFactory(QString::fromUtf8(kConflictInfoItemNibName), [](QWidget* parent) -> QWidget* {
        InfoItemControls controls;
        controls.name = true;
        controls.fsDisplayPath = true;
        controls.bottomLine = true;
        return new InfoItem(controls, parent);
    });
    registry.registerFactory(QString::fromUtf8(kActionInfoItemNibName), [](QWidget* parent) -> QWidget* {
        InfoItemControls controls;
        controls.name = true;
        controls.choices = true;
        controls.bottomLine = true;
        return new InfoItem(controls, parent);
    });
}
