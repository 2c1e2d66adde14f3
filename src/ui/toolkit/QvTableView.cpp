// The table's rows: inserting, finding, taking and placing them, and making the widgets of the rows
// in view for a table that holds its rows by key.

#include "ui/toolkit/QvTableView.h"

#include "ui/toolkit/FocusRing.h"

#include <QMenu>
#include <QScrollBar>

#include <algorithm>
#include <limits>
#include <unordered_set>

QvTableView::QvTableView(QWidget* parent) : QScrollArea(parent), fContent(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable: updateContentSize alone sizes the content, to the viewport's width and the
    // rows' total height.
    setWidgetResizable(false);
    fContent->setObjectName(QStringLiteral("QvTableViewContent"));
    setWidget(fContent);
    // Both filters send presses, and the viewport's resizes, enters and leaves, to eventFilter.
    fContent->installEventFilter(this);
    viewport()->installEventFilter(this);
    updateContentSize();
    followVerticalScroller();
    fFocusRing = new FocusRing(viewport());
}

QvTableView::~QvTableView() = default;

void QvTableView::followVerticalScroller()
{
    // Each call connects the scroll bar installed now; setVerticalScroller calls it again for the
    // bar it puts in place.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (rowSource() != nullptr)
            makeRowsInView();
        placeFocusRing();
    });
}

void QvTableView::setVerticalScroller(QScrollBar* scroller)
{
    // The scroll bar replaced goes with its connections.
    setVerticalScrollBar(scroller);
    followVerticalScroller();
}

void QvTableView::setRowHeight(int height)
{
    // Kept at least 1, so rowAt and visibleRows never divide by zero.
    fRowHeight = std::max(1, height);
    rowsChangedFrom(0);
}

void QvTableView::setRowHeightForKey(const QString& key, int height)
{
    const int wanted = std::max(1, height);
    // The old height, compared below so that an unchanged height does no work.
    const int previous = fHeightForKey.value(key, fRowHeight);
    // A height equal to the table's drops the entry, keeping fHeightForKey down to the rows that
    // differ, since rowTop walks all of it.
    if (wanted == fRowHeight)
        fHeightForKey.remove(key);
    else
        fHeightForKey.insert(key, wanted);
    if (previous == wanted)
        return;
    const int index = indexOfKey(key);
    // A key without a row keeps its height for when a row with that key arrives; nothing is
    // placed.
    if (index < 0)
        return;
    // Placed at once rather than at the posted settlement.
    rowsChangedFrom(index);
    settleRows();
}

int QvTableView::heightOfRow(int index) const
{
    // Out of range falls back to the table's height.
    if (index < 0 || index >= numberOfRows())
        return fRowHeight;
    if (fHeightForKey.isEmpty())
        return fRowHeight;
    return fHeightForKey.value(fRows[static_cast<size_t>(index)].key, fRowHeight);
}

int QvTableView::rowTop(int index) const
{
    // Every row at the table's height, then each row above `index` with its own height adds its
    // difference: at height 40 with row 2 at 60, rowTop(5) is 200 + 20 = 220. Keys with no row
    // (-1) add nothing; the look-ups may settle the indices first.
    int top = index * fRowHeight;
    for (auto entry = fHeightForKey.cbegin(); entry != fHeightForKey.cend(); ++entry) {
        const int at = indexOfKey(entry.key());
        if (at >= 0 && at < index)
            top += entry.value() - fRowHeight;
    }
    return top;
}

QWidget* QvTableView::rowView(int index) const
{
    return index >= 0 && index < numberOfRows() ? fRows[static_cast<size_t>(index)].view : nullptr;
}

QWidget* QvTableView::makeRowView(int index)
{
    QvTableViewRowSource* source = rowSource();
    // With no source, an index out of range or a widget already made, the source is not asked.
    if (source == nullptr || index < 0 || index >= numberOfRows() || rowView(index) != nullptr)
        return rowView(index);
    // The source may insert or remove rows during this call, hence the check below.
    QWidget* view = source->tableViewMakeRow(this, index);
    if (view == nullptr)
        return nullptr;
    // The source changed the rows meanwhile: its widget is for a row that is gone.
    if (index >= numberOfRows() || rowView(index) != nullptr) {
        delete view;
        return rowView(index);
    }
    if (view->parentWidget() != fContent)
        view->setParent(fContent);
    Row& row = fRows[static_cast<size_t>(index)];
    row.view = view;
    // Recorded in fMade so makeRowsInView drops the widget when its row leaves the view.
    fMade.insert(row.key, view);
    // Placed now, since the settlement may already have passed this row.
    placeRow(index);
    view->show();
    return view;
}

