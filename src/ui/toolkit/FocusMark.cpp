// The keyboard focus mark of the controls the program draws itself.

#include "ui/toolkit/FocusMark.h"

#include "shell/style/QvFocusRingStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

namespace {

// The pen width of every ring. Each path is inset by half of it, so the stroke lies wholly inside
// the rectangle it marks.
constexpr double kRingWidth = 2.0;
// Below this the accent alone does not stand out of a fill (the least contrast asked of the parts
// of a control a user has to see).
constexpr double kLeastContrast = 3.0;

// The rectangle with its left and right pairs of corners rounded by their own radius.
QPainterPath Outline(const QRectF& rect, double leftRadius, double rightRadius)
{
    // Each radius is capped at half the shorter side, so the two arcs on one side never overlap. A
    // negative radius (callers subtract their inset) clamps to 0, a square corner. Example: a
    // 20×10 rectangle with radius 8 gets arcs of radius 5.
    const double most = std::min(rect.width(), rect.height()) / 2;
    const double left = std::clamp(leftRadius, 0.0, most);
    const double right = std::clamp(rightRadius, 0.0, most);
    QPainterPath path;
    // The path runs clockwise on screen: the top edge, then the top-right arc from 90° to 0°, the
    // right edge, the bottom-right arc to -90°, the bottom edge, the bottom-left arc from 270° to
    // 180°, the left edge, and the top-left arc back to 90°.
    path.moveTo(rect.left() + left, rect.top());
    path.lineTo(rect.right() - right, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * right, rect.top(), 2 * right, 2 * right), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - right);
    path.arcTo(QRectF(rect.right() - 2 * right, rect.bottom() - 2 * right, 2 * right, 2 * right), 0, -90);
    path.lineTo(rect.left() + left, rect.bottom());
    path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * left, 2 * left, 2 * left), 270, -90);
    path.lineTo(rect.left(), rect.top() + left);
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * left, 2 * left), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

QColor QvFocusMarkColour()
{
    return {10, 132, 255};
}

// The pen straddles the path, so the 1-px inset puts the 2-px stroke just inside `rect`. save and
// restore leave the caller's painter as it was.
void QvPaintFocusMark(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, kRingWidth));
    painter.setBrush(Qt::NoBrush);
    // The radius is used as given, not reduced by the 1-px inset as the on-fill ring reduces its
    // radii.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

void QvPaintFocusMarkOnFill(QPainter& painter, const QRectF& rect, double leftRadius, double rightRadius,
                            const QColor& fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    const double half = kRingWidth / 2;
    painter.setPen(QPen(QvFocusMarkColour(), kRingWidth));
    // The path sits half a pen inside `rect` and its radii shrink by the same half, so the
    // stroke's outer edge follows the fill's own corners. Example: a 100-px-wide rectangle with
    // radius 6 gives a path from 1 to 99 with radius 5.
    painter.drawPath(Outline(rect.adjusted(half, half, -half, -half), leftRadius - half, rightRadius - half));
    // The second ring is drawn only where the accent stands less than 3:1 out of the fill.
    if (QvContrastRatio(QvFocusMarkColour(), fill) < kLeastContrast) {
        // White or black, whichever contrasts more with the fill; a tie picks white.
        const QColor inner =
            QvContrastRatio(Qt::white, fill) >= QvContrastRatio(Qt::black, fill) ? Qt::white : Qt::black;
        // The inset is 3 px. The inner stroke then covers 2 to 4 px from the edge, directly
        // against the outer stroke's 0 to 2 px, leaving no gap between them.
        const double inset = kRingWidth + half;
        painter.setPen(QPen(inner, kRingWidth));
        painter.drawPath(Outline(rect.adjusted(inset, inset, -inset, -inset), leftRadius - inset, rightRadius - inset));
    }
    painter.restore();
}

void QvPaintFocusMarkFor(QPainter& painter, const QWidget* widget, const QRectF& rect, double radius,
                         const QColor& face)
{
    // An invalid face is replaced by the surface, so the colour is then worked out against the
    // surface alone.
    const QColor surface = QvSurfaceColourBehind(widget);
    QvPaintFocusMark(painter, rect, radius, QvFocusRingColour(surface, face.isValid() ? face : surface));
}
