// The table's clicks and context menus: the delegate, the mouse presses on the rows and the menu a
// right click asks for.

#include "ui/toolkit/QvTableView.h"

#include "ui/toolkit/QvMenuPresenter.h"

#include <QMenu>
#include <QMouseEvent>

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
    return QScrollArea::eventFilter(watched, event);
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
