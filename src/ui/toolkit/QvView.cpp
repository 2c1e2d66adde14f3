// A plain view filled with its effective background colour.

#include "ui/toolkit/QvView.h"

#include "shell/style/QvFocusRingStyle.h"

#include <QPaintEvent>
#include <QPainter>

void QvFillBackground(QWidget* widget, const QRect& rect, const std::optional<QvColor>& color)
{
    if (!color || !color->nsColor)
        return;
    // Controls on the surface find its colour here (their focus ring stands out of it).
    if (widget->property(kQvSurfaceColourProperty).value<QColor>() != *color->nsColor)
        widget->setProperty(kQvSurfaceColourProperty, *color->nsColor);
    QPainter painter(widget);
    painter.fillRect(rect, *color->nsColor);
}

QvView::QvView(QWidget* parent) : QWidget(parent) {}

void QvView::setEffectiveBackgroundColor(const std::optional<QvColor>& color)
{
    fEffectiveBackgroundColor = color;
    update();
}

void QvView::paintEvent(QPaintEvent* event)
{
    QvFillBackground(this, event->rect(), fEffectiveBackgroundColor);
    QWidget::paintEvent(event);
}
