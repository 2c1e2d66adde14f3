#include "ui/toolkit/QvTableView.h"

#include "ui/toolkit/QvMenuPresenter.h"

#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

QvTableView::QvTableView(QWidget* parent) : QScrollArea(parent), fContent(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    fContent->setObjectName(QStringLiteral("QvTableViewContent"));
    setWidget(fContent);
    fContent->installEventFilter(this);
    viewport()->installEventFilter(this);
    updateContentSize();
}

QvTableView::~QvTableView() = default;

void QvTableView::setRowHeight(int height)
{
    fRowHeight = std::max(1, height);
    placeRows(0);
    updateContentSize();
}

QWidget* QvTableView::rowView(int index) const
{
    return index >= 0 && index < numberOfRows() ? fRows[static_cast<size_t>(index)].view : nullptr;
}

QString QvTableView::rowKey(int index) const
{
    return index >= 0 && index < numberOfRows() ? fRows[static_cast<size_t>(index)].key : QString();
}

int QvTableView::indexOfKey(const QString& key) const
{
    return fIndexOfKey.value(key, -1);
}

QWidget* QvTableView::rowViewForKey(const QString& key) const
{
    return rowView(indexOfKey(key));
}

bool QvTableView::insertRows(int index, std::vector<QvTableRow> rows)
{
    QHash<QString, int> incoming;
    incoming.reserve(static_cast<qsizetype>(rows.size()));
    for (const QvTableRow& row : rows)
        if (row.view == nullptr || row.key.isEmpty() || fIndexOfKey.contains(row.key) || incoming.contains(row.key))
            return false;
        else
            incoming.insert(row.key, 0);
    if (rows.empty())
        return true;
    const int at = std::clamp(index, 0, numberOfRows());
    std::vector<Row> added;
    added.reserve(rows.size());
    for (QvTableRow& row : rows) {
        if (row.view->parentWidget() != fContent)
            row.view->setParent(fContent);
        added.push_back(Row{std::move(row.key), row.view});
    }
    fRows.insert(fRows.begin() + at, added.begin(), added.end());
    reindexFrom(at);
    placeRows(at);
    updateContentSize();
    for (const Row& row : added)
        row.view->show();
    return true;
}

bool QvTableView::insertRow(int index, const QString& key, QWidget* view)
{
    return insertRows(index, {QvTableRow{key, view}});
}

QWidget* QvTableView::takeRow(int index)
{
    if (index < 0 || index >= numberOfRows())
        return nullptr;
    QWidget* view = fRows[static_cast<size_t>(index)].view;
    fIndexOfKey.remove(fRows[static_cast<size_t>(index)].key);
    fRows.erase(fRows.begin() + index);
    reindexFrom(index);
    placeRows(index);
    updateContentSize();
    view->hide();
    return view;
}

bool QvTableView::removeRow(int index)
{
    QWidget* view = takeRow(index);
    delete view;
    return view != nullptr;
}

void QvTableView::removeAllRows()
{
    std::vector<Row> rows;
    rows.swap(fRows);
    fIndexOfKey.clear();
    for (const Row& row : rows)
        delete row.view;
    updateContentSize();
}

bool QvTableView::setRows(std::vector<QvTableRow> rows)
{
    QHash<QString, int> keep;
    keep.reserve(static_cast<qsizetype>(rows.size()));
    for (const QvTableRow& row : rows) {
        if (row.view == nullptr || row.key.isEmpty() || keep.contains(row.key))
            return false;
        // A key the table holds must come back with the same row.
        if (QWidget* existing = rowViewForKey(row.key); existing != nullptr && existing != row.view)
            return false;
        keep.insert(row.key, 0);
    }
    for (const Row& row : fRows)
        if (!keep.contains(row.key))
            delete row.view;
    fRows.clear();
    fIndexOfKey.clear();
    std::vector<QvTableRow> next = std::move(rows);
    fRows.reserve(next.size());
    for (QvTableRow& row : next) {
        if (row.view->parentWidget() != fContent)
            row.view->setParent(fContent);
        fRows.push_back(Row{std::move(row.key), row.view});
    }
    reindexFrom(0);
    placeRows(0);
    updateContentSize();
    for (const Row& row : fRows)
        row.view->show();
    return true;
}

void QvTableView::reindexFrom(int from)
{
    for (int index = std::max(0, from); index < numberOfRows(); ++index)
        fIndexOfKey.insert(fRows[static_cast<size_t>(index)].key, index);
}

void QvTableView::placeRows(int from)
{
    const int width = fContent->width();
    for (int index = std::max(0, from); index < numberOfRows(); ++index)
        fRows[static_cast<size_t>(index)].view->setGeometry(0, index * fRowHeight, width, fRowHeight);
}

void QvTableView::updateContentSize()
{
    fContent->resize(viewport()->width(), numberOfRows() * fRowHeight);
}

void QvTableView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    if (fContent->width() != viewport()->width()) {
        updateContentSize();
        placeRows(0);
    }
}

int QvTableView::rowAt(const QPoint& point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= fContent->width())
        return -1;
    const int row = point.y() / fRowHeight;
    return row < numberOfRows() ? row : -1;
}

std::pair<int, int> QvTableView::visibleRows() const
{
    const int top = verticalScrollBar()->value();
    const int first = std::min(numberOfRows(), top / fRowHeight);
    const int last = std::min(numberOfRows(), (top + viewport()->height() + fRowHeight - 1) / fRowHeight);
    return {first, std::max(first, last)};
}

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

void QvTableView::handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const int row = rowAt(point);
    if (button == Qt::RightButton || (button == Qt::LeftButton && (modifiers & Qt::ControlModifier))) {
        fMenu.reset(menuFor(point, row));
        if (fMenu && !fMenu->actions().isEmpty())
            QvPresentMenu(fMenu.get(), fContent->mapToGlobal(point));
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
