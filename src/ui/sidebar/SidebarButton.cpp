// The sidebar's self-painting checkable buttons.

#include "ui/sidebar/SidebarButton.h"

#include "shell/AppDelegate.h"
#include "shell/ShellDeclarations.h"
#include "shell/style/ColorPalette.h"
#include "ui/sidebar/SidebarCell.h"
#include "ui/toolkit/FocusMark.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

// Checkable so that select and unselect can set the on state through setChecked. WA_Hover makes
// the widget receive the enter and leave events that feed the Tracker.
SidebarButton::SidebarButton(QWidget* parent) : QPushButton(parent), Tracker(this)
{
    fAppDelegate = AppDelegate::sharedOnMainThread();
    setCheckable(true);
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void SidebarButton::showColour(const std::optional<QvColor>& colour)
{
    fShownColor = colour;
    update();
}

void SidebarButton::select()
{
    const std::optional<QvColor> selected = ColorPalette::sidebarSelectedButton();
    // Without a selected colour in the palette, both the checked state and the shown colour stay
    // as they were.
    if (!selected)
        return;
    setChecked(true);
    showColour(selected);
}

void SidebarButton::unselect()
{
    setChecked(false);
    // An empty fBackgroundColor makes QvComposerDraw return without filling, so only the icon and
    // text are painted.
    showColour(fBackgroundColor);
}

void SidebarButton::mouseEntered()
{
    // A repeated enter while already entered returns at once, so the colour is not set again.
    if (fIsEntered)
        return;
    fIsEntered = true;
    const std::optional<QvColor> hover = ColorPalette::sidebarHover();
    if (!hover)
        return;
    // fIsExited is cleared only once a hover colour exists. A checked button keeps its selected
    // colour under the mouse.
    fIsExited = !fIsEntered;
    if (!isChecked())
        showColour(hover);
}

void SidebarButton::mouseExited()
{
    if (fIsExited)
        return;
    fIsExited = true;
    fIsEntered = !fIsExited;
    // Only an off button goes back to its rest colour; an on button keeps the selected colour
    // after the mouse leaves.
    if (!isChecked())
        showColour(fBackgroundColor);
}

void SidebarButton::paintEvent(QPaintEvent* event)
{
    // The background is filled by QvComposerDraw's own painter, which is finished before this
    // painter starts, so the icon and text land on top of it.
    QvComposerDraw(this, event->rect(), fShownColor);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::white);
    painter.setFont(font());
    // Icon and text keep 6 pixels from each side edge.
    QRect area = rect().adjusted(6, 0, -6, 0);
    const QIcon shownIcon = icon();
    const QString shownText = text();
    if (!shownIcon.isNull()) {
        const QSize size = iconSize();
        // An icon alone is centred; with text it sits at the left edge. For example, a width of
        // 100 gives an area from 6 to 93 and a centre x of 49, so a 16-wide icon starts at 41. The
        // +1 moves it one pixel down.
        const int left = shownText.isEmpty() ? area.center().x() - size.width() / 2 : area.left();
        const QRect place(left, area.center().y() - size.height() / 2 + 1, size.width(), size.height());
        shownIcon.paint(&painter, place);
        // The text starts on the pixel right after the icon, with no gap.
        area.setLeft(place.right() + 1);
    }
    if (!shownText.isEmpty())
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shownText);
    // The keyboard's mark: white, as the accent ring would not show on the blue sidebar.
    if (hasFocus())
        QvPaintFocusMark(painter, QRectF(rect()), 6.0, Qt::white);
}

void SidebarButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // Enter and move both pass the position to the Tracker, and leave tells it the mouse is gone.
    trackMouseAt(event->position().toPoint());
}

void SidebarButton::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    trackMouseAt(event->position().toPoint());
}

void SidebarButton::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    trackMouseLeft();
}
