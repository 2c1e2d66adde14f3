// A scroll bar on the palette's scroller colour.

#include "ui/toolkit/QvScroller.h"

#include "shell/style/ColorPalette.h"
#include "shell/style/QvAppearance.h"

#include <QPaintEvent>
#include <QPainter>

QvScroller::QvScroller(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

void QvScroller::paintEvent(QPaintEvent* event)
{
    if (const std::optional<QvColor> background = ColorPalette::scroller(); background && background->nsColor) {
        QPainter painter(this);
        painter.fillRect(event->rect(), *background->nsColor);
    }
    if (const std::optional<QvNamedAppearance> appearance = QvAppearance::scroller()) {
        const QPalette wanted = appearance->palette();
        // Setting an equal palette would still post a change; only a new appearance sets it.
        if (palette().color(QPalette::Window) != wanted.color(QPalette::Window))
            setPalette(wanted);
    }
    QScrollBar::paintEvent(event);
}
