// A header band in the program's blue.

#include "shell/framework/ZEL_WindowHeaderView.h"

#include <QPaintEvent>
#include <QPainter>

ZEL_WindowHeaderView::ZEL_WindowHeaderView(QWidget* parent)
    : QWidget(parent), fViewBackgroundColorPtr(LightDarkModeColor::colorWithSRGBRed(0, 93.0 / 255, 168.0 / 255, 1))
{
    // Auto-fill is off because paintEvent fills the area itself.
    setAutoFillBackground(false);
}

ZEL_WindowHeaderView::~ZEL_WindowHeaderView() = default;

QColor ZEL_WindowHeaderView::currentColor() const
{
    // Read from the colour object at each call, not cached here.
    return fViewBackgroundColorPtr->color();
}

void ZEL_WindowHeaderView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRect(rect());
    // Only the damaged area is filled; the clip keeps painting inside the widget.
    painter.fillRect(event->rect(), fViewBackgroundColorPtr->color());
}
