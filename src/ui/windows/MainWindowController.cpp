// The main window: sidebar, main pane and menu bar.

#include "ui/windows/MainWindowController.h"

#include "shell/AppDelegate.h"
#include "shell/ShellRegistry.h"
#include "shell/WindowPositions.h"
#include "shell/core/ShellState.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvViewController.h" // the pop-over's content type
#include "ui/windows/MainMenuBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QSettings>
#include <QSplitter>
#include <QVBoxLayout>

MainWindowController::MainWindowController(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(kQvMainWindowIdentifier);
    setWindowTitle(QStringLiteral("Mavrel"));
    // The page switcher holds the sidebar and the main pane; without it the window shows two empty
    // items.
    QvError error = kQvNoError;
    QWidget* content =
        QvShellRegistry::shared().make(QString::fromLatin1(QvSplitViewController::kIdentifier), this, 0, &error);
    setCentralWidget(content != nullptr ? content : QvMakeEmptySplitView(this));
    // The sidebar fills the split view's first item.
    placeSidebar();
    setMenuBar(QvMakeMainMenuBar(this));
    // Room for both columns of the job page with every name and hint whole.
    resize(1200, 720);
    windowDidLoad();
}

void MainWindowController::placeSidebar()
{
    auto* item = centralWidget()->findChild<QWidget*>(QStringLiteral("SidebarItem"));
    if (item == nullptr)
        return;
    QvError error = kQvNoError;
    QWidget* sidebar = QvShellRegistry::shared().make(QStringLiteral("Sidebar"), item, kQvNoError, &error);
    if (sidebar == nullptr)
        return;
    auto* layout = new QVBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sidebar);
}

void MainWindowController::windowDidLoad()
{
    if (!ZELAppControllerWrapper::isUITesting()) {
        QSettings settings(QvWindowSettingsPath(), QSettings::IniFormat);
        settings.setValue(QString::fromLatin1(kQuitAlwaysKeepsWindowsKey), true);
        fRestorable = true;
        if (!RestoreWindowPosition(this, QString::fromLatin1(kMainWindowPositionKey)))
            QvCenterWindow(this);
    } else {
        QvCenterWindow(this);
    }
    // The title bar is not counted above; once the window has one, it is brought onto the screen.
    QvKeepFrameOnScreenOnceShown(this);
    QvShellLinks::mainWindow().set(this, this);
}

void MainWindowController::setLive(bool live)
{
    QvShellState& state = QvShellStateShared();
    state.fMainWindowLive = live;
    if (!state.fAppFinishedLoading)
        return;
    // A failing setup is not reported further; the rest stays as it was.
    if (AppDelegate* delegate = AppDelegate::shared())
        (void)delegate->setupMenus(live);
}

void MainWindowController::windowDidBecomeMain()
{
    setLive(true);
}

void MainWindowController::windowWillClose()
{
    if (fRestorable)
        SaveWindowPosition(this, QString::fromLatin1(kMainWindowPositionKey));
    setLive(false);
}

bool MainWindowController::focusNextPrevChild(bool next)
{
    // Past every stop of a pop-over the keyboard did not start in (a bound: a form has many).
    constexpr int kMostSteps = 500;
    const QvPopover* from = QvPopover::holding(QApplication::focusWidget());
    for (int step = 0; step < kMostSteps; ++step) {
        if (!QMainWindow::focusNextPrevChild(next))
            return false;
        const QvPopover* now = QvPopover::holding(QApplication::focusWidget());
        if (now == nullptr || now == from)
            return true;
    }
    return true;
}

void MainWindowController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Losing activation keeps the window live; only closing ends it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        windowDidBecomeMain();
}

void MainWindowController::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    activateWindow();
}

void MainWindowController::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        windowWillClose();
}
