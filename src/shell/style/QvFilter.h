#pragma once
// The filters that recolour progress bars: one hue turn ("CIHueAdjust") by a whole number of
// radians. A bar paints its chunk in the colour its filters give (an approximation of turning the
// drawn bar's hue).

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

struct QvImageFilter
{
    QString name;   // "CIHueAdjust"
    int inputAngle; // radians

    // The colour with its hue turned by inputAngle (alpha and lightness kept).
    QColor apply(const QColor& color) const;
    bool operator==(const QvImageFilter& other) const = default;
};

class QvFilter
{
public:
    static std::optional<std::vector<QvImageFilter>> copyProgress();   // angle 0
    static std::optional<std::vector<QvImageFilter>> verifyProgress(); // angle 4
    static std::optional<std::vector<QvImageFilter>> reportProgress(); // angle 4
};

// The colour after every filter in order; the colour itself when there are none.
QColor QvApplyFilters(const std::optional<std::vector<QvImageFilter>>& filters, const QColor& color);
