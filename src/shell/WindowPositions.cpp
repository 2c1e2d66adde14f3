// Saving and restoring window positions in the program's settings file.

#include "shell/WindowPositions.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <cstdlib>

namespace {

QSettings OpenSettings()
{
    return QSettings(QvWindowSettingsPath(), QSettings::IniFormat);
}

bool MeetsAScreen(const QRect& frame)
{
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(frame))
            return true;
    return false;
}

bool IsWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

QString QvWindowSettingsPath()
{
    QString folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        folder = QString::fromUtf8(config);
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        folder = QString::fromUtf8(home) + QStringLiteral("/.config");
    else
        folder = QStringLiteral("/tmp");
    return folder + QStringLiteral("/Mavrel/Mavrel.conf");
}

bool ReturnSavedWindowFrame(const QString& key, QRect* frame)
{
    if (frame == nullptr || key.isEmpty())
        return false;
    const QSettings settings = OpenSettings();
    if (!settings.contains(key))
        return false;
    const QVariant value = settings.value(key);
    *frame = value.typeId() == QMetaType::QRect ? value.toRect() : QRect(0, 0, 0, 0);
    return true;
}

bool RestoreWindowPosition(QWidget* window, const QString& key)
{
    QRect saved;
    if (window == nullptr || !ReturnSavedWindowFrame(key, &saved))
        return false;
    const bool resizable = window->minimumSize() != window->maximumSize();
    if (resizable) {
        const QSize minimum = window->minimumSize();
        if (saved.width() < minimum.width() || saved.height() < minimum.height() || saved.isEmpty())
            return false;
    }
    if (IsWayland()) {
        if (!resizable)
            return false;
        window->resize(saved.size());
        return true;
    }
    const QRect frame = resizable ? saved : QRect(saved.topLeft(), window->size());
    if (!MeetsAScreen(frame))
        return false;
    window->setGeometry(frame);
    window->update();
    return true;
}

void SaveWindowPosition(QWidget* window, const QString& key)
{
    if (window == nullptr || key.isEmpty())
        return;
    QSettings settings = OpenSettings();
    settings.setValue(key, window->geometry());
    settings.sync();
}

void QvCenterWindow(QWidget* window)
{
    if (window == nullptr)
        return;
    QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame(QPoint(0, 0), window->size());
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
