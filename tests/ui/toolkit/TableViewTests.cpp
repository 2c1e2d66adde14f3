// Rows under identity keys, clicks, context menus, rows held by key with widgets only in view.

#include "support/qt/RecordingMenuPresenter.h"
#include "ui/toolkit/QvPopover.h"
#include "ui/toolkit/QvTableView.h"
#include "ui/toolkit/QvViewController.h"
#include "ui/toolkit/Tracker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

using mavrel::test::RecordingMenuPresenter;

namespace {

// Records every row index the table passes to tableViewDidClickRow, in call order. Tests compare
// the whole vector, so an extra or missing click shows as well as a wrong row.
struct ClickRecorder : QvTableViewDelegate
{
    // Row indexes in the order the clicks were reported. It stays empty when no click reached the
    // delegate.
    std::vector<int> rows;
    void tableViewDidClickRow(QvTableView* /*table*/, int row) override { rows.push_back(row); }
};

// A table whose context menu lists the clicked row, or is empty for row -1.
class MenuTable : public QvTableView
{
public:
    // Returns a new menu on each call: one action naming the row for row >= 0, none for -1. The
    // titles tell which row asked, and a click below the rows gives an empty menu.
    QMenu* menuFor(const QPoint& /*point*/, int row) override
    {
        // The menu is made without a parent; the tests read it back through the table's menu().
        auto* menu = new QMenu;
        if (row >= 0)
            menu->addAction(QStringLiteral("Remove row %1").arg(row));
        return menu;
    }
};

// A parentless label handed to the table. As the reload test checks, the table deletes rows it
// drops.
QLabel* Row(const QString& text)
{
    return new QLabel(text);
}

// Collects rowKey for every index from 0 to numberOfRows() - 1, in order, as std::string so a
// failed comparison prints readable keys.
std::vector<std::string> Keys(const QvTableView& table)
{
    std::vector<std::string> keys;
    for (int index = 0; index < table.numberOfRows(); ++index)
        keys.push_back(table.rowKey(index).toStdString());
    return keys;
}

// Each test gets a shown 300x200 table, so row widgets get real geometry and synthetic presses
// land on them.
class TableView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        table.resize(300, 200);
        table.show();
    }
    // Clicks the middle of a row, or below the rows for -1.
    void click(int row, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        // Content y for the press. A row's middle is row * h + h / 2, so with a row height of 20,
        // row 1 gives 30. For -1 it is 10 pixels under the last row, so two rows of 20 give 50.
        const int y =
            row >= 0 ? row * table.rowHeight() + table.rowHeight() / 2 : table.numberOfRows() * table.rowHeight() + 10;
        // x = 20 falls inside every row, whose width follows the viewport.
        const QPoint inContent(20, y);
        // When rowView returns a widget, the press goes to it at the point translated from content
        // coordinates. Otherwise, as the tests expect for -1, it goes to the viewport, and mapping
        // through the content view takes any scroll offset into account.
        if (QWidget* rowView = table.rowView(row))
            QTest::mousePress(rowView, button, modifiers, rowView->mapFrom(table.contentView(), inContent));
        else
            QTest::mousePress(table.viewport(), button, modifiers,
                              table.contentView()->mapTo(table.viewport(), inContent));
    }

    // Members are destroyed in reverse order: lifetime first, then recorder, then the table. Per
    // ADestroyedDelegateIsNotCalled, the table stops calling a delegate once its lifetime object
    // is gone, so it never reaches a destroyed recorder.
    MenuTable table;
    ClickRecorder recorder;
    QObject lifetime;
};

