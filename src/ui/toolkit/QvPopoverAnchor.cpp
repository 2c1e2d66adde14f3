// A pop-over that follows its anchor: it moves with the anchor and hides while the anchor is out of
// sight, so a question beside a list's row never stays on screen over what the list scrolled to.

#include "ui/toolkit/QvPopover.h"

#include "ui/toolkit/QvViewController.h" // the content's pointer

#include <QEvent>

#include <algorithm>
#include <utility>

bool QvPopover::anchorInSight() const
{
    if (!fAnchor || !fAnchor->isVisible())
        return false;
    // The middle of the rectangle, carried out through the views around the anchor, each clipping.
    QPoint middle = fAnchorRect.center();
    for (const QWidget* widget = fAnchor.data(); !widget->isWindow(); widget = widget->parentWidget()) {
        if (!widget->rect().contains(middle))
            return false;
        middle += widget->pos();
    }
    return fAnchor->window()->rect().contains(middle);
}

void QvPopover::watchAnchor()
{
    unwatchAnchor();
    // A scrolled list moves the widget that holds its rows: every view up to the window is watched.
    for (QWidget* widget = fAnchor.data(); widget != nullptr; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        fWatched.append(widget);
        if (widget->isWindow())
            break;
    }
}

void QvPopover::unwatchAnchor()
{
    for (const QPointer<QWidget>& widget : std::as_const(fWatched))
        if (widget)
            widget->removeEventFilter(this);
    fWatched.clear();
}

void QvPopover::followAnchor()
{
    if (!fShown || fHiddenForDialog)
        return;
    if (!anchorInSight()) {
        if (fOutOfSight)
            return;
        // The keyboard does not stay in a window that is not on screen.
        giveKeyboardBackNow();
        fOutOfSight = true;
        hide();
        fHadKeyboard = false;
        return;
    }
    place();
    if (fOutOfSight) {
        fOutOfSight = false;
        show();
        raise();
    }
}

bool QvPopover::anchorMoved(QObject* watched, QEvent* event)
{
    if (!fShown || !fFollowsAnchor)
        return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        break;
    default:
        return false;
    }
    return std::any_of(fWatched.cbegin(), fWatched.cend(),
                       [watched](const QPointer<QWidget>& widget) { return widget.data() == watched; });
}
