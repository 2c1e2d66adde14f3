#include "ui/toolkit/forms/FormLook.h"

#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvImages.h"
#include "ui/toolkit/forms/FormErrors.h"

#include <map>

namespace FormLook {

bool isDark()
{
    return QvStyleIsDark();
}

std::optional<QColor> colour(Colour name)
{
    std::optional<QvColor> colour;
    switch (name) {
    case Colour::kInfoItemName:
        colour = ColorPalette::infoItemName();
        break;
    case Colour::kInfoItemInputText:
        colour = ColorPalette::infoItemInputText();
        break;
    case Colour::kInfoStackColor:
        colour = ColorPalette::infoStackColor();
        break;
    case Colour::kInfoStackLabel:
        colour = ColorPalette::infoStackLabel();
        break;
    case Colour::kIntStepperText:
        colour = ColorPalette::intStepperText();
        break;
    case Colour::kDescriptiveFileSystem:
        colour = ColorPalette::descriptiveFileSystem();
        break;
    case Colour::kSystemGray:
        colour = ColorPalette::systemGray();
        break;
    case Colour::kSystemRed:
        return QColor(255, 59, 48);
    case Colour::kPresetDestinationPath:
        return QColor(215, 70, 84);
    }
    if (!colour) {
        return std::nullopt;
    }
    return colour->nsColor;
}

std::optional<QFont> font(const char* face, double points, QvError* error)
{
    return FontStyle::named(QString::fromUtf8(face), points, error);
}

std::optional<QIcon> image(Image name, QvError* error)
{
    QString file;
    switch (name) {
    case Image::kFile:
        file = QvImages::file();
        break;
    case Image::kFolder:
        file = QvImages::folder();
        break;
    case Image::kDrive:
        file = QvImages::drive();
        break;
    case Image::kArrowButton:
        file = QvImages::arrowButton();
        break;
    case Image::kAddButton:
        file = QvImages::addButton();
        break;
    }
    // A picture is read once per file (the light and dark ones have names of their own); a
    // table of thousands of paths then shares it. The key is the whole path, so another
    // resources folder, or one without the picture, is read again.
    static std::map<QString, QIcon> read;
    const QString path = QvImages::pathOf(file);
    if (auto found = read.find(path); found != read.end()) {
        QvErrorSet(error, kQvNoError);
        return found->second;
    }
    const QPixmap picture = QvImages::named(file, error);
    if (picture.isNull()) {
        QvErrorSet(error, kQvFormNoImage);
        return std::nullopt;
    }
    return read.emplace(path, QIcon(picture)).first->second;
}

} // namespace FormLook
