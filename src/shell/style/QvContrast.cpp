// Contrast of two colours in lightness.

#include "shell/style/QvContrast.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(int channel)
{
    // Turns an 8-bit channel into linear light. 0 gives 0 and 255 gives 1.
    const double value = channel / 255.0;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

} // namespace

double QvContrastRatio(const QColor& one, const QColor& other)
{
    // The added 0.05 keeps black from dividing by zero. White on black gives 1.05 / 0.05 = 21.
    const double a = Luminance(one) + 0.05;
    const double b = Luminance(other) + 0.05;
    // Putting the larger value on top makes the ratio at least 1 whatever the order of the
    // arguments.
    return std::max(a, b) / std::min(a, b);
}
