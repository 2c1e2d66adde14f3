#pragma once
// The scroll bar of a form section's table: the common scroller, drawn as it is.

#include "ui/toolkit/QvScroller.h"

class StackScroller : public QvScroller
{
public:
    explicit StackScroller(QWidget* parent = nullptr) : QvScroller(Qt::Vertical, parent) {}
};
