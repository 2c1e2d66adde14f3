#pragma once
// A split view whose dividers show no resize cursor.

#include <QSplitter>

class QvSplitView : public QSplitter
{
public:
    explicit QvSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    QSplitterHandle* createHandle() override;
};
