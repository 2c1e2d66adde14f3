// The job row's busy bar, painting its own moving stripe from the clock.

#include "ui/sidebar/JobBusyBar.h"

#include "shell/ShellDeclarations.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

namespace {

// One pass of the stripe across the bar.
constexpr qint64 kPassMilliseconds = 1600;

} // namespace

JobBusyBar::JobBusyBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
}

void JobBusyBar::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(track.height() / 2.0, kCornerRadius);
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    // A stripe a third of the bar wide, running from left to right and coming back in.
    const double travel = track.width() * 4.0 / 3.0;
    const double phase =
        static_cast<double>(QDateTime::currentMSecsSinceEpoch() % kPassMilliseconds) / kPassMilliseconds;
    const QRectF stripe(track.left() - track.width() / 3.0 + phase * travel, track.top(), track.width() / 3.0,
                        track.height());
    painter.setClipPath(shape);
    painter.fillRect(stripe, palette().color(QPalette::Highlight));
}
