#pragma once
// Pictures of widgets for people to look at (never compared, never committed): the widget is grabbed
// offscreen once under the light and once under the dark appearance, into
// <build>/artifacts/screenshots/<suite>/<name>-light.png and -dark.png.

#include <string>
#include <vector>

class QWidget;

namespace mavrel::test {

// The folder the pictures of a suite go to (made when missing).
std::string ScreenshotFolder(const std::string& suite);

// Grabs the widget in both appearances and returns the files written (empty on failure). The
// forced appearance is released afterwards.
std::vector<std::string> SaveScreenshots(QWidget* widget, const std::string& suite, const std::string& name);

// The window as a user sees it, in the appearance now in force: the window with every shown window
// of the program that lies over it (pop-overs, dialogs) painted at its place, into
// <suite>/<name>.png. The file written, or empty on failure.
std::string SaveWindowAsSeen(QWidget* window, const std::string& suite, const std::string& name);

} // namespace mavrel::test
