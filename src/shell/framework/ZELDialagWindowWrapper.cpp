// The framework's dialog badge set by image name.

#include "shell/framework/ZELDialagWindowWrapper.h"

#include "shell/style/QvImages.h"

#include <QLabel>

// The badge changes only when the named image loads; a lookup error or an empty pixmap returns
// kQvNoImage and leaves it as it was.
QvError ZELDialagWindowWrapper::setWindowBadgeImageWithName(const QString& name)
{
    QvError error = kQvNoError;
    const QPixmap image = QvImages::named(name, &error);
    if (error != kQvNoError || image.isNull())
        return kQvNoImage;
    fWindowBadgePtr->setPixmap(image);
    return kQvNoError;
}
