// The table's clicks, context menus and hover: the delegate, the mouse presses on the rows, the menu a
// right click asks for, and the Leave a row missed.

#include "ui/toolkit/QvTableView.h"

#include "ui/toolkit/QvMenuPresenter.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cstdio>

void QvTableView::setQvTableDelegate(QvTableViewDelegate* delegate, QObject* lifetime)
{
    fDelegate = delegate;
    fDelegateLifetime = lifetime;
}

QvTableViewDelegate* QvTableView::qvTableDelegate() const
{
    return fDelegateLifetime.isNull() ? nullptr : fDelegate;
}

QMenu* QvTableView::menuFor(const QPoint& /*point*/, int /*row*/)
{
    return nullptr;
}

bool QvTableView::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport narrows when the scroll bar appears, without the table being resized.
    if (watched == viewport() && event->type() == QEvent::Resize)
        followViewportWidth();
    if (event->type() == QEvent::MouseButtonPress && (watched == fContent || watched == viewport())) {
        auto* press = static_cast<QMouseEvent*>(event);
        QPoint point = press->position().toPoint();
        if (watched == viewport())
            point = fContent->mapFrom(viewport(), point);
        handleMousePress(point, press->button(), press->modifiers());
        return true;
    }
    // The pointer crossing the list's edge: a row left while a pop-over or menu held the mouse may
    // still show its hover.
    if (watched == viewport() && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        clearHoverAwayFromPointer();
    return QScrollArea::eventFilter(watched, event);
}

void QvTableView::clearHoverAwayFromPointer()
{
    const QPoint pointer = QCursor::pos();
    const auto [first, last] = visibleRows();
    for (int index = first; index < last; ++index) {
        QWidget* row = rowView(index);
        if (row == nullptr)
            continue;
        // Innermost first, as the window system reports a Leave.
        QList<QWidget*> hovered = row->findChildren<QWidget*>();
        std::reverse(hovered.begin(), hovered.end());
        hovered.append(row);
        for (QWidget* widget : hovered) {
            // Widgets that follow the pointer (Qt may have marked them left without telling them).
            const bool followsPointer = widget->hasMouseTracking() || widget->testAttribute(Qt::WA_Hover) ||
                                        widget->testAttribute(Qt::WA_UnderMouse);
            if (!followsPointer || QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()).contains(pointer))
                continue;
            widget->setAttribute(Qt::WA_UnderMouse, false);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(widget, &leave);
        }
    }
}

void QvTableView::presentMenu(QMenu* menu, const QPoint& point)
{
    fMenu.reset(menu);
    if (fMenu && !fMenu->actions().isEmpty())
        QvPresentMenu(fMenu.get(), fContent->mapToGlobal(point));
}

void QvTableView::handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const int row = rowAt(point);
    if (button == Qt::RightButton || (button == Qt::LeftButton && (modifiers & Qt::ControlModifier))) {
        presentMenu(menuFor(point, row), point);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    fSelectedRowIndex = row;
    if (row < 0) {
        std::printf("Error catching row for menu event, error: %d\n", 2049);
        std::fflush(stdout);
        return;
    }
    if (QvTableViewDelegate* delegate = qvTableDelegate())
        delegate->tableViewDidClickRow(this, row);
}
