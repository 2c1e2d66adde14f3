#pragma once
// The base of every list of row widgets (forms, job list, preset and archive lists): a scroll area
// holding a column of rows of one height, each row under an identity key (a payload's UUID, a job's
// UUID) through which a reload finds and reuses it. Inserting and finding rows stay linear: keys are
// found through a hash, a row's place is its index times the height, and rows that moved are
// placed once per turn of the event loop however many changes came.
//
// A row may be given a height of its own under its key (the job list's hovered row grows); the
// other rows keep the table's height, and the rows below it move.
//
// A table with a row source holds rows by key alone: a row's widget is made by the source when the
// row comes into view (scrolling, resizing, rows placed) and deleted when it leaves it, so a table
// of 20,000 rows has widgets for the few it shows. Its owner keeps every row's data; a widget is
// only a view of it.
//
// Hover: a row the pointer left while a pop-over or menu held the mouse is sent the Leave it missed
// when the pop-over closes or the pointer crosses the list's edge.
//
// Clicks: a plain click on a row stores its index in fSelectedRowIndex and tells the delegate; a
// click below the last row writes the 2049 line to standard output and tells no one. A right click
// or a Control+click asks menuFor() for a context menu, installs it as the table's menu and shows it
// through the menu presenter when it has items. Main thread.
//
// Keys, for a table that has the focus (a table whose rows take the focus themselves, as the forms'
// path rows do, gives it up): Up, Down, Home, End, Page Up and Page Down move a keyboard row marked
// by a ring (an empty list rings itself); Return, Enter and Space act as a plain click on it, the
// Menu key and Shift+F10 as a right click.
//
// The members live in several files by concern: QvTableView.cpp (the rows and the widgets of the
// rows in view), QvTableViewClicks.cpp (clicks and context menus), QvTableViewKeys.cpp (the
// keyboard row, its ring and the keys).

#include "foundation/QvError.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QString>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

class QMenu;
class QScrollBar;
class QvTableView;

class QvTableViewDelegate
{
public:
    virtual ~QvTableViewDelegate() = default;
    virtual void tableViewDidClickRow(QvTableView* /*table*/, int /*row*/) {}
};

// Makes the widget of a row coming into view, for a table that holds its rows by key.
class QvTableViewRowSource
{
public:
    virtual ~QvTableViewRowSource() = default;
    // The widget of the row at the index (the table places and owns it), or null: the row stays
    // empty until it comes into view again.
    virtual QWidget* tableViewMakeRow(QvTableView* table, int row) = 0;
};

struct QvTableRow
{
    QString key;
    // Null for a row whose widget the table's row source makes when it is in view.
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
    // The height of the row under the key (at least 1), or the table's height again when `height`
    // equals it; placed at once when the height changed. Kept for the key while it has no row.
    void setRowHeightForKey(const QString& key, int height);
    int heightOfRow(int index) const;
    // The top of the row at the index (content coordinates).
    int rowTop(int index) const;

    // The row at the index, or null when there is none (or, with a row source, when it has no
    // widget now).
    QWidget* rowView(int index) const;
    // With a row source: the row's widget, made now when it has none (it goes again when rows are
    // next placed, unless it is in view then). Without one: rowView.
    QWidget* makeRowView(int index);
    QString rowKey(int index) const;
    // The index of the row under the key, or -1.
    int indexOfKey(const QString& key) const;
    QWidget* rowViewForKey(const QString& key) const;

    // Inserts rows before `index` (clamped to 0..count) and shows them; the table takes ownership.
    // A row whose key is already in the table, or empty, or without a widget in a table without a
    // row source, is refused (false, nothing inserted).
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
    // (reused; a row passed without a widget keeps the one it has); rows not passed are deleted.
    bool setRows(std::vector<QvTableRow> rows);

    // The source of the widgets of rows held by key; forgotten when `lifetime` is destroyed.
    void setRowSource(QvTableViewRowSource* source, QObject* lifetime);
    // The rows that have a widget now.
    int madeRowCount() const { return static_cast<int>(fMade.size()); }

