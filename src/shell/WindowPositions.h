#pragma once
// Where windows were: one rectangle per position key in the program's settings file,
// $XDG_CONFIG_HOME/Mavrel/Mavrel.conf ($HOME/.config when XDG_CONFIG_HOME is unset or relative),
// an INI file. The rectangle is the window's geometry in screen coordinates.
//
// Restoring never leaves a window out of reach: a saved frame that meets no current screen (a
// monitor since unplugged) is not applied, and the caller centres the window. A maximised window
// keeps its size from before it was maximised and comes back maximised. Under Wayland a program
// cannot place its windows, so only sizes are restored there.

#include <QRect>
#include <QString>

class QWidget;

// The program's windows are on a Wayland compositor.
bool QvOnWayland();

// The settings file's path, read anew from the environment on each call.
QString QvWindowSettingsPath();

// True and the stored rectangle when something is stored under the key (a value that is not a
// rectangle reads as the zero rectangle); false with `frame` untouched otherwise.
bool ReturnSavedWindowFrame(const QString& key, QRect* frame);

// Applies the saved frame: false when there is none, when it meets no screen, or when a resizable
// window's saved size is below its minimum size; a window of fixed size keeps its size and takes
// only the saved origin.
bool RestoreWindowPosition(QWidget* window, const QString& key);

// Stores the window's current frame under the key (its frame from before it was maximised, when it
// is), and under "<key>Maximised" whether it is maximised.
void SaveWindowPosition(QWidget* window, const QString& key);

// Centres the window on the screen it is on (the primary screen when it has none).
void QvCenterWindow(QWidget* window);

// Once the window manager has put its decorations around the window (its first exposure), moves and
// shrinks it, down to its minimum size, until its title bar and borders lie in the space its screen
// leaves to windows: where it was placed, sized or restored before that, the title bar was not
// counted. A maximised or full-screen window is left to the window manager. Under Wayland only the
// size changes, and where the compositor names the whole output free, room is left for a panel.
void QvKeepFrameOnScreenOnceShown(QWidget* window);
// The same, now.
void QvFitFrameOnScreen(QWidget* window);
