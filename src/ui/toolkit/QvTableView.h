#pragma once
// The base of every list of row widgets (forms, job list, preset and archive lists): a scroll area
// holding a column of rows of one height, each row under an identity key (a payload's UUID, a job's
// UUID) through which a reload finds and reuses it. Placing, inserting and finding rows stay linear
// in the rows touched: keys are found through a hash, a row's place is its index times the height.
//
// Clicks: a plain click on a row stores its index in fSelectedRowIndex and tells the delegate; a
// click below the last row writes the 2049 line to standard output and tells no one. A right click
// or a Control+click asks menuFor() for a context menu, installs it as the table's menu and shows it
// through the menu presenter when it has items. Main thread.

#include "foundation/QvError.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QvTableView;

class QvTableViewDelegate
{
public:
    virtual ~QvTableViewDelegate() = default;
    virtual void tableViewDidClickRow(QvTableView* /*table*/, int /*row*/) {}
};

struct QvTableRow
{
    QString key;
    QWidget* view = nullptr;
};

class QvTableView : public QScrollArea
{
public:
    explicit QvTableView(QWidget* parent = nullptr);
    ~QvTableView() override;

    int numberOfRows() const { return static_cast<int>(fRows.size()); }
    int rowHeight() const { return fRowHeight; }
    // Every row's height (at least 1); the rows are placed again.
    void setRowHeight(int height);

    // The row at the index, or null when there is none.
    QWidget* rowView(int index) const;
    QString rowKey(int index) const;
    // The index of the row under the key, or -1.
    int indexOfKey(const QString& key) const;
    QWidget* rowViewForKey(const QString& key) const;

    // Inserts rows before `index` (clamped to 0..count) and shows them; the table takes ownership.
    // A row whose key is already in the table, or empty, is refused (false, nothing inserted).
    bool insertRows(int index, std::vector<QvTableRow> rows);
    bool insertRow(int index, const QString& key, QWidget* view);
    bool appendRow(const QString& key, QWidget* view) { return insertRow(numberOfRows(), key, view); }
    // Removes the row and hands it back (hidden, still a child of the table until re-parented or
    // deleted); null when the index is out of range.
    QWidget* takeRow(int index);
    // Removes and deletes the row; false when the index is out of range.
    bool removeRow(int index);
    void removeAllRows();
    // Makes the rows exactly these, in this order: rows of the table that are passed again stay
    // (reused); rows not passed are deleted.
    bool setRows(std::vector<QvTableRow> rows);

    // The row under a point of the rows' area (content coordinates), or -1.
    int rowAt(const QPoint& point) const;
    // The first and one past the last row the viewport shows.
    std::pair<int, int> visibleRows() const;
    // The widget holding the rows (drop and event targets are mapped to it).
    QWidget* contentView() const { return fContent; }

    // The delegate told of clicks; it is forgotten when `lifetime` is destroyed.
    void setQvTableDelegate(QvTableViewDelegate* delegate, QObject* lifetime);
    QvTableViewDelegate* qvTableDelegate() const;

    // The context menu for a click at a point of the rows' area; none by default. The table owns
    // what it is given.
    virtual QMenu* menuFor(const QPoint& point, int row);
    // The table's menu: the last one menuFor() gave.
    QMenu* menu() const { return fMenu.get(); }

    // The row of the last plain click (-1 before any, or after a click below the rows).
    int fSelectedRowIndex = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // A press at a point of the rows' area.
    virtual void handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

private:
    struct Row
    {
        QString key;
        QWidget* view;
    };

    void placeRows(int from);
    void updateContentSize();
    void reindexFrom(int from);

    QWidget* fContent;
    std::vector<Row> fRows;
    QHash<QString, int> fIndexOfKey;
    int fRowHeight = 40;
    QvTableViewDelegate* fDelegate = nullptr;
    QPointer<QObject> fDelegateLifetime;
    std::unique_ptr<QMenu> fMenu;
};
