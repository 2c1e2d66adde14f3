#include "shell/QvApplication.h"

#include "platform/BuildInfo.h"

#include <clocale>

QvApplication::QvApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setlocale(LC_NUMERIC, "C");
    setApplicationName(QStringLiteral("Mavrel"));
    setApplicationVersion(QString::fromUtf8(QvBuildVersionText()));
    setDesktopFileName(QString::fromUtf8(QvApplicationIdentifier()));
    setQuitOnLastWindowClosed(false);
}
