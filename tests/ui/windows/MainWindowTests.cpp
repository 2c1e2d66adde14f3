// The main window in the program: the live flag and the menus it rebuilds, restoration across
// starts, and pictures of it with its menu bar.

#include "shell/AppDelegate.h"
#include "shell/WindowPositions.h"
#include "shell/core/ShellState.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingPresenter.h"
#include "support/qt/Screenshots.h"
#include "ui/windows/MainWindowController.h"

#include "foundation/QvLocalisation.h"
#include "foundation/QvString.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using mavrel::test::ProgramHarness;
using mavrel::test::RecordingPresenter;

namespace {

// An upper bound for conditions that only become true once the event loop has run.
constexpr int kWaitMilliseconds = 60000;

// Returns nullptr when the main window is missing or is not a MainWindowController.
MainWindowController* TheMainWindow()
{
    return dynamic_cast<MainWindowController*>(MavrelMainWindow());
}

// Fetches the menu by tag from the delegate, then returns its first non-separator action whose
// data equals itemTag. It gives nullptr when either is missing, and the error code is not read.
QAction* Item(int menuTag, int itemTag)
{
    QvError error = 0;
    QMenu* menu = MavrelDelegate()->getMenu(menuTag, &error);
    if (menu == nullptr)
        return nullptr;
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && action->data().toInt() == itemTag)
            return action;
    return nullptr;
}

class MainWindow : public mavrel::test::DataHomeTest
{
protected:
    RecordingPresenter fPresenter;
};

TEST_F(MainWindow, TheLiveFlagRebuildsTheMenusOnlyOnceLaunchingHasFinished)
{
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    MainWindowController* window = TheMainWindow();
    ASSERT_NE(window, nullptr);
    QvShellState& state = QvShellStateShared();
    // Launching finishes only once the event loop runs, so the flag must still be down right after
    // start.
    ASSERT_FALSE(state.fAppFinishedLoading) << "launching finishes in the event loop";

    // Before: the flag follows, the menus stay as built.
    window->windowWillClose();
    EXPECT_FALSE(state.fMainWindowLive);
    window->windowDidBecomeMain();
    EXPECT_TRUE(state.fMainWindowLive);
    EXPECT_TRUE(Item(200, 201)->text().isEmpty()) << "no setup ran";

    QTRY_VERIFY_WITH_TIMEOUT(state.fAppFinishedLoading, kWaitMilliseconds);
    // Showing made the window active, so launching built the menus live.
    EXPECT_TRUE(Item(200, 201)->isEnabled());
    EXPECT_FALSE(Item(200, 201)->text().isEmpty());

    // After launching, closing turns off an item in each of the five menus, while About (100/103)
    // stays on.
    window->windowWillClose();
    EXPECT_FALSE(state.fMainWindowLive);
    for (const auto& [menu, item] :
         std::vector<std::pair<int, int>>{{100, 111}, {200, 201}, {300, 301}, {400, 401}, {600, 601}})
        EXPECT_FALSE(Item(menu, item)->isEnabled()) << item;
    EXPECT_TRUE(Item(100, 103)->isEnabled()) << "About stays";

    // A failing setup stops the rest: the preset menu fails, so the log and help menus stay off.
    {
        // Hiding the "kPreset" text makes the preset setup fail. Menus 100 and 200 come back, but
        // 400, 300 and 600 stay off, so the setups after the failing one are skipped.
        QvScopedLocalisationOverride override;
        override.hide("kPreset");
        window->windowDidBecomeMain();
    }
    EXPECT_TRUE(state.fMainWindowLive);
    EXPECT_TRUE(Item(100, 111)->isEnabled());
    EXPECT_TRUE(Item(200, 201)->isEnabled());
    EXPECT_FALSE(Item(400, 401)->isEnabled());
    EXPECT_FALSE(Item(300, 301)->isEnabled());
    EXPECT_FALSE(Item(600, 601)->isEnabled());
    // Losing activation keeps it live.
    window->windowDidBecomeMain();
    QWidget other;
    other.show();
    other.activateWindow();
    // Waits until the other window has taken activation; the flag and the log item must stay as
    // they were.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isActiveWindow(), kWaitMilliseconds);
    EXPECT_TRUE(state.fMainWindowLive);
    EXPECT_TRUE(Item(300, 301)->isEnabled());
}

