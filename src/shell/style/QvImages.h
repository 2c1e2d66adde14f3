#pragma once
// Names of the program's images and where they are read from: "<resources>/images/<name>.png".
// The getters answer the black variant unless the appearance is DarkAqua, then the white one,
// deciding at every call. Main thread.

#include "foundation/QvError.h"

#include <QPixmap>
#include <QString>

class QvImages
{
public:
    static inline const QString kGearWhite = QStringLiteral("GearWhite");
    static inline const QString kAddWhite = QStringLiteral("AddWhite");
    static inline const QString kLogo = QStringLiteral("AppIcon");
    static inline const QString kHistory = QStringLiteral("History");

    static QString arrowButton();
    static QString folder();
    static QString file();
    static QString drive();
    static QString addButton();
    static QString imageFile();
    static QString videoFile();
    static QString audioFile();
    static QString checkMark();
    static QString trash();

    // The image of that name; a null pixmap and 2082 when the resources have no such image.
    static QPixmap named(const QString& name, QvError* error);
    // The file the image of that name is read from.
    static QString pathOf(const QString& name);
};
