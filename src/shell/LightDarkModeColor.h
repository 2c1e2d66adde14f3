#pragma once
// A colour pair that follows the light or dark appearance. It decides which colour applies when it
// is made and again at the first `color` after an appearance change (the provider's change count
// moved), so a view picks the right colour at its next paint.

#include <QColor>

#include <cstdint>
#include <memory>

class LightDarkModeColor
{
public:
    // Both colours in sRGB; none when either is not a valid colour.
    static std::unique_ptr<LightDarkModeColor> colorwithSRGBLightModeRed(double lightRed, double lightGreen,
                                                                         double lightBlue, double lightAlpha,
                                                                         double darkRed, double darkGreen,
                                                                         double darkBlue, double darkAlpha);
    // Light (r, g, b, a); dark the same channels times 1.1, each kept within [0, 1].
    static std::unique_ptr<LightDarkModeColor> colorWithSRGBRed(double red, double green, double blue, double alpha);
    static std::unique_ptr<LightDarkModeColor> colorWithColor(const QColor& color);
    static std::unique_ptr<LightDarkModeColor> colorWithLightModeColor(const QColor& light, const QColor& dark);
    static std::unique_ptr<LightDarkModeColor> colorWithLightModeWhite(double lightWhite, double lightAlpha,
                                                                       double darkWhite, double darkAlpha);

    // The colour for the current appearance.
    QColor color();
    // Decides again now.
    void updateColor();

    bool inDarkMode() const { return fInDarkMode; }
    const QColor& lightModeColor() const { return fLightModeColorPtr; }
    const QColor& darkModeColor() const { return fDarkModeColorPtr; }

private:
    LightDarkModeColor(const QColor& light, const QColor& dark);

    bool fInDarkMode = false;
    uint64_t fSeenChangeCount = 0; // the provider's count when last decided
    QColor fLightModeColorPtr;
    QColor fDarkModeColorPtr;
};
