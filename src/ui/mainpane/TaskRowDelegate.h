#pragma once
// Paints one row of the task page from its model roles only: the background (the hover colour while
// the pointer is over the row), the kind-of-file icon, the source file's name, and either the copy
// or verify bar or the result label. Rows are 50 high. The row's tool tip is the full source path;
// over a failed task's result label it is the task's error in words instead. Main thread.

#include <QStyledItemDelegate>

class TaskRowDelegate : public QStyledItemDelegate
{
public:
    static constexpr int kRowHeight = 50;

    explicit TaskRowDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The part of a row (its rectangle) that holds the bars or the result label.
    static QRect statusRect(const QRect& row);
};
