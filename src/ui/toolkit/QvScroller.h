#pragma once
// A scroll bar on the palette's scroller colour, its knob drawn in the scroller appearance.

#include <QScrollBar>

class QvScroller : public QScrollBar
{
public:
    explicit QvScroller(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