// Inserting "b" at 1 between "a" and "c" must shift "c" to index 2, both in the key order and,
// after layoutRows, in its top of 2 * rowHeight.
TEST_F(TableView, RowsAreFoundByKeyAndKeptAcrossInsertsRemovalsAndReloads)
{
    ASSERT_TRUE(table.insertRows(0, {{"a", Row("a")}, {"c", Row("c")}}));
    QPointer<QWidget> rowA = table.rowViewForKey("a");
    ASSERT_TRUE(table.insertRow(1, "b", Row("b")));
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(table.indexOfKey("c"), 2);
    table.layoutRows();
    EXPECT_EQ(table.rowView(2)->geometry().top(), 2 * table.rowHeight()) << "rows after the insert moved down";

    // Each rejected call adds nothing: the batch with "d" twice leaves no "d" behind, so the count
    // stays 3.
    EXPECT_FALSE(table.insertRow(0, "b", Row("again"))) << "a key the table holds";
    EXPECT_FALSE(table.insertRows(3, {{"d", Row("d")}, {"d", Row("d2")}})) << "a key twice in one batch";
    EXPECT_FALSE(table.insertRow(0, "", Row("no key")));
    EXPECT_EQ(table.numberOfRows(), 3);

    // Removing "a" reindexes the rest: "c" moves from 2 to 1.
    ASSERT_TRUE(table.removeRow(0));
    EXPECT_EQ(table.indexOfKey("a"), -1);
    EXPECT_EQ(table.indexOfKey("c"), 1);
    // Placement after a removal is deferred, so the loop must turn before "c" sits at one row
    // height.
    QCoreApplication::processEvents();
    EXPECT_EQ(table.rowView(1)->geometry().top(), table.rowHeight()) << "placed at the next turn of the loop";
    // With two rows left, 2 is past the end and -1 is before the start; both fail.
    EXPECT_FALSE(table.removeRow(2));
    EXPECT_FALSE(table.removeRow(-1));

    // A reload passes "c" again with its row, drops "b" and brings "a" back as a new row.
    QPointer<QWidget> rowB = table.rowViewForKey("b");
    // A plain pointer, because this row must survive the reload and be passed back as the same
    // widget.
    QWidget* rowC = table.rowViewForKey("c");
    // A reload keeps a held key only when it comes with the widget the table already holds for it.
    // "b" is not passed, so its widget is deleted. "a" was removed earlier, so it comes back with
    // a new widget.
    ASSERT_TRUE(table.setRows({{"c", rowC}, {"a", Row("a2")}}));
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(table.rowViewForKey("c"), rowC);
    EXPECT_TRUE(rowA.isNull()) << "removed earlier";
    EXPECT_TRUE(rowB.isNull()) << "a row not passed again is deleted";
    // Passing the held key "c" with a different widget is rejected.
    EXPECT_FALSE(table.setRows({{"c", Row("other c")}})) << "a held key must come back with its own row";
}

// 1000 rows go in as one batch at index 0. Then 999 down to 0 are each inserted at the top,
// shifting every later row, so key "1000" ends at index 1000.
TEST_F(TableView, ManyRowsPlaceAtTheirIndex)
{
    // Half as one batch, half one at a time at the top (each insert moves every row after it).
    std::vector<QvTableRow> rows;
    for (int index = 1000; index < 2000; ++index)
        rows.push_back({QString::number(index), Row(QString::number(index))});
    ASSERT_TRUE(table.insertRows(0, std::move(rows)));
    for (int index = 999; index >= 0; --index)
        ASSERT_TRUE(table.insertRow(0, QString::number(index), Row(QString::number(index))));
    EXPECT_EQ(table.indexOfKey("0"), 0);
    EXPECT_EQ(table.indexOfKey("1000"), 1000);
    // Appends go after the 2000 rows, so "x499" lands at 2000 + 499 = 2499.
    for (int index = 0; index < 500; ++index)
        ASSERT_TRUE(table.appendRow(QStringLiteral("x%1").arg(index), Row("x")));
    EXPECT_EQ(table.numberOfRows(), 2500);
    EXPECT_EQ(table.indexOfKey("1999"), 1999);
    EXPECT_EQ(table.indexOfKey("x499"), 2499);
    // Lets the deferred placement run before tops are checked at both ends of each run.
    QCoreApplication::processEvents();
    for (int index : {0, 999, 1000, 1999, 2499})
        EXPECT_EQ(table.rowView(index)->geometry().top(), index * table.rowHeight()) << index;
    // The content view spans every row, whether or not it is in view.
    EXPECT_EQ(table.contentView()->height(), 2500 * table.rowHeight());
    // rowAt maps a content point to its row: y = 1234 * h + 3 lies 3 pixels into row 1234.
    EXPECT_EQ(table.rowAt(QPoint(5, 1234 * table.rowHeight() + 3)), 1234);
    // The viewport is at most 200 high, so at most 200 / h rows fit, plus one partly shown row at
    // the bottom.
    const auto [first, last] = table.visibleRows();
    EXPECT_EQ(first, 0);
    EXPECT_GE(last, 1);
    EXPECT_LE(last, 200 / table.rowHeight() + 1);
}