    // The row under a point of the rows' area (content coordinates), or -1.
    int rowAt(const QPoint& point) const;
    // The first and one past the last row the viewport shows.
    std::pair<int, int> visibleRows() const;
    // The height of the rows' window: the table's own height (known before it is first laid out).
    int viewportHeight() const;
    // The widget holding the rows (drop and event targets are mapped to it).
    QWidget* contentView() const { return fContent; }
    // Places the rows now, and with a row source makes the widgets of the rows in view and deletes
    // the others' (rows are placed at the next turn of the event loop anyway).
    void layoutRows();

    // Puts `scroller` (the table takes it) in place of the vertical scroll bar; the rows in view
    // follow it as they followed the one it replaces.
    void setVerticalScroller(QScrollBar* scroller);

    // The delegate told of clicks; it is forgotten when `lifetime` is destroyed.
    void setQvTableDelegate(QvTableViewDelegate* delegate, QObject* lifetime);
    QvTableViewDelegate* qvTableDelegate() const;

    // The context menu for a click at a point of the rows' area; none by default. The table owns
    // what it is given.
    virtual QMenu* menuFor(const QPoint& point, int row);
    // The table's menu: the last one menuFor() gave.
    QMenu* menu() const { return fMenu.get(); }

    // Rows (and widgets in them) the pointer is no longer over lose their hover: they are sent the
    // Leave they missed while a pop-over or menu held the mouse. Run when the list's edge is crossed
    // and when a pop-over anchored in a row closes.
    void clearHoverAwayFromPointer();

    // The row of the last plain click (-1 before any, or after a click below the rows).
    int selectedRowIndex() const { return fSelectedRowIndex; }
    void setSelectedRowIndex(int row) { fSelectedRowIndex = row; } // tests set this

    // The row the keys act on (-1 when the table has no rows), and the ring's colour.
    int keyboardRow() const { return fKeyRow; }
    void setFocusMarkColour(const QColor& colour);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Keeps the menu as the table's and shows it at a point of the rows' area when it has items.
    void presentMenu(QMenu* menu, const QPoint& point);
    // A press at a point of the rows' area.
    virtual void handleMousePress(const QPoint& point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // Moves the keyboard row (clamped to the rows) and scrolls it into view.
    void moveKeyboardRow(int row);

    int fSelectedRowIndex = -1;

private:
    struct Row
    {
        QString key;
        QWidget* view;
    };

    // Rows from `from` on have moved: their indices and places are settled once, later (or at the
    // first look-up that needs them), so a run of single inserts stays linear.
    void rowsChangedFrom(int from);
    void settleRows();
    // Brings the indices of the hash up to date (look-ups between settlements).
    void settleIndices() const;
    // A table that holds its rows by key makes the widgets of the rows scrolled into view.
    void followVerticalScroller();
    // Rows are as wide as the viewport.
    void followViewportWidth();
    void updateContentSize();
    QvTableViewRowSource* rowSource() const;
    // With a row source: widgets for the rows in view, none for the others.
    void makeRowsInView();
    void placeRow(int index);
    // Deletes the row's widget (a row source's table).
    void dropView(QWidget* view);
    // The ring follows the keyboard row; it shows while the table has the focus.
    void placeFocusRing();

    QWidget* fContent;
    std::vector<Row> fRows;
    mutable QHash<QString, int> fIndexOfKey; // every key; its index is current below fIndexStaleFrom
    // Rows from these indices on may be out of place, or under a stale index in the hash.
    int fPlaceStaleFrom = std::numeric_limits<int>::max();
    mutable int fIndexStaleFrom = std::numeric_limits<int>::max();
    mutable bool fSettlePosted = false;
    int fRowHeight = 40;
    // Rows of another height than fRowHeight, by key (few: the list of them is walked).
    QHash<QString, int> fHeightForKey;
    QvTableViewDelegate* fDelegate = nullptr;
    QPointer<QObject> fDelegateLifetime;
    QvTableViewRowSource* fRowSource = nullptr;
    QPointer<QObject> fRowSourceLifetime;
    // The widgets of a row source's table, by their row's key.
    QHash<QString, QWidget*> fMade;
    std::unique_ptr<QMenu> fMenu;
    int fKeyRow = -1;
    QWidget* fFocusRing = nullptr;
};
