#pragma once
// The colours, fonts and images the forms ask for, by the names the styles give them. Read at each
// call, so a change of appearance shows at the next colouring; only while a FormBatch lives (one
// bulk load of rows) is each answered once and shared by the rows.

#include "foundation/QvError.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>

#include <optional>

namespace FormLook {

enum class Colour
{
    kInfoItemName,
    kInfoItemInputText,
    kInfoStackColor,
    kInfoStackLabel,
    kIntStepperText,
    kDescriptiveFileSystem,
    kSystemGray,
    kSystemRed,
    kPresetDestinationPath,
    kGrid, // the lines between the rows of a table
};

enum class Image
{
    kFile,
    kFolder,
    kDrive,
    kArrowButton,
    kAddButton,
};

bool isDark();
std::optional<QColor> colour(Colour name);
// A face of the styles' font table ("Helvetica", "Helvetica-Bold") at a size in points; 2078 when
// it cannot be made.
std::optional<QFont> font(const char* face, double points, QvError* error);
// 2082 when the image is missing.
std::optional<QIcon> image(Image name, QvError* error);
// The image drawn at a size; 2082 when it is missing.
std::optional<QPixmap> pixmap(Image name, const QSize& size, QvError* error);

} // namespace FormLook
