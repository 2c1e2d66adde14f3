// The base of the sidebar's rows: colours, hover and selection, and the rounded background.

#include "ui/sidebar/SidebarCell.h"

#include "shell/ShellDeclarations.h"
#include "shell/style/ColorPalette.h"
#include "ui/sidebar/SidebarTexts.h"
#include "ui/toolkit/UiErrors.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

// Returns without painting for a null view, a missing colour or a colour with no nsColor. The clip
// keeps a partial repaint inside the dirty area, while the rounded shape always spans the whole
// widget.
void QvComposerDraw(QWidget* view, const QRect& dirty, const std::optional<QvColor>& colour)
{
    if (view == nullptr || !colour || !colour->nsColor)
        return;
    QPainter painter(view);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(dirty);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*colour->nsColor);
    painter.drawRoundedRect(QRectF(view->rect()), kCornerRadius, kCornerRadius);
}

SidebarCell::SidebarCell(QWidget* parent) : QWidget(parent), Tracker(this)
{
    // Needed so that enter and leave events reach the Tracker.
    setAttribute(Qt::WA_Hover);
}

// The colours are assigned in order, so a missing hover colour leaves the new selected colour set.
// The effective colour changes only when all three exist, so a failure keeps the previous look.
QvError SidebarCell::setColor()
{
    fSelectedColor = ColorPalette::sidebarSelectedButton();
    if (!fSelectedColor)
        return kQvNoColour;
    fHoverColor = ColorPalette::sidebarHover();
    if (!fHoverColor)
        return kQvNoColour;
    fBackgroundColor = ColorPalette::sidebarBackground();
    if (!fBackgroundColor)
        return kQvNoColour;
    fEffectiveBackgroundColor = fBackgroundColor;
    return kQvNoError;
}

void SidebarCell::setSelected(bool selected, bool showHover)
{
    fIsSelected = selected;
    // Selection takes precedence over hover. An unselected row shows hover only when the caller
    // asks for it and fIsEntered is set.
    if (selected)
        fEffectiveBackgroundColor = fSelectedColor;
    else
        fEffectiveBackgroundColor = showHover && fIsEntered ? fHoverColor : fBackgroundColor;
    update();
}

void SidebarCell::paintEvent(QPaintEvent* event)
{
    QvComposerDraw(this, event->rect(), fEffectiveBackgroundColor);
    // The rounded background is painted before QWidget's own painting.
    QWidget::paintEvent(event);
}

void SidebarCell::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Enter, move and leave feed the Tracker the same way as in SidebarButton.
    trackMouseAt(event->position().toPoint());
}

void SidebarCell::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    trackMouseAt(event->position().toPoint());
}

void SidebarCell::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    trackMouseLeft();
}
