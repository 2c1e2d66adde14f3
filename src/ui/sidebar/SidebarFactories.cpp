// The sidebar library's registrations: the main window, the sidebar and the secondary windows.

#include "ui/sidebar/SidebarFactories.h"

#include "shell/ShellRegistry.h"
#include "ui/sidebar/QvCheckForUpdatesController.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/sidebar/SidebarPageFactories.h"
#include "ui/windows/AboutWindowController.h"
#include "ui/windows/LogWindowController.h"
#include "ui/windows/MainWindowController.h"
#include "ui/windows/SplashWindowController.h"
#include "ui/windows/ThirdPartySoftwareWindowController.h"

void QvRegisterSidebarFactories(QvShellRegistry& registry)
{
    // Each factory receives the parent widget and returns the new widget. The sidebar goes through
    // QvLoadViewController; the windows are constructed directly.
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
    // The manual check's widget is its progress sheet on the main window, which owns it (and the
    // controller with it); none when the check cannot start.
    registry.registerFactory(QStringLiteral("QvCheckForUpdatesController"), [](QWidget*) -> QWidget* {
        // The controller reports failure through the error out-parameter. On failure it is deleted
        // here and no widget is returned. The parent argument is ignored.
        QvError error = kQvNoError;
        auto* controller = new QvCheckForUpdatesController(&error);
        if (error != kQvNoError) {
            delete controller;
            return nullptr;
        }
        // What is returned is the sheet, not the controller.
        return controller->progressSheet();
    });
    // The pages and rows are registered in the same call, so one call to this function registers
    // the whole library.
    QvRegisterSidebarPageFactories(registry);
}