void QvTableView::setRowSource(QvTableViewRowSource* source, QObject* lifetime)
{
    fRowSource = source;
    fRowSourceLifetime = lifetime;
}

QvTableViewRowSource* QvTableView::rowSource() const
{
    // Once the lifetime object is destroyed the QPointer is null, and the table acts as one
    // without a source.
    return fRowSourceLifetime.isNull() ? nullptr : fRowSource;
}

QString QvTableView::rowKey(int index) const
{
    return index >= 0 && index < numberOfRows() ? fRows[static_cast<size_t>(index)].key : QString();
}

int QvTableView::indexOfKey(const QString& key) const
{
    // Indices from fIndexStaleFrom on are brought up to date only when a look-up needs them; the
    // members this touches are mutable.
    if (fIndexStaleFrom < numberOfRows())
        settleIndices();
    return fIndexOfKey.value(key, -1);
}

QWidget* QvTableView::rowViewForKey(const QString& key) const
{
    return rowView(indexOfKey(key));
}

bool QvTableView::insertRows(int index, std::vector<QvTableRow> rows)
{
    const bool bySource = rowSource() != nullptr;
    // fIndexOfKey holds every key (new ones under -1 until settled), so held keys are found even
    // while indices are stale.
    for (const QvTableRow& row : rows)
        if ((row.view == nullptr && !bySource) || row.key.isEmpty() || fIndexOfKey.contains(row.key))
            return false;
    // Duplicates within the batch; a single row has none to clash with.
    if (rows.size() > 1) {
        std::unordered_set<QString> incoming;
        incoming.reserve(rows.size());
        for (const QvTableRow& row : rows)
            if (!incoming.insert(row.key).second)
                return false;
    }
    // Reached only after the checks, so an empty vector succeeds with no change.
    if (rows.empty())
        return true;
    const int at = std::clamp(index, 0, numberOfRows());
    std::vector<Row> added;
    added.reserve(rows.size());
    // New rows get their place before they are shown: moving a shown row costs a pass over the
    // rows stacked above it.
    const int width = fContent->width();
    for (QvTableRow& row : rows) {
        if (row.view != nullptr) {
            if (row.view->parentWidget() != fContent)
                row.view->setParent(fContent);
            const int place = at + static_cast<int>(added.size());
            const int height = fHeightForKey.value(row.key, fRowHeight);
            // The new rows' geometry is set here, while hidden; the settlement is marked from
            // after them, so it does not place them again.
            row.view->setGeometry(0, rowTop(std::min(place, numberOfRows())), width, height);
        }
        added.push_back(Row{std::move(row.key), row.view});
    }
    fRows.insert(fRows.begin() + at, added.begin(), added.end());
    for (const Row& row : added) {
        fIndexOfKey.insert(row.key, -1); // the index is set when the rows are settled
        // Widgets handed in with rows of a source's table are tracked like made ones, so they too
        // go when out of view.
        if (bySource && row.view != nullptr)
            fMade.insert(row.key, row.view);
    }
    // The rows after the inserted ones have moved down.
    rowsChangedFrom(at + static_cast<int>(added.size()));
    // Indices are stale from `at` itself: the new keys sit under -1 and the rows after them
    // shifted.
    fIndexStaleFrom = std::min(fIndexStaleFrom, at);
    for (const Row& row : added)
        if (row.view != nullptr)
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
    // The key leaves both hashes, but its own height in fHeightForKey stays.
    fIndexOfKey.remove(fRows[static_cast<size_t>(index)].key);
    fMade.remove(fRows[static_cast<size_t>(index)].key);
    fRows.erase(fRows.begin() + index);
    // The rows after it move up; the caller owns the hidden widget.
    rowsChangedFrom(index);
    if (view != nullptr)
        view->hide();
    return view;
}

bool QvTableView::removeRow(int index)
{
    if (index < 0 || index >= numberOfRows())
        return false;
    // A source's row without a widget gives null, and deleting null does nothing; the row is still
    // removed.
    delete takeRow(index);
    return true;
}

void QvTableView::removeAllRows()
{
    std::vector<Row> rows;
    // Swapped out first, so the table is already empty while the widgets are deleted.
    rows.swap(fRows);
    fIndexOfKey.clear();
    fMade.clear();
    for (const Row& row : rows)
        delete row.view;
    rowsChangedFrom(0);
}

