#pragma once
// A pop-up of choices whose first item is a heading that cannot be chosen, drawn without a drop-down
// arrow, its title in the palette's title colour while enabled and in system grey the moment it is
// disabled. Main thread.

#include "shell/style/QvColor.h"

#include <QComboBox>

#include <optional>

class QvPopUpButton : public QComboBox
{
public:
    explicit QvPopUpButton(QWidget* parent = nullptr);

    // Item 0: the heading (shown, never chosen). Items after it are the choices.
    void setHeading(const QString& heading);
    // Sets the title colour from the enabled state.
    void setColor();
    const std::optional<QvColor>& titleColor() const { return fTitleColor; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QvColor> fTitleColor;
};
