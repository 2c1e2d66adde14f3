#pragma once
// What the naming-conflict page needs of the job row that asked: the job ID it shows (the page's
// title) and the widget the pop-over points at. The job list's cell implements it; tests use a
// stand-in. The anchor widget tells the page whether the row still exists, so an implementation
// lives at least as long as the widget it returns (the cell widget itself, normally).

#include <QString>

class QvPopover;
class QWidget;

class QvConflictJobCell
{
public:
    virtual ~QvConflictJobCell() = default;

    // The text of the row's job ID field.
    virtual QString conflictJobIDText() const = 0;
    // The widget the pop-over is shown next to (its right-hand edge).
    virtual QWidget* conflictAnchorWidget() = 0;
    // Shows the question's pop-over (or moves it) where its content belongs: the conflict page
    // beside the row, next to the anchor's right-hand edge; the warnings view where the row keeps
    // room for it, so that it never covers the page beside the list.
    virtual void showConflictPopover(QvPopover* popover) = 0;
};
