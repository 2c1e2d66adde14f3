#pragma once
// The mark of the control that has the keyboard focus, for the controls the program draws itself:
// a ring in the accent colour, the same in both appearances (it shows on the light and the dark
// panels alike).

#include "shell/style/QvContrast.h"

#include <QColor>
#include <QRectF>

class QPainter;
class QWidget;

QColor QvFocusMarkColour();

// A 2-px ring just inside the rectangle, its corners rounded by the radius.
// On a coloured surface (the sidebar) the ring takes a colour that stands out of it.
void QvPaintFocusMark(QPainter& painter, const QRectF& rect, double radius, const QColor& colour = QvFocusMarkColour());
// The ring of a control the program draws itself, in the colour that stands 3:1 out of the surface
// the widget sits on and of the widget's `face` along the ring (the surface when invalid).
void QvPaintFocusMarkFor(QPainter& painter, const QWidget* widget, const QRectF& rect, double radius,
                         const QColor& face = QColor());

// The ring of a control filled edge to edge with `fill` (a blue default button, a selected segment):
// the accent ring along its edge, which stands out of the page around it, and, where the accent
// would melt into the fill, a second ring just inside it in white or black, whichever stands out of
// the fill. The left and the right pair of corners are rounded by their own radius (0: square), as
// the fill's are.
void QvPaintFocusMarkOnFill(QPainter& painter, const QRectF& rect, double leftRadius, double rightRadius,
                            const QColor& fill);