// A plain click reports the row to the delegate and selects it.
TEST_F(TableView, PlainClicksReachTheDelegateAndAClickBelowTheRowsOnlyPrints)
{
    table.setQvTableDelegate(&recorder, &lifetime);
    ASSERT_TRUE(table.insertRows(0, {{"a", Row("a")}, {"b", Row("b")}}));
    click(1);
    EXPECT_EQ(recorder.rows, std::vector<int>{1});
    EXPECT_EQ(table.selectedRowIndex(), 1);

    // A click below the rows only prints this exact line to stdout. It makes no delegate call and
    // clears the selection to -1.
    testing::internal::CaptureStdout();
    click(-1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Error catching row for menu event, error: 2049\n");
    EXPECT_EQ(recorder.rows, std::vector<int>{1}) << "no delegate call below the rows";
    EXPECT_EQ(table.selectedRowIndex(), -1);
}

// Destroying the owner passed as the delegate's lifetime stops delegate calls, while the click
// still selects row 0.
TEST_F(TableView, ADestroyedDelegateIsNotCalled)
{
    auto owner = std::make_unique<QObject>();
    table.setQvTableDelegate(&recorder, owner.get());
    ASSERT_TRUE(table.appendRow("a", Row("a")));
    owner.reset();
    click(0);
    EXPECT_TRUE(recorder.rows.empty());
    EXPECT_EQ(table.selectedRowIndex(), 0);
}

// Each menu the table shows is recorded. A right click and a Control left click both ask menuFor
// for the clicked row.
TEST_F(TableView, ContextMenusComeFromMenuForAndAnEmptyOneIsNotShown)
{
    RecordingMenuPresenter menus;
    table.setQvTableDelegate(&recorder, &lifetime);
    ASSERT_TRUE(table.insertRows(0, {{"a", Row("a")}, {"b", Row("b")}}));
    click(1, Qt::RightButton);
    ASSERT_EQ(menus.shown().size(), 1u);
    EXPECT_EQ(menus.lastTitles(), QStringList{"Remove row 1"});
    EXPECT_EQ(table.menu(), menus.lastMenu()) << "the shown menu is the table's menu";
    click(0, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(menus.shown().size(), 2u);
    EXPECT_EQ(menus.lastTitles(), QStringList{"Remove row 0"});

    // Below the rows, menuFor gets -1 and returns an empty menu. The table keeps that menu as its
    // menu() but does not show it.
    click(-1, Qt::RightButton);
    EXPECT_EQ(menus.shown().size(), 2u) << "an empty menu is installed but not shown";
    ASSERT_NE(table.menu(), nullptr);
    EXPECT_TRUE(table.menu()->actions().isEmpty());
    EXPECT_TRUE(recorder.rows.empty()) << "menu clicks are no row clicks";
}

// A list that has the focus is worked by keys: the arrows and their kin move a ringed row, Return
// and Space click it, the Menu key and Shift+F10 ask for its menu.
TEST_F(TableView, KeysMoveARingedRowThatReturnClicksAndTheMenuKeyAsksForItsMenu)
{
    // 30 rows overflow the 200-high view, so End, PageUp and PageDown must scroll to keep the
    // ringed row in view.
    RecordingMenuPresenter menus;
    table.setQvTableDelegate(&recorder, &lifetime);
    std::vector<QvTableRow> rows;
    for (int index = 0; index < 30; ++index)
        rows.push_back({QString::number(index), Row(QString::number(index))});
    ASSERT_TRUE(table.insertRows(0, std::move(rows)));
    table.layoutRows();
    // Key events only reach the table once its window is active and it holds the focus; processing
    // events lets the focus change arrive.
    QApplication::setActiveWindow(&table);
    table.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(table.hasFocus());
    EXPECT_EQ(table.keyboardRow(), 0);

    // The ring sits on the keyboard row and the row is in view.
    auto ring = [this] {
        // The ring is taken to be a visible direct child of the viewport other than the content
        // view. Returns null when there is none.
        for (QWidget* child : table.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child != table.contentView() && child->isVisible())
                return child;
        return static_cast<QWidget*>(nullptr);
    };
    auto rowInView = [this](int row) {
        // The shown part of the content is the viewport's size placed at the scroll bar's value. A
        // one-pixel-wide strip of the row must lie fully inside it.
        const QRect shown(QPoint(0, table.verticalScrollBar()->value()), table.viewport()->size());
        return shown.contains(QRect(0, table.rowTop(row), 1, table.heightOfRow(row)));
    };
    struct Step
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int row;
    };
    // Rows per page. PageUp from 29 lands on 29 - page, and PageDown from 0 lands on page.
    const int page = table.viewportHeight() / table.rowHeight();
    // Up at row 0 and Down at row 29 stay put: movement is clamped at both ends.
    for (const Step& step : {Step{Qt::Key_Down, {}, 1},
                             {Qt::Key_Up, {}, 0},
                             {Qt::Key_Up, {}, 0},
                             {Qt::Key_End, {}, 29},
                             {Qt::Key_Down, {}, 29},
                             {Qt::Key_PageUp, {}, 29 - page},
                             {Qt::Key_Home, {}, 0},
                             {Qt::Key_PageDown, {}, page}}) {
        SCOPED_TRACE(QKeySequence(step.key).toString().toStdString());
        QTest::keyClick(&table, step.key, step.modifiers);
        EXPECT_EQ(table.keyboardRow(), step.row);
        EXPECT_TRUE(rowInView(step.row));
        ASSERT_NE(ring(), nullptr);
        // The ring covers the keyboard row across the full content width, mapped into viewport
        // coordinates.
        EXPECT_EQ(ring()->geometry(),
                  QRect(table.contentView()->mapTo(table.viewport(), QPoint(0, table.rowTop(step.row))),
                        QSize(table.contentView()->width(), table.heightOfRow(step.row))));
    }
    EXPECT_TRUE(recorder.rows.empty()) << "moving clicks nothing";

    // End then Return clicks row 29; Up then Space clicks 28. The selection follows the last
    // click.
    QTest::keyClick(&table, Qt::Key_End);
    QTest::keyClick(&table, Qt::Key_Return);
    QTest::keyClick(&table, Qt::Key_Up);
    QTest::keyClick(&table, Qt::Key_Space);
    EXPECT_EQ(recorder.rows, (std::vector<int>{29, 28}));
    EXPECT_EQ(table.selectedRowIndex(), 28);
    // The keypad's Enter is Return; with Shift or Ctrl held it is another key, which clicks nothing.
    QTest::keyClick(&table, Qt::Key_Up);
    // Keypad Enter clicks row 27. Shift+Return and Control with keypad Enter click nothing, so 27
    // is the only addition.
    QTest::keyClick(&table, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&table, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(&table, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(recorder.rows, (std::vector<int>{29, 28, 27}));
    // Down moves the ring to 28, so the Menu key asks for row 28's menu. Up then moves to 27, and
    // Shift+F10 asks for 27, making two menus in all.
    QTest::keyClick(&table, Qt::Key_Down);

    QTest::keyClick(&table, Qt::Key_Menu);
    QTest::keyClick(&table, Qt::Key_Up);
    QTest::keyClick(&table, Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(menus.shown().size(), 2u);
    EXPECT_EQ(menus.lastTitles(), QStringList{"Remove row 27"});

    // The ring goes with the focus.
    table.clearFocus();
    QApplication::processEvents();
    EXPECT_EQ(ring(), nullptr);
}

} // namespace

namespace {

// A single row in a 100-high view needs no scroll bar, so it takes the full width. Ten more rows
// overflow, and the scroll bar that appears narrows both the viewport and every row to match it.
TEST(TableViewWidth, RowsFollowTheViewportWhenTheScrollBarAppears)
{
    QvTableView table;
    table.resize(300, 100);
    table.show();
    table.appendRow("a", new QLabel("a"));
    QCoreApplication::processEvents();
    const int wide = table.rowView(0)->width();
    for (int index = 0; index < 10; ++index)
        table.appendRow(QStringLiteral("r%1").arg(index), new QLabel("r"));
    QCoreApplication::processEvents();
    EXPECT_EQ(table.rowView(0)->width(), table.viewport()->width());
    EXPECT_LT(table.rowView(0)->width(), wide) << "the scroll bar takes its width from the rows";
}

} // namespace

namespace {

// Makes a label of the row's key for each row coming into view.
struct LabelSource : QvTableViewRowSource
{
    // Makes a label showing the row's key each time the table asks for a widget.
    QWidget* tableViewMakeRow(QvTableView* table, int row) override
    {
        ++made;
        return new QLabel(table->rowKey(row));
    }
    int made = 0;
};

// Returns an empty string for a null or non-label widget, so checks on rows without widgets don't
// dereference null.
QString LabelText(QWidget* view)
{
    auto* label = dynamic_cast<QLabel*>(view);
    return label != nullptr ? label->text() : QString();
}

// 10000 keys with no widgets: the source makes widgets only for rows in view. With rows 40 high
// and a view at most 200 high, rows 0 to 4 are made and row 5 is not.
TEST(TableViewRowSource, RowsHeldByKeyHaveWidgetsOnlyWhileInView)
{
    QvTableView table;
    LabelSource source;
    QObject lifetime;
    table.setRowSource(&source, &lifetime);
    table.setRowHeight(40);
    table.resize(300, 200);
    table.show();
    std::vector<QvTableRow> rows;
    for (int index = 0; index < 10000; ++index)
        rows.push_back({QString::number(index), nullptr});
    ASSERT_TRUE(table.setRows(std::move(rows)));
    table.layoutRows();
    EXPECT_EQ(table.madeRowCount(), 5);
    EXPECT_EQ(LabelText(table.rowView(4)), "4");
    EXPECT_EQ(table.rowView(5), nullptr);
    EXPECT_EQ(table.contentView()->height(), 10000 * 40);

    // Scrolled far down: the rows there are made in their places, the ones above are gone.
    table.verticalScrollBar()->setValue(5000 * 40);
    EXPECT_EQ(table.rowView(0), nullptr);
    ASSERT_NE(table.rowView(5000), nullptr);
    EXPECT_EQ(LabelText(table.rowView(5000)), "5000");
    EXPECT_EQ(table.rowView(5000)->geometry().top(), 5000 * 40);
    EXPECT_EQ(table.madeRowCount(), 5);
    // 5002 * 40 + 3 = 200083 lies 3 pixels into row 5002.
    EXPECT_EQ(table.rowAt(QPoint(5, 5002 * 40 + 3)), 5002);

    // A row made on request out of view lasts until the rows are next placed; a kept key keeps its
    // widget across a reload, a row passed with none of its own.
    EXPECT_EQ(LabelText(table.makeRowView(9000)), "9000");
    QWidget* shown = table.rowView(5001);
    std::vector<QvTableRow> again;
    for (int index = 0; index < 10000; ++index)
        again.push_back({QString::number(index), nullptr});
    ASSERT_TRUE(table.setRows(std::move(again)));
    table.layoutRows();
    EXPECT_EQ(table.rowView(9000), nullptr);
    EXPECT_EQ(table.rowView(5001), shown);
    EXPECT_TRUE(table.removeRow(0)) << "a row without a widget is removed as any other";
    EXPECT_EQ(table.numberOfRows(), 9999);

    // Without a source every row needs its widget.
    QvTableView plain;
    EXPECT_FALSE(plain.setRows({{"a", nullptr}}));
    EXPECT_FALSE(plain.insertRow(0, "a", nullptr));
}

} // namespace

namespace {

// A row that shows whether the pointer is over it, as the lists' boxes do.
class HoverRow : public QWidget, public Tracker
{
public:
    // The Tracker, given this widget, turns the enter and leave events fed to it into mouseEntered
    // and mouseExited, which set the hover flag.
    HoverRow() : Tracker(this) {}
    bool hovered = false;

protected:
    void mouseEntered() override { hovered = true; }
    void mouseExited() override { hovered = false; }
    void enterEvent(QEnterEvent* event) override { trackMouseAt(event->position().toPoint()); }
    void leaveEvent(QEvent* /*event*/) override { trackMouseLeft(); }
};

// Withholds the row's crossings, as a window system does while a pop-over holds the mouse.
struct LeaveWithheld : QObject
{
    // Returning true swallows Leave, Enter and MouseMove, so the row sees no crossings while this
    // filter is installed.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        return event->type() == QEvent::Leave || event->type() == QEvent::Enter || event->type() == QEvent::MouseMove;
    }
};

// A row's pop-over holds the mouse while the pointer leaves the row for it: the row never hears the
// Leave, and its hover is cleared when the pop-over closes.
TEST(TableViewHover, ARowLeftWhileItsPopoverHeldTheMouseLosesItsHoverWhenItCloses)
{
    QvTableView table;
    table.resize(300, 200);
    auto* row = new HoverRow;
    table.appendRow("a", row);
    table.appendRow("b", new HoverRow);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.layoutRows();
    // Moves the real cursor onto row "a" and waits until the row hears it enter.
    QCursor::setPos(row->mapToGlobal(row->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->hovered; })) << "the pointer over the row hovers it";

    QvPopover popover(&table, QvPopover::Behavior::kTransient);
    auto* content = new QvViewController;
    content->setFixedSize(120, 60);
    popover.setContentViewController(content);
    {
        // While the filter is installed, the pop-over opens and the cursor moves onto it, so the
        // row's Leave is dropped. The filter comes off before it is destroyed at the end of the
        // block.
        LeaveWithheld withheld;
        row->installEventFilter(&withheld);
        popover.showRelativeTo(row->rect(), row, 2);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&popover));
        QCursor::setPos(popover.geometry().center());
        QCoreApplication::processEvents();
        row->removeEventFilter(&withheld);
    }
    // The withheld Leave must not have reached the row, or the check after closing would prove
    // nothing.
    ASSERT_TRUE(row->hovered) << "the withheld Leave reached the row";

    // Closing the pop-over must clear the hover even though the row never heard a Leave.
    popover.closePopover();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !row->hovered; })) << "the row keeps its hover";
}

} // namespace
