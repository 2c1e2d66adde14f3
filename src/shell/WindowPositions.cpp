// Saving and restoring window positions in the program's settings file.

#include "shell/WindowPositions.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace {

// What a desktop panel takes from an output's height, at most, where the compositor does not say.
constexpr int kWaylandPanelRoom = 48;

QSettings OpenSettings()
{
    return QSettings(QvWindowSettingsPath(), QSettings::IniFormat);
}

// The screen that holds the most of the frame; none when the frame meets no screen.
const QScreen* ScreenHolding(const QRect& frame)
{
    const QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = screen->geometry().intersected(frame);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

// The frame moved, and a resizable one shrunk down to its minimum, so that it lies in the space the
// screen leaves to windows: a frame saved on a larger screen, or maximised there, would otherwise
// reach past this one's edges and hide the window's controls.
QRect FittedInto(QRect frame, const QRect& available, const QSize& minimum, bool resizable)
{
    if (resizable)
        frame.setSize(frame.size().boundedTo(available.size()).expandedTo(minimum));
    frame.moveLeft(std::max(available.left(), std::min(frame.left(), available.right() + 1 - frame.width())));
    frame.moveTop(std::max(available.top(), std::min(frame.top(), available.bottom() + 1 - frame.height())));
    return frame;
}

QString MaximisedKey(const QString& key)
{
    return key + QStringLiteral("Maximised");
}

// Fits the window's frame once, at the first exposure of its native window, then goes.
class FrameFitter : public QObject
{
public:
    FrameFitter(QWidget* window, QWindow* handle) : QObject(window), fWindow(window)
    {
        handle->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* handle = qobject_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && handle != nullptr && handle->isExposed()) {
            handle->removeEventFilter(this);
            if (fWindow)
                QvFitFrameOnScreen(fWindow);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> fWindow;
};

// Waits for the window's show, when its native window exists, to watch that.
class ShowWatcher : public QObject
{
public:
    explicit ShowWatcher(QWidget* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && window != nullptr && window->windowHandle() != nullptr) {
            window->removeEventFilter(this);
            new FrameFitter(window, window->windowHandle());
            deleteLater();
        }
        return false;
    }
};

} // namespace

bool QvOnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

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
    const bool maximised = OpenSettings().value(MaximisedKey(key), false).toBool();
    if (QvOnWayland()) {
        if (!resizable)
            return false;
        window->resize(saved.size());
    } else {
        const QRect frame = resizable ? saved : QRect(saved.topLeft(), window->size());
        const QScreen* screen = ScreenHolding(frame);
        if (screen == nullptr)
            return false;
        window->setGeometry(FittedInto(frame, screen->availableGeometry(), window->minimumSize(), resizable));
    }
    if (maximised && resizable)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    window->update();
    return true;
}

void SaveWindowPosition(QWidget* window, const QString& key)
{
    if (window == nullptr || key.isEmpty())
        return;
    QSettings settings = OpenSettings();
    // A maximised window's own frame is the screen's: the one it had before goes back with it.
    const bool maximised = window->isMaximized() || window->isFullScreen();
    settings.setValue(key, maximised ? window->normalGeometry() : window->geometry());
    settings.setValue(MaximisedKey(key), window->isMaximized());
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

void QvKeepFrameOnScreenOnceShown(QWidget* window)
{
    if (window == nullptr)
        return;
    if (window->isVisible() && window->windowHandle() != nullptr)
        new FrameFitter(window, window->windowHandle());
    else
        new ShowWatcher(window);
}

void QvFitFrameOnScreen(QWidget* window)
{
    if (window == nullptr || window->windowHandle() == nullptr || window->isMaximized() || window->isFullScreen())
        return;
    const QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QMargins margins = window->windowHandle()->frameMargins();
    const QRect frame = window->geometry().marginsAdded(margins);
    QRect available = screen->availableGeometry();
    // A Wayland compositor tells no program where its panels are: the whole output is "free", so
    // room is left for a panel's height.
    if (QvOnWayland() && available == screen->geometry())
        available.setHeight(std::max(available.height() / 2, available.height() - kWaylandPanelRoom));
    const bool resizable = window->minimumSize() != window->maximumSize();
    const QSize minimum =
        window->minimumSize() + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    const QRect fitted = FittedInto(frame, available, minimum, resizable);
    if (fitted == frame)
        return;
    if (QvOnWayland())
        window->resize(fitted.marginsRemoved(margins).size());
    else
        window->setGeometry(fitted.marginsRemoved(margins));
}
