#pragma once
// The mark of the control that has the keyboard focus, for the controls the program draws itself:
// a ring in the accent colour, the same in both appearances (it shows on the light and the dark
// panels alike).

#include <QColor>
#include <QRectF>

class QPainter;

QColor QvFocusMarkColour();

// A 2-px ring just inside the rectangle, its corners rounded by the radius.
// On a coloured surface (the sidebar) the ring takes a colour that stands out of it.
void QvPaintFocusMark(QPainter& painter, const QRectF& rect, double radius, const QColor& colour = QvFocusMarkColour());
