#pragma once
// The ring a table draws around its keyboard row.

#include "ui/toolkit/FocusMark.h"

#include <QColor>
#include <QPainter>
#include <QWidget>

// The ring around the keyboard row: above the rows, letting every click through to them.
class FocusRing : public QWidget
{
public:
    explicit FocusRing(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        hide();
    }
    void setColour(const QColor& colour) { fColour = colour; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override
    {
        QPainter painter(this);
        QvPaintFocusMark(painter, QRectF(rect()), 6.0, fColour);
    }

private:
    QColor fColour = QvFocusMarkColour();
};
