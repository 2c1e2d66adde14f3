// The program's image names and files, black or white by appearance.

#include "shell/style/QvImages.h"

#include "platform/ResourcePaths.h"
#include "shell/style/ColorPalette.h"

#include <QFileInfo>
#include <QPixmapCache>

namespace {

// The "...Black" image, or its "...White" twin in the dark appearance.
QString BlackOrWhite(const char* black)
{
    QString name = QLatin1String(black);
    if (QvStyleIsDark())
        name.replace(QLatin1String("Black"), QLatin1String("White"));
    return name;
}

} // namespace

QString QvImages::arrowButton()
{
    return BlackOrWhite("ArrowBlack");
}
QString QvImages::folder()
{
    return BlackOrWhite("FolderBlack");
}
QString QvImages::file()
{
    return BlackOrWhite("FileBlack");
}
QString QvImages::drive()
{
    return BlackOrWhite("DriveBlack");
}
QString QvImages::addButton()
{
    return BlackOrWhite("AddBlack");
}
QString QvImages::imageFile()
{
    return BlackOrWhite("ImageFileTypeBlack");
}
QString QvImages::videoFile()
{
    return BlackOrWhite("VideoFileTypeBlack");
}
QString QvImages::audioFile()
{
    return BlackOrWhite("AudioFileTypeBlack");
}
QString QvImages::checkMark()
{
    return BlackOrWhite("CheckBlack");
}
QString QvImages::trash()
{
    return BlackOrWhite("TrashBlack");
}

QString QvImages::pathOf(const QString& name)
{
    return QString::fromStdString(QvPlatformResourcesFolder()) + QLatin1String("/images/") + name +
           QLatin1String(".png");
}

QPixmap QvImages::named(const QString& name, QvError* error)
{
    QPixmap pixmap;
    // A name with a separator would reach outside the images folder.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.'))) {
        const QString path = pathOf(name);
        // Rows of long lists show the same few icons: read each file once (the key is the whole
        // path, so another resources folder reads again).
        if (!QPixmapCache::find(path, &pixmap) && QFileInfo(path).isFile() && pixmap.load(path, "PNG"))
            QPixmapCache::insert(path, pixmap);
    }
    if (error != nullptr)
        *error = pixmap.isNull() ? 2082 : 0;
    return pixmap;
}
