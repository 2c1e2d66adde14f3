#include "ui/sidebar/SidebarFactories.h"

#include "shell/ShellRegistry.h"
#include "ui/sidebar/MainWindowController.h"

void QvRegisterSidebarFactories(QvShellRegistry& registry)
{
    registry.registerFactory(kQvMainWindowIdentifier,
                             [](QWidget* parent) -> QWidget* { return new MainWindowController(parent); });
}
