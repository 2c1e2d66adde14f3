// The keyboard focus mark of the controls the program draws itself.

#include "ui/toolkit/FocusMark.h"

#include <QPainter>
#include <QPen>

QColor QvFocusMarkColour()
{
    return {10, 132, 255};
}

void QvPaintFocusMark(QPainter& painter, const QRectF& rect, double radius, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}
