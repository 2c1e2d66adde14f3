#pragma once
// Hover tracking for a view: one rectangle (in the view's coordinates) inside which the mouse counts
// as "entered". The view turns its mouse moves and leave events into trackMouseAt / trackMouseLeft;
// the tracker calls mouseEntered or mouseExited only when the state changes.

#include <QPoint>
#include <QRect>

class QWidget;

class Tracker
{
public:
    explicit Tracker(QWidget* view);
    virtual ~Tracker() = default;

    // Replaces the hover rectangle (the view's whole area until the first call); true.
    bool setTrackingArea(const QRect& rect);
    const QRect& trackingArea() const { return fTrackingArea; }

protected:
    virtual void mouseEntered() = 0;
    virtual void mouseExited() = 0;

    // Call from the view's mouse-move and enter events, and from its leave event.
    void trackMouseAt(const QPoint& position);
    void trackMouseLeft();

    QRect fTrackingArea;

private:
    QWidget* fTrackerView;
    bool fHasArea = false;
    bool fInside = false;
};
