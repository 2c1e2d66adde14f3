#pragma once
// The job row's warning mark beside "Passed": a job that finished but whose closing steps failed (a
// drive without its reports or lists). Drawn as shapes at the widget's own size and pixel ratio, so
// it stays sharp on any screen; an amber triangle with a dark mark reads on the sidebar's light and
// dark backgrounds alike. Main thread.

#include <QWidget>

class JobWarningMark : public QWidget
{
public:
    explicit JobWarningMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
