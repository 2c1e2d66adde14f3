// The job row's warning mark, drawn as shapes.

#include "ui/sidebar/JobWarningMark.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

// Paints the warning mark as shapes on a 16 by 16 grid. The painter is shifted to centre the
// largest square that fits, then scaled so one grid unit is side/16 pixels. For example, a 20 by
// 32 widget draws in a 20-pixel square moved 6 pixels down. The amber triangle has a brown
// outline; the bar and dot are drawn dark with no pen.
JobWarningMark::JobWarningMark(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void JobWarningMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // On a grid of 16 by 16, scaled to the widget.
    const qreal side = std::min(width(), height());
    painter.translate((width() - side) / 2.0, (height() - side) / 2.0);
    painter.scale(side / 16.0, side / 16.0);
    QPainterPath triangle;
    triangle.moveTo(8, 1);
    triangle.lineTo(15.2, 14.6);
    triangle.lineTo(0.8, 14.6);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(150, 100, 0), 0.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(246, 190, 40));
    painter.drawPath(triangle);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 30, 30));
    painter.drawRoundedRect(QRectF(7.1, 5, 1.8, 5.4), 0.8, 0.8);
    painter.drawEllipse(QPointF(8, 12.4), 1.05, 1.05);
}