bool QvTableView::setRows(std::vector<QvTableRow> rows)
{
    const bool bySource = rowSource() != nullptr;
    // The old rows' keys need current indices for rowViewForKey below.
    if (fIndexStaleFrom < numberOfRows())
        settleIndices();
    // The new index of every key, built once: a key passed twice or empty, a row without its widget
    // in a table without a source, or a held key passed with another widget refuses the rows and
    // changes nothing.
    QHash<QString, int> indexOfKey;
    indexOfKey.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t at = 0; at < rows.size(); ++at) {
        const QvTableRow& row = rows[at];
        if ((row.view == nullptr && !bySource) || row.key.isEmpty())
            return false;
        const qsizetype before = indexOfKey.size();
        indexOfKey.insert(row.key, static_cast<int>(at));
        // QHash::insert replaces an equal key, so an unchanged size means the key came twice: for
        // 'a', 'b', 'a' the size stays 2 on the third insert.
        if (indexOfKey.size() == before)
            return false;
        // A widget passed for a held key must be the one the key already has.
        if (row.view != nullptr)
            if (QWidget* existing = rowViewForKey(row.key); existing != nullptr && existing != row.view)
                return false;
    }
    // The keyboard row follows its row wherever the row goes (a job list sorted again).
    const QString keyRowKey =
        fKeyRow >= 0 && fKeyRow < numberOfRows() ? fRows[static_cast<size_t>(fKeyRow)].key : QString();
    // Rows passed again keep their widgets (a row passed without one keeps the one it has); the
    // others' widgets go.
    std::vector<QWidget*> kept(rows.size(), nullptr);
    // Each old row's widget is either deleted or parked in `kept` at its key's new index.
    for (const Row& row : fRows) {
        const auto found = indexOfKey.constFind(row.key);
        if (found == indexOfKey.constEnd())
            delete row.view;
        else
            kept[static_cast<size_t>(found.value())] = row.view;
    }
    fRows.clear();
    fMade.clear();
    fRows.reserve(rows.size());
    for (size_t at = 0; at < rows.size(); ++at) {
        QvTableRow& row = rows[at];
        // A passed widget wins; the check above made sure it equals any widget the key had.
        QWidget* view = row.view != nullptr ? row.view : kept[at];
        if (view != nullptr && view->parentWidget() != fContent)
            view->setParent(fContent);
        if (bySource && view != nullptr)
            fMade.insert(row.key, view);
        fRows.push_back(Row{std::move(row.key), view});
    }
    fIndexOfKey = std::move(indexOfKey);
    // When the key is gone, or there was none, fKeyRow keeps its old number.
    if (const auto kept = fIndexOfKey.constFind(keyRowKey); !keyRowKey.isEmpty() && kept != fIndexOfKey.constEnd())
        fKeyRow = kept.value();
    // Every row is placed again at the settlement.
    rowsChangedFrom(0);
    // Every index is known already.
    fIndexStaleFrom = std::numeric_limits<int>::max();
    for (const Row& row : fRows)
        if (row.view != nullptr)
            row.view->show();
    return true;
}

void QvTableView::rowsChangedFrom(int from)
{
    // Showing a child makes Qt look for the widget under the mouse among all the rows, which would
    // make a run of inserts quadratic; until the rows are settled that look-up passes over them.
    fContent->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Taking the minimum merges changes: an insert at 5 then one at 2 settles from 2; a negative
    // start counts as 0.
    fPlaceStaleFrom = std::min(fPlaceStaleFrom, std::max(0, from));
    fIndexStaleFrom = std::min(fIndexStaleFrom, std::max(0, from));
    updateContentSize();
    // Many changes in a row (a drop of many paths, one insert each) are settled once.
    if (!fSettlePosted) {
        fSettlePosted = true;
        // Queued, so the settlement runs after the current event is handled.
        QMetaObject::invokeMethod(
            this, [this] { settleRows(); }, Qt::QueuedConnection);
    }
}

void QvTableView::settleIndices() const
{
    // Rewrites the index of each key from the stale point on; removed keys have already left the
    // hash.
    for (int index = fIndexStaleFrom; index < numberOfRows(); ++index)
        fIndexOfKey.insert(fRows[static_cast<size_t>(index)].key, index);
    fIndexStaleFrom = std::numeric_limits<int>::max();
}

