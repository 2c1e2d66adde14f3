// Pictures of widgets in the light and dark appearances for people to look at.

#include "support/qt/Screenshots.h"

#include "platform/ResourcePaths.h"
#include "shell/AppearanceProvider.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QWidget>

#include <filesystem>

namespace mavrel::test {

std::string ScreenshotFolder(const std::string& suite)
{
    // The build folder is the executable folder's parent; weakly_canonical resolves the ".." even
    // while later parts do not exist yet.
    const std::string build = QvPlatformExecutableFolder() + "/..";
    const std::filesystem::path folder = std::filesystem::weakly_canonical(build + "/artifacts/screenshots/" + suite);
    // A failure to make the folder is ignored here and shows later as a file that fails to open,
    // so fewer paths are returned.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder.string();
}

std::vector<std::string> SaveScreenshots(QWidget* widget, const std::string& suite, const std::string& name)
{
    std::vector<std::string> written;
    if (widget == nullptr)
        return written;
    const std::string folder = ScreenshotFolder(suite);
    QvAppearanceProvider& provider = QvAppearanceProvider::shared();
    using Appearance = QvAppearanceProvider::Appearance;
    // Light comes before dark, so when both pictures are written the light one is first in the
    // result.
    for (const auto& [appearance, suffix] : {std::pair{Appearance::kAqua, "light"}, {Appearance::kDarkAqua, "dark"}}) {
        provider.forceAppearance(appearance);
        // Widgets repaint on the change signal's consequences; let them run before grabbing.
        QCoreApplication::processEvents();
        // update schedules a repaint, and grab then renders the widget into a pixmap.
        widget->update();
        const QPixmap picture = widget->grab();
        const std::string path = folder + "/" + name + "-" + suffix + ".png";
        // Written beside and renamed over the old picture, so a reader never sees half a file.
        QSaveFile file(QString::fromStdString(path));
        // The conditions stop at the first failure; a QSaveFile that is never committed leaves the
        // old picture in place.
        if (!picture.isNull() && file.open(QIODevice::WriteOnly) && picture.save(&file, "PNG") && file.commit())
            written.push_back(path);
    }
    // The forced appearance is released even when a picture failed.
    provider.forceAppearance(std::nullopt);
    return written;
}

std::string SaveWindowAsSeen(QWidget* window, const std::string& suite, const std::string& name)
{
    if (window == nullptr)
        return {};
    QCoreApplication::processEvents();
    QPixmap picture = window->grab();
    // The window's frame is in global coordinates, so an overlapping window is drawn at its
    // offset: a window at (100, 100) and a pop-over at (150, 180) put the pop-over at (50, 80).
    const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
    QPainter painter(&picture);
    // Windows are painted in the order topLevelWidgets lists them, so a later one covers an
    // earlier one where they overlap.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() &&
            frame.intersects(QRect(other->mapToGlobal(QPoint(0, 0)), other->size())))
            painter.drawPixmap(other->mapToGlobal(QPoint(0, 0)) - frame.topLeft(), other->grab());
    // The painter is ended before the pixmap is saved, so every drawing is in the file.
    painter.end();
    const std::string path = ScreenshotFolder(suite) + "/" + name + ".png";
    QSaveFile file(QString::fromStdString(path));
    if (picture.isNull() || !file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit())
        return {};
    return path;
}

} // namespace mavrel::test
