/*
 * Serves the style entries the dialogs read: two fixed colour pairs held as LightDarkModeColor
 * objects, the current appearance name, the logo name and PNG images from the resources' images
 * folder. One process-wide Gaps record decides which entries answer nullopt instead;
 * QvScopedDialogStyleGaps fills it on construction and resets every flag to false on destruction.
 * Scopes therefore do not nest: an inner scope's destructor clears all gaps, including those an
 * outer scope set.
 */
#include "shell/DialogStyle.h"

#include "platform/ResourcePaths.h"
#include "shell/AppearanceProvider.h"
#include "shell/LightDarkModeColor.h"

#include <QFileInfo>

#include <memory>

namespace {

struct Gaps
{
    bool alertText = false;
    bool background = false;
    bool appearance = false;
};

Gaps& CurrentGaps()
{
    static Gaps gaps;
    return gaps;
}

LightDarkModeColor& AlertWindowText()
{
    // Made once on first call and kept for the process, so every caller shares the same colour
    // pair.
    static std::unique_ptr<LightDarkModeColor> color =
        LightDarkModeColor::colorwithSRGBLightModeRed(0.12, 0.12, 0.13, 1.0, 0.92, 0.92, 0.93, 1.0);
    return *color;
}

LightDarkModeColor& WindowBackground()
{
    // Like the text colour, a single pair created on first use; the two four-number groups give
    // the two modes' sRGB components with alpha 1.0.
    static std::unique_ptr<LightDarkModeColor> color =
        LightDarkModeColor::colorwithSRGBLightModeRed(0.94, 0.94, 0.95, 1.0, 0.17, 0.17, 0.18, 1.0);
    return *color;
}

} // namespace

std::optional<QColor> QvDialogAlertWindowText()
{
    if (CurrentGaps().alertText)
        return std::nullopt;
    return AlertWindowText().color();
}

std::optional<QColor> QvDialogWindowBackground()
{
    if (CurrentGaps().background)
        return std::nullopt;
    return WindowBackground().color();
}

std::optional<QString> QvDialogWindowAppearanceName()
{
    if (CurrentGaps().appearance)
        return std::nullopt;
    return QvCurrentAppearanceName();
}

QString QvDialogLogoImageName()
{
    return QStringLiteral("AppIcon");
}

std::optional<QPixmap> QvDialogImageNamed(const QString& name)
{
    const QString path = QString::fromStdString(QvPlatformResourcesFolder()) + "/images/" + name + ".png";
    // An empty name is refused outright, and a missing file gives nullopt without trying a load.
    if (name.isEmpty() || !QFileInfo(path).isFile())
        return std::nullopt;
    QPixmap image(path);
    // A file that exists but cannot be decoded as an image also answers absent.
    if (image.isNull())
        return std::nullopt;
    return image;
}

QvScopedDialogStyleGaps::QvScopedDialogStyleGaps(bool noAlertText, bool noBackground, bool noAppearance)
{
    // Replaces all three flags at once, so a flag left false here is cleared even if an earlier
    // scope set it.
    CurrentGaps() = Gaps{noAlertText, noBackground, noAppearance};
}

QvScopedDialogStyleGaps::~QvScopedDialogStyleGaps()
{
    CurrentGaps() = Gaps{};
}
