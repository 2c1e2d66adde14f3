// The table's keyboard row: its ring, the focus and the keys that move or act on it.

#include "ui/toolkit/QvTableView.h"

#include "ui/toolkit/FocusRing.h"
#include "ui/toolkit/QvMenuPresenter.h"
#include "ui/toolkit/ReturnKey.h"

#include <QKeyEvent>

void QvTableView::setFocusMarkColour(const QColor& colour)
{
    // The cast relies on fFocusRing having been made as a FocusRing; update() repaints it straight
    // away in the new colour.
    static_cast<FocusRing*>(fFocusRing)->setColour(colour);
    fFocusRing->update();
}

void QvTableView::moveKeyboardRow(int row)
{
    // With no rows the keyboard row becomes -1, and placeFocusRing then rings the whole viewport
    // while the table has the focus.
    if (numberOfRows() == 0) {
        fKeyRow = -1;
        placeFocusRing();
        return;
    }
    // A target past either end stops at that end. Up from row 0 asks for -1 and stays on 0;
    // PageDown near the end lands on the last row.
    fKeyRow = std::clamp(row, 0, numberOfRows() - 1);
    const int top = rowTop(fKeyRow);
    const int height = heightOfRow(fKeyRow);
    // The visible point is the row's middle, with a vertical margin of half its height plus one,
    // so the whole row scrolls in. Example: top 48 and height 24 give y 60 with margin 13, which
    // covers 47 to 73.
    ensureVisible(0, top + height / 2, 0, height / 2 + 1);
    placeFocusRing();
}

void QvTableView::placeFocusRing()
{
    // Rows may have gone since the row was chosen. Row 4 with three rows left becomes 2; with no
    // rows it becomes -1.
    if (fKeyRow >= numberOfRows())
        fKeyRow = numberOfRows() - 1;
    if (!hasFocus()) {
        fFocusRing->hide();
        return;
    }
    if (fKeyRow < 0) {
        // An empty list with the focus rings itself: the focus must show somewhere.
        fFocusRing->setGeometry(viewport()->rect());
    } else {
        const QRect row(0, rowTop(fKeyRow), fContent->width(), heightOfRow(fKeyRow));
        // The row's rectangle is in fContent's coordinates and is mapped into the viewport's,
        // where the ring is placed, so the ring follows scrolling.
        fFocusRing->setGeometry(QRect(fContent->mapTo(viewport(), row.topLeft()), row.size()));
    }
    fFocusRing->raise();
    fFocusRing->show();
    fFocusRing->update();
}

void QvTableView::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    // A first focus starts on the selected row when that is a valid index, and on row 0 otherwise.
    if (fKeyRow < 0 && numberOfRows() > 0)
        fKeyRow = fSelectedRowIndex >= 0 && fSelectedRowIndex < numberOfRows() ? fSelectedRowIndex : 0;
    placeFocusRing();
}

void QvTableView::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    placeFocusRing();
}

void QvTableView::keyPressEvent(QKeyEvent* event)
{
    // Dropping the keypad modifier lets keypad arrows count as plain keys. Any other modifier
    // makes the switch see key 0, so nothing moves.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // A page is the number of whole rows the viewport holds, at least 1: a height of 300 with rows
    // of 24 gives 12.
    const int page = std::max(1, viewportHeight() / std::max(1, fRowHeight));
    // -2 marks "no movement key". -1 cannot serve, because it is a real target (Up from row 0).
    int target = -2;
    switch (modifiers == Qt::NoModifier ? event->key() : 0) {
    case Qt::Key_Up:
        target = fKeyRow - 1;
        break;
    case Qt::Key_Down:
        target = fKeyRow + 1;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = numberOfRows() - 1;
        break;
    case Qt::Key_PageUp:
        target = fKeyRow - page;
        break;
    case Qt::Key_PageDown:
        target = fKeyRow + page;
        break;
    default:
        break;
    }
    if (target != -2) {
        moveKeyboardRow(target);
        event->accept();
        return;
    }
    const bool click = QvIsReturnKey(*event) || (modifiers == Qt::NoModifier && event->key() == Qt::Key_Space);
    const bool menu = QvIsContextMenuKey(*event);
    if ((click || menu) && fKeyRow >= 0 && fKeyRow < numberOfRows()) {
        // A press at the row's centre, in fContent's coordinates, makes handleMousePress treat the
        // key as a click on that row: left for Return, Enter or Space, right for the menu key.
        const QPoint centre(fContent->width() / 2, rowTop(fKeyRow) + heightOfRow(fKeyRow) / 2);
        handleMousePress(centre, click ? Qt::LeftButton : Qt::RightButton, Qt::NoModifier);
        event->accept();
        return;
    }
    QScrollArea::keyPressEvent(event);
}