TEST_F(MainWindow, UnderUserInterfaceTestsNothingIsKeptForTheNextStart)
{
    for (const bool uiTesting : {true, false}) {
        SCOPED_TRACE(uiTesting ? "user-interface tests" : "normal");
        // The settings file is removed first, so what the checks find comes only from this pass.
        std::filesystem::remove(QvWindowSettingsPath().toStdString());
        ZELAppControllerWrapper::setIsUITesting(uiTesting);
        {
            MainWindowController window;
            window.show();
            window.close();
        }
        // Turned off again before the checks, so the next pass and later tests start in normal
        // mode.
        ZELAppControllerWrapper::setIsUITesting(false);
        QSettings settings(QvWindowSettingsPath(), QSettings::IniFormat);
        // The key is written only in normal mode, and it is then true.
        EXPECT_EQ(settings.contains(QStringLiteral("NSQuitAlwaysKeepsWindows")), !uiTesting);
        if (!uiTesting) {
            EXPECT_TRUE(settings.value(QStringLiteral("NSQuitAlwaysKeepsWindows")).toBool());
        }
        QRect frame;
        // ReturnSavedWindowFrame reports whether a frame was saved; the frame itself is not
        // compared here.
        EXPECT_EQ(ReturnSavedWindowFrame(QStringLiteral("MainWindow"), &frame), !uiTesting);
    }
}

TEST_F(MainWindow, TheFrameSavedAtCloseIsTheFrameOfTheNextStart)
{
    // A frame inside the screen: one reaching past it is fitted to the screen at the next start.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Insets of 20/15 and shrinks of 50/40 keep the frame inside the screen. For example, 0,0
    // 1920×1040 gives 20,15 1870×1000, whose right edge is 1890.
    const QRect moved(available.left() + 20, available.top() + 15, available.width() - 50, available.height() - 40);
    {
        ProgramHarness program;
        ASSERT_FALSE(program.startStatus().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
        MavrelMainWindow()->setGeometry(moved);
        QTRY_COMPARE_WITH_TIMEOUT(MavrelMainWindow()->geometry(), moved, kWaitMilliseconds);
    }
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    // The second start must open the window at the saved frame, with no waiting.
    EXPECT_EQ(MavrelMainWindow()->geometry(), moved);
}

// Pictures of the main window with its menu bar and of the log menu opened, as a person reads them.
// What they show: the bar across the top of the window with every menu titled, and the log menu's
// items named and usable.
TEST_F(MainWindow, ScreenshotsWithTheMenuBar)
{
    ProgramHarness program;
    ASSERT_FALSE(program.startStatus().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
    MainWindowController* window = TheMainWindow();
    ASSERT_NE(window, nullptr);
    const std::vector<std::string> files = mavrel::test::SaveScreenshots(window, "ui", "MainWindowWithMenuBar");
    // Exactly two pictures are expected, and each must be non-empty.
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files)
        EXPECT_GT(std::filesystem::file_size(file), 0u) << file;
    QMenuBar* bar = window->menuBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisibleTo(window));
    EXPECT_EQ(bar->geometry().top(), 0);
    EXPECT_GT(bar->height(), 0);
    // The bar must sit at the window's top, show something, and hold six menus.
    EXPECT_EQ(bar->actions().size(), 6);
    for (QAction* menu : bar->actions()) {
        SCOPED_TRACE(menu->data().toInt());
        EXPECT_TRUE(menu->isVisible());
        EXPECT_FALSE(QString(menu->text()).remove(u'&').trimmed().isEmpty());
        const QRect shown = bar->actionGeometry(menu);
        // Each title's rectangle is mapped from bar to window coordinates, so it must lie inside
        // the pictured window.
        EXPECT_TRUE(window->rect().contains(QRect(bar->mapTo(window, shown.topLeft()), shown.size())))
            << "the title is in the picture";
    }

    QvError error = 0;
    // Menu tag 300 is checked to carry the "kLog" localised title.
    QMenu* logMenu = MavrelDelegate()->getMenu(300, &error);
    ASSERT_NE(logMenu, nullptr);
    EXPECT_EQ(QString(logMenu->title()).remove(u'&').toStdString(), QvStringGetLocalizeNSString("kLog"));
    // Opened at a point near the bar, in window coordinates mapped to the screen, so the opened
    // menu is in its picture.
    logMenu->popup(window->mapToGlobal(QPoint(60, 24)));
    QTRY_VERIFY_WITH_TIMEOUT(logMenu->isVisible(), kWaitMilliseconds);
    EXPECT_EQ(mavrel::test::SaveScreenshots(logMenu, "ui", "LogMenu").size(), 2u);
    ASSERT_FALSE(logMenu->actions().isEmpty());
    for (QAction* item : logMenu->actions()) {
        if (item->isSeparator())
            continue;
        SCOPED_TRACE(item->data().toInt());
        EXPECT_FALSE(QString(item->text()).remove(u'&').trimmed().isEmpty());
        EXPECT_TRUE(item->isEnabled());
    }
    // Closed afterwards, so the open menu does not outlast the test.
    logMenu->hide();
}

} // namespace
