// Hover tracking of one rectangle of a view.

#include "ui/toolkit/Tracker.h"

#include <QWidget>

Tracker::Tracker(QWidget* view) : fTrackerView(view)
{
    // Mouse tracking brings moves with no button held, which hover needs.
    if (view != nullptr)
        view->setMouseTracking(true);
}

bool Tracker::setTrackingArea(const QRect& rect)
{
    fTrackingArea = rect;
    fHasArea = true;
    return true;
}

void Tracker::trackMouseAt(const QPoint& position)
{
    // Until setTrackingArea is called, the view's current rectangle is used, so the area follows
    // resizes.
    const QRect area = fHasArea || fTrackerView == nullptr ? fTrackingArea : fTrackerView->rect();
    const bool inside = area.contains(position);
    // Moves that stay on one side call nothing.
    if (inside == fInside)
        return;
    fInside = inside;
    if (inside)
        mouseEntered();
    else
        mouseExited();
}

void Tracker::trackMouseLeft()
{
    // A leave while outside reports nothing.
    if (!fInside)
        return;
    fInside = false;
    mouseExited();
}
