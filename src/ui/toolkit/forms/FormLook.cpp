// The colours, fonts and images the forms ask for by name.

#include "ui/toolkit/forms/FormLook.h"

#include "shell/style/ColorPalette.h"
#include "shell/style/FontStyle.h"
#include "shell/style/QvImages.h"
#include "ui/toolkit/UiErrors.h"
#include "ui/toolkit/forms/FormBatch.h"

namespace FormLook {

// Asks the styles at each call; nothing is kept here, so a change of appearance shows at the next
// call.
bool isDark()
{
    return QvStyleIsDark();
}

namespace {

// Reads the palette afresh for one name. A name no case matches, or an empty palette answer, gives
// no colour; otherwise it returns the palette entry's nsColor.
std::optional<QColor> colourNow(Colour name)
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
        colour = ColorPalette::systemRed();
        break;
    case Colour::kPresetDestinationPath:
        colour = ColorPalette::presetDestinationPath();
        break;
    case Colour::kGrid:
        colour = ColorPalette::formGrid();
        break;
    }
    if (!colour) {
        return std::nullopt;
    }
    return colour->nsColor;
}

// Maps the name to the styles' picture file and loads it. A null picture sets kQvNoImage and gives
// no icon, so callers see a missing image as an error.
std::optional<QIcon> imageNow(Image name, QvError* error)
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
    // The styles read each picture file once; a table of thousands of paths shares it.
    const QPixmap picture = QvImages::named(file, error);
    if (picture.isNull()) {
        QvErrorSet(error, kQvNoImage);
        return std::nullopt;
    }
    return QIcon(picture);
}

// The batch in force, its answers current.
FormBatch* currentBatch()
{
    // Stale answers are dropped before the batch is used, so a change of appearance during a long
    // load is not served the colours or images from before it.
    FormBatch* batch = FormBatch::current();
    if (batch != nullptr) {
        batch->forgetAnswersAfterAppearanceChange();
    }
    return batch;
}

} // namespace

std::optional<QColor> colour(Colour name)
{
    FormBatch* batch = currentBatch();
    if (batch == nullptr) {
        return colourNow(name);
    }
    // Only the first look-up of a name within the batch reads the palette; later ones return the
    // stored answer, including an empty one.
    return batch->colour(static_cast<int>(name), [name] { return colourNow(name); });
}

std::optional<QFont> font(const char* face, double points, QvError* error)
{
    FormBatch* batch = currentBatch();
    if (batch == nullptr) {
        return FontStyle::named(QString::fromUtf8(face), points, error);
    }
    // The key is the face with its size, so "Helvetica" at 12 and at 13 points are two entries.
    // The error is stored with the font.
    const FormBatch::FontAnswer& found = batch->font({face, points}, [face, points] {
        FormBatch::FontAnswer answer;
        answer.font = FontStyle::named(QString::fromUtf8(face), points, &answer.error);
        return answer;
    });
    // Each caller gets the stored error, so a face that failed once fails the same way for every
    // row of the batch.
    QvErrorSet(error, found.error);
    return found.font;
}

std::optional<QIcon> image(Image name, QvError* error)
{
    FormBatch* batch = currentBatch();
    if (batch == nullptr) {
        return imageNow(name, error);
    }
    // As with fonts, a missing image is stored with its error, so a later look-up in the batch
    // does not retry the load.
    const FormBatch::ImageAnswer& found = batch->image(static_cast<int>(name), [name] {
        FormBatch::ImageAnswer answer;
        answer.icon = imageNow(name, &answer.error);
        return answer;
    });
    QvErrorSet(error, found.error);
    return found.icon;
}

std::optional<QPixmap> pixmap(Image name, const QSize& size, QvError* error)
{
    // Goes through image(), so the icon is shared from the batch. A missing image returns before
    // any pixmap is stored.
    const std::optional<QIcon> icon = image(name, error);
    if (!icon) {
        return std::nullopt;
    }
    FormBatch* batch = currentBatch();
    if (batch == nullptr) {
        return icon->pixmap(size);
    }
    // The key joins the name with the width and height, so kDrive at 16×16 and at 32×32 are two
    // entries. The lambda runs, if at all, inside this call while icon is still in scope.
    return batch->pixmap(static_cast<int>(name), size, [&icon, &size] { return icon->pixmap(size); });
}

} // namespace FormLook
