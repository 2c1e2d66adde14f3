#pragma once
// The job row's busy bar: a progress bar in the busy range (0 to 0) that paints its own moving
// stripe from the clock instead of the style's animation. The style animates every busy bar sixty
// times a second, also the rows scrolled out of view; this one moves only when its list asks
// (a few times a second, for the rows in view), so a list of waiting jobs costs the window little.
// Main thread.

#include <QProgressBar>

class JobBusyBar : public QProgressBar
{
public:
    explicit JobBusyBar(QWidget* parent = nullptr);

    // How often the list moves the stripes of the rows in view.
    static constexpr int kFrameMilliseconds = 125;

protected:
    void paintEvent(QPaintEvent* event) override;
};
