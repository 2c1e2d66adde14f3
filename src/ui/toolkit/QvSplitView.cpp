// A split view whose dividers show no resize cursor.

#include "ui/toolkit/QvSplitView.h"

QvSplitView::QvSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {}

QSplitterHandle* QvSplitView::createHandle()
{
    QSplitterHandle* handle = QSplitter::createHandle();
    handle->setCursor(Qt::ArrowCursor);
    return handle;
}
