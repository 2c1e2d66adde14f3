// A colour pair that follows the light or dark appearance.

#include "shell/LightDarkModeColor.h"

#include "shell/AppearanceProvider.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

double Channel(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// Every channel, alpha included, is clamped before the colour is made, so the factories built on
// this pass any numbers through the same limits.
QColor SRGB(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(static_cast<float>(Channel(red)), static_cast<float>(Channel(green)),
                            static_cast<float>(Channel(blue)), static_cast<float>(Channel(alpha)));
}

} // namespace

// Both colours are stored converted to RGB, and the appearance is decided at once so the first
// color() has an answer even before any change count is seen.
LightDarkModeColor::LightDarkModeColor(const QColor& light, const QColor& dark)
    : fLightModeColorPtr(light.toRgb()), fDarkModeColorPtr(dark.toRgb())
{
    updateColor();
}

std::unique_ptr<LightDarkModeColor> LightDarkModeColor::colorwithSRGBLightModeRed(double lightRed, double lightGreen,
                                                                                  double lightBlue, double lightAlpha,
                                                                                  double darkRed, double darkGreen,
                                                                                  double darkBlue, double darkAlpha)
{
    return std::unique_ptr<LightDarkModeColor>(new LightDarkModeColor(SRGB(lightRed, lightGreen, lightBlue, lightAlpha),
                                                                      SRGB(darkRed, darkGreen, darkBlue, darkAlpha)));
}

std::unique_ptr<LightDarkModeColor> LightDarkModeColor::colorWithSRGBRed(double red, double green, double blue,
                                                                         double alpha)
{
    // Only the colour channels are scaled, never alpha: red 0.5, green 0.8, blue 0.95 give a dark
    // colour of 0.55, 0.88 and 1.0.
    return colorwithSRGBLightModeRed(red, green, blue, alpha, 1.1 * red, 1.1 * green, 1.1 * blue, alpha);
}

std::unique_ptr<LightDarkModeColor> LightDarkModeColor::colorWithColor(const QColor& color)
{
    // An invalid colour yields null, so callers must check the result.
    if (!color.isValid())
        return nullptr;
    // Converted to RGB first so the float channels read next are red, green and blue whatever form
    // the colour was given in.
    const QColor rgb = color.toRgb();
    return colorWithSRGBRed(rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF());
}

std::unique_ptr<LightDarkModeColor> LightDarkModeColor::colorWithLightModeColor(const QColor& light, const QColor& dark)
{
    // Unlike the sRGB factories, these colours are used as given, with no clamping or scaling.
    if (!light.isValid() || !dark.isValid())
        return nullptr;
    return std::unique_ptr<LightDarkModeColor>(new LightDarkModeColor(light, dark));
}

std::unique_ptr<LightDarkModeColor> LightDarkModeColor::colorWithLightModeWhite(double lightWhite, double lightAlpha,
                                                                                double darkWhite, double darkAlpha)
{
    // A grey: each white level fills all three channels of its colour.
    return colorwithSRGBLightModeRed(lightWhite, lightWhite, lightWhite, lightAlpha, darkWhite, darkWhite, darkWhite,
                                     darkAlpha);
}

void LightDarkModeColor::updateColor()
{
    // Without an application object the provider is not consulted and the light colour applies;
    // fSeenChangeCount keeps its old value.
    if (QCoreApplication::instance() == nullptr) {
        fInDarkMode = false;
        return;
    }
    QvAppearanceProvider& provider = QvAppearanceProvider::shared();
    // The count is read before the dark test, so a change landing between the two reads still
    // differs from the stored count and is decided again at the next color().
    fSeenChangeCount = provider.changeCount();
    fInDarkMode = provider.matchesDark();
}

QColor LightDarkModeColor::color()
{
    // Comparing counts keeps a paint from querying the appearance unless it changed since the last
    // decision.
    if (QCoreApplication::instance() != nullptr && QvAppearanceProvider::shared().changeCount() != fSeenChangeCount)
        updateColor();
    return fInDarkMode ? fDarkModeColorPtr : fLightModeColorPtr;
}
