#pragma once
// The main window: the sidebar on the left and the main pane on the right, the menu bar on top.
// It publishes whether it is live (it became active and has not closed since) and has the menus
// rebuilt when that changes, once launching has finished. Its frame is kept across launches,
// except under user-interface tests. Main thread only.

#include "shell/ShellLinks.h"

#include <QMainWindow>

class MainWindowController : public QMainWindow, public QvMainWindowLink
{
public:
    explicit MainWindowController(QWidget* parent = nullptr);

    // The window, for the shell's link.
    QWidget* window() override { return this; }

    // The window became active, or closes: the live flag, then the menus (only once launching
    // has finished), in the setups' order, stopping at the first non-zero code.
    void windowDidBecomeMain();
    void windowWillClose();

protected:
    // Pop-overs drawn in the window (on Wayland) are no stops of its Tab order: each is reached from
    // what it belongs to (the control that opened it, its row), as one that is a window of its own.
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Restoration, the link, the menu bar.
    void windowDidLoad();
    // The sidebar in the split view's first item.
    void placeSidebar();
    void setLive(bool live);

    bool fRestorable = false;
};

// Position key and settings key of the main window.
inline constexpr const char* kMainWindowPositionKey = "MainWindow";
inline constexpr const char* kQuitAlwaysKeepsWindowsKey = "NSQuitAlwaysKeepsWindows";
