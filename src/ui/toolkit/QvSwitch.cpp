// An on/off switch drawn as a track with a knob.

#include "ui/toolkit/QvSwitch.h"

#include "shell/style/QvAppearance.h"
#include "ui/toolkit/FocusMark.h"

#include <QPainter>

QvSwitch::QvSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only: a click toggles the switch without giving it the focus, so the focus mark
    // below shows only when the keyboard reached it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QvSwitch::sizeHint() const
{
    // The track and, two pixels around it, room for the focus mark.
    return {42, 26};
}

void QvSwitch::paintEvent(QPaintEvent* /*event*/)
{
    const std::optional<QvNamedAppearance> appearance = QvAppearance::switchAppearance();
    // Without a switch appearance, the widget's own palette supplies the track colours.
    const QPalette colours = appearance ? appearance->palette() : palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset 3 pixels a side: at the 42 by 26 hint the track is 36 by 20 from (3, 3), so its ends
    // are half circles of radius 10.
    const QRectF track = QRectF(rect()).adjusted(3, 3, -3, -3);
    const double radius = track.height() / 2;
    QColor trackColour = isChecked() ? colours.color(QPalette::Highlight) : colours.color(QPalette::Mid);
    if (!isEnabled())
        trackColour.setAlphaF(0.45f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    // At that size the knob is 16 pixels, 2 inside the track: x is 39 − 2 − 16 = 21 when checked,
    // 5 when not.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    QColor knobColour = Qt::white;
    if (!isEnabled())
        knobColour.setAlphaF(0.7f);
    painter.setBrush(knobColour);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus())
        QvPaintFocusMarkFor(painter, this, rect(), rect().height() / 2.0, trackColour);
}
