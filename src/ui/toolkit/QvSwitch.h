#pragma once
// An on/off switch: a checkable button drawn as a track with a knob, in the switch appearance.

#include <QAbstractButton>

class QvSwitch : public QAbstractButton
{
public:
    explicit QvSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
