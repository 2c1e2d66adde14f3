#include "ui/sidebar/SidebarFactories.h"

#include "shell/ShellRegistry.h"
#include "ui/sidebar/AboutWindowController.h"
#include "ui/sidebar/LogWindowController.h"
#include "ui/sidebar/MainWindowController.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarPageFactories.h"
#include "ui/sidebar/SplashWindowController.h"
#include "ui/sidebar/ThirdPartySoftwareWindowController.h"

void QvRegisterSidebarFactories(QvShellRegistry& registry)
{
    registry.registerFactory(kQvMainWindowIdentifier,
                             [](QWidget* parent) -> QWidget* { return new MainWindowController(parent); });
    registry.registerFactory(QStringLiteral("LogWindowController"),
                             [](QWidget* parent) -> QWidget* { return new LogWindowController(parent); });
    registry.registerFactory(QString::fromLatin1(SplashWindowController::kNibName),
                             [](QWidget* parent) -> QWidget* { return new SplashWindowController(parent); });
    registry.registerFactory(QStringLiteral("ThirdPartySoftwareWindowController"), [](QWidget* parent) -> QWidget* {
        return new ThirdPartySoftwareWindowController(parent);
    });
    registry.registerFactory(QString::fromLatin1(Sidebar::kIdentifier),
                             [](QWidget* parent) -> QWidget* { return QvLoadViewController<Sidebar>(parent); });
    registry.registerFactory(QString::fromLatin1(AboutWindowController::kNibName),
                             [](QWidget* parent) -> QWidget* { return new AboutWindowController(parent); });
    QvRegisterSidebarPageFactories(registry);
}
