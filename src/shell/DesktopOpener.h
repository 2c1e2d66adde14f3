#pragma once
// How the program hands an address or a file to the desktop. The default opens it with
// QDesktopServices; tests install a recording opener so nothing leaves the test. Main thread.

#include <QUrl>

#include <functional>

// Returns true when the desktop took the address.
using QvDesktopOpener = std::function<bool(const QUrl&)>;

// Installs the opener and returns the one it replaces; an empty one installs the default.
QvDesktopOpener QvDesktopOpenerInstall(QvDesktopOpener opener);

// Opens the address with the installed opener.
bool QvOpenUrl(const QUrl& url);
