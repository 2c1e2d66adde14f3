// The frameless text field of the forms, with the focus mark.

#include "ui/toolkit/QvTextField.h"

#include "ui/toolkit/FocusMark.h"

#include <QPainter>

QvTextField::QvTextField(QWidget* parent) : QLineEdit(parent)
{
    // The text keeps clear of the ring.
    setTextMargins(4, 0, 4, 0);
}

void QvTextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QvPaintFocusMarkFor(painter, this, QRectF(rect()), 4, palette().color(QPalette::Base));
    }
}
