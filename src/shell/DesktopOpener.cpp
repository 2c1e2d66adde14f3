// Handing an address or a file to the desktop through the installed opener.

#include "shell/DesktopOpener.h"

#include <QDesktopServices>

#include <utility>

namespace {

bool OpenWithDesktop(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

QvDesktopOpener& Installed()
{
    static QvDesktopOpener opener = OpenWithDesktop;
    return opener;
}

} // namespace

QvDesktopOpener QvDesktopOpenerInstall(QvDesktopOpener opener)
{
    if (!opener)
        opener = OpenWithDesktop;
    return std::exchange(Installed(), std::move(opener));
}

bool QvOpenUrl(const QUrl& url)
{
    return Installed()(url);
}
