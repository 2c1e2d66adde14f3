#include "ui/toolkit/forms/FormLook.h"

#include "shell/AppearanceProvider.h"
#include "ui/toolkit/forms/FormErrors.h"

#include <QApplication>
#include <QStyle>

#include <cmath>

namespace FormLook {

bool isDark()
{
    return QvAppearanceProvider::shared().matchesDark();
}

std::optional<QColor> colour(Colour name)
{
    const bool dark = isDark();
    switch (name) {
    case Colour::kInfoItemName:
        return dark ? QColor(235, 235, 235) : QColor(40, 40, 40);
    case Colour::kInfoItemInputText:
        return dark ? QColor(240, 240, 240) : QColor(20, 20, 20);
    case Colour::kInfoStackColor:
        return dark ? QColor(44, 46, 51) : QColor(239, 242, 247);
    case Colour::kInfoStackLabel:
        return dark ? QColor(220, 220, 220) : QColor(60, 60, 60);
    case Colour::kIntStepperText:
        return dark ? QColor(240, 240, 240) : QColor(20, 20, 20);
    case Colour::kDescriptiveFileSystem:
        return dark ? QColor(200, 200, 200) : QColor(70, 70, 70);
    case Colour::kSystemGray:
        return QColor(142, 142, 147);
    case Colour::kSystemRed:
        return QColor(255, 59, 48);
    case Colour::kPresetDestinationPath:
        return QColor(215, 70, 84);
    }
    return std::nullopt;
}

std::optional<QFont> font(const char* face, double points, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    QFont result(QStringLiteral("DejaVu Sans"));
    if (QString::fromUtf8(face).endsWith(QStringLiteral("-Bold"))) {
        result.setBold(true);
    }
    result.setPixelSize(static_cast<int>(std::lround(points)));
    return result;
}

std::optional<QIcon> image(Image name, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    QStyle* style = QApplication::style();
    switch (name) {
    case Image::kFile:
        return style->standardIcon(QStyle::SP_FileIcon);
    case Image::kFolder:
        return style->standardIcon(QStyle::SP_DirIcon);
    case Image::kDrive:
        return style->standardIcon(QStyle::SP_DriveHDIcon);
    case Image::kArrowButton:
        return style->standardIcon(QStyle::SP_ArrowDown);
    case Image::kAddButton:
        return style->standardIcon(QStyle::SP_FileDialogNewFolder);
    }
    QvErrorSet(error, kQvFormNoImage);
    return std::nullopt;
}

} // namespace FormLook
