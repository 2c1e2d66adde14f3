// A box with a border, a background colour and a hover colour.

#include "ui/toolkit/QvBox.h"

#include "shell/style/ColorPalette.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// The tracker watches this box and answers with mouseEntered and mouseExited.
QvBox::QvBox(QWidget* parent) : QFrame(parent), Tracker(this) {}

void QvBox::setTransparent(bool transparent)
{
    fIsTransparent = transparent;
    requestRepaint();
}

void QvBox::setEffectiveBackgroundColor(const std::optional<QvColor>& color)
{
    fEffectiveBackgroundColor = color;
    requestRepaint();
}

// The border needs a colour value. On the first missing colour it returns 2074 early, leaving the
// colours set before.
QvError QvBox::setColor()
{
    const std::optional<QvColor> border = ColorPalette::qvBoxBorder();
    if (!border || !border->nsColor)
        return 2074;
    fBorderColor = *border->nsColor;
    const std::optional<QvColor> hover = ColorPalette::qvBoxHoverColor();
    if (!hover)
        return 2074;
    fHoverColor = hover;
    // The effective and active colours both start as the pending colour, so leaving the box later
    // restores it.
    fEffectiveBackgroundColor = ColorPalette::qvBoxPendingColor();
    requestRepaint();
    fActiveBackgroundColor = ColorPalette::qvBoxPendingColor();
    return 0;
}

void QvBox::mouseEntered()
{
    // The paired flags make a repeated enter a no-op. They start as exited, so a leave before any
    // enter does nothing.
    if (fIsEntered)
        return;
    fIsEntered = true;
    fIsExited = false;
    fEffectiveBackgroundColor = fHoverColor;
    requestRepaint();
}

void QvBox::mouseExited()
{
    if (fIsExited)
        return;
    fIsExited = true;
    fIsEntered = false;
    // Leaving restores the active colour, not one given through setEffectiveBackgroundColor.
    fEffectiveBackgroundColor = fActiveBackgroundColor;
    requestRepaint();
}

void QvBox::requestRepaint()
{
    update();
}

void QvBox::paintEvent(QPaintEvent* event)
{
    // A transparent box skips the fill and the border; the frame's own painting still runs.
    if (!fIsTransparent) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the 1-px border on pixel centres, with 5-px corners.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        // Without a background colour value the inside is left unpainted.
        if (fEffectiveBackgroundColor && fEffectiveBackgroundColor->nsColor)
            painter.fillPath(shape, *fEffectiveBackgroundColor->nsColor);
        if (fBorderColor)
            painter.strokePath(shape, QPen(*fBorderColor, 1));
    }
    QFrame::paintEvent(event);
}

void QvBox::mouseMoveEvent(QMouseEvent* event)
{
    // The tracker gets the position on every move and on entering, and is told on leaving.
    trackMouseAt(event->position().toPoint());
    QFrame::mouseMoveEvent(event);
}

void QvBox::enterEvent(QEnterEvent* event)
{
    trackMouseAt(event->position().toPoint());
    QFrame::enterEvent(event);
}

void QvBox::leaveEvent(QEvent* event)
{
    trackMouseLeft();
    QFrame::leaveEvent(event);
}
