// A place for a window beside an area it must not cover.

#include "ui/windows/ClearPlacement.h"

#include <algorithm>
#include <array>

namespace {

// Space kept between the window and the area, and the screen's edge.
constexpr int kGap = 8;

int Slide(int start, int length, int low, int high)
{
    return std::clamp(start, low, std::max(low, high - length + 1));
}

} // namespace

std::optional<QRect> QvPlaceClearOf(const QSize& size, const QRect& keepClear, const QRect& screen)
{
    if (size.isEmpty() || screen.isEmpty())
        return std::nullopt;
    const QRect inside = screen.adjusted(kGap, kGap, -kGap, -kGap);
    const int top = Slide(keepClear.top(), size.height(), inside.top(), inside.bottom());
    const int left = Slide(keepClear.left(), size.width(), inside.left(), inside.right());
    const std::array<QRect, 4> sides = {
        QRect(QPoint(keepClear.right() + 1 + kGap, top), size),
        QRect(QPoint(keepClear.left() - kGap - size.width(), top), size),
        QRect(QPoint(left, keepClear.bottom() + 1 + kGap), size),
        QRect(QPoint(left, keepClear.top() - kGap - size.height()), size),
    };
    for (const QRect& frame : sides)
        if (inside.contains(frame) && !frame.intersects(keepClear))
            return frame;
    return std::nullopt;
}
