// The hue filters that recolour progress bars.

#include "shell/style/QvFilter.h"

#include <cmath>
#include <numbers>

namespace {

std::vector<QvImageFilter> HueAdjust(int angle)
{
    // A single hue turn by a whole number of radians.
    return {QvImageFilter{QStringLiteral("CIHueAdjust"), angle}};
}

} // namespace

QColor QvImageFilter::apply(const QColor& color) const
{
    if (name != QLatin1String("CIHueAdjust") || !color.isValid())
        return color;
    const QColor hsl = color.toHsl();
    // A grey has no hue, so it comes back unchanged.
    if (hsl.hslHue() < 0) // grey: no hue to turn
        return color;
    // Radians to degrees. An angle of 4 becomes about 229.18 degrees.
    const double degrees = static_cast<double>(inputAngle) * 180.0 / std::numbers::pi;
    double hue = std::fmod(hsl.hslHueF() * 360.0 + degrees, 360.0);
    // fmod keeps the sign of a negative angle, so the result is wrapped back into 0–360.
    if (hue < 0)
        hue += 360.0;
    // Saturation, lightness and alpha are carried over. Only the hue changes.
    return QColor::fromHslF(static_cast<float>(hue / 360.0), hsl.hslSaturationF(), hsl.lightnessF(), hsl.alphaF())
        .toRgb();
}

std::optional<std::vector<QvImageFilter>> QvFilter::copyProgress()
{
    return HueAdjust(0);
}

std::optional<std::vector<QvImageFilter>> QvFilter::verifyProgress()
{
    return HueAdjust(4);
}

std::optional<std::vector<QvImageFilter>> QvFilter::reportProgress()
{
    return HueAdjust(4);
}

QColor QvApplyFilters(const std::optional<std::vector<QvImageFilter>>& filters, const QColor& color)
{
    QColor result = color;
    // None, or an empty list, returns the colour unchanged. Otherwise each filter works on the
    // result of the one before it.
    if (filters)
        for (const QvImageFilter& filter : *filters)
            result = filter.apply(result);
    return result;
}