void QvTableView::settleRows()
{
    // Cleared first, so a change made while settling posts a new settlement; a direct call leaves
    // any pending post, which then finds little to do.
    fSettlePosted = false;
    // Indices first: rowTop looks rows up by key.
    settleIndices();
    const int width = fContent->width();
    if (fPlaceStaleFrom < numberOfRows()) {
        // One rowTop for the first stale row, then heights are added up, so the pass is linear in
        // the rows from there on.
        int top = rowTop(fPlaceStaleFrom);
        for (int index = fPlaceStaleFrom; index < numberOfRows(); ++index) {
            const int height = heightOfRow(index);
            if (QWidget* view = fRows[static_cast<size_t>(index)].view)
                view->setGeometry(0, top, width, height);
            top += height;
        }
    }
    fPlaceStaleFrom = std::numeric_limits<int>::max();
    // Mouse look-ups reach the rows again now that they are in place.
    fContent->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    placeFocusRing();
    if (rowSource() != nullptr)
        makeRowsInView();
}

void QvTableView::placeRow(int index)
{
    if (QWidget* view = rowView(index))
        view->setGeometry(0, rowTop(index), fContent->width(), heightOfRow(index));
}

void QvTableView::dropView(QWidget* view)
{
    // Later: the widget may be handling the event that moved it out of view.
    view->hide();
    view->deleteLater();
}

void QvTableView::makeRowsInView()
{
    QvTableViewRowSource* source = rowSource();
    if (source == nullptr)
        return;
    if (fIndexStaleFrom < numberOfRows())
        settleIndices();
    const auto [first, last] = visibleRows();
    // Each made widget whose row is out of view, or whose key has no row, is detached from its row
    // and dropped; erase hands back the next entry.
    for (auto made = fMade.begin(); made != fMade.end();) {
        const int index = fIndexOfKey.value(made.key(), -1);
        if (index >= first && index < last) {
            ++made;
            continue;
        }
        if (index >= 0)
            fRows[static_cast<size_t>(index)].view = nullptr;
        dropView(made.value());
        made = fMade.erase(made);
    }
    // Then each row in view without a widget asks the source for one.
    for (int index = first; index < last && index < numberOfRows(); ++index)
        if (fRows[static_cast<size_t>(index)].view == nullptr)
            makeRowView(index);
}

void QvTableView::layoutRows()
{
    settleRows();
}

void QvTableView::updateContentSize()
{
    // rowTop one past the last row is the rows' total height.
    fContent->resize(viewport()->width(), rowTop(numberOfRows()));
}

void QvTableView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // Width first, so the rows are in place before the widgets in view are chosen.
    followViewportWidth();
    if (rowSource() != nullptr)
        makeRowsInView();
}

int QvTableView::viewportHeight() const
{
    // The height less the frame; no horizontal scroll bar is subtracted, as it is always off.
    return std::max(0, height() - 2 * frameWidth());
}

void QvTableView::followViewportWidth()
{
    // A resize that keeps the width places nothing.
    if (fContent->width() == viewport()->width())
        return;
    rowsChangedFrom(0);
    settleRows();
}

int QvTableView::rowAt(const QPoint& point) const
{
    if (point.y() < 0 || point.x() < 0 || point.x() >= fContent->width())
        return -1;
    // Equal heights take a division: at height 40, y = 95 is row 2. Otherwise heights are summed
    // until the total passes y.
    if (fHeightForKey.isEmpty()) {
        const int row = point.y() / fRowHeight;
        return row < numberOfRows() ? row : -1;
    }
    int top = 0;
    for (int index = 0; index < numberOfRows(); ++index) {
        top += heightOfRow(index);
        if (point.y() < top)
            return index;
    }
    return -1;
}

std::pair<int, int> QvTableView::visibleRows() const
{
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewportHeight();
    if (fHeightForKey.isEmpty()) {
        // At height 40, top 100 and a 300 pixel viewport, first is 2 and last is (400 + 39) / 40 =
        // 10, both clamped to the row count.
        const int first = std::min(numberOfRows(), top / fRowHeight);
        const int last = std::min(numberOfRows(), (bottom + fRowHeight - 1) / fRowHeight);
        return {first, std::max(first, last)};
    }
    // With own heights, first is the first row ending below top and last the first starting at or
    // past bottom; each stays at the count when no row qualifies.
    int first = numberOfRows();
    int last = numberOfRows();
    int rowStart = 0;
    for (int index = 0; index < numberOfRows(); ++index) {
        const int rowEnd = rowStart + heightOfRow(index);
        if (first == numberOfRows() && rowEnd > top)
            first = index;
        if (rowStart >= bottom) {
            last = index;
            break;
        }
        rowStart = rowEnd;
    }
    return {first, std::max(first, last)};
}
