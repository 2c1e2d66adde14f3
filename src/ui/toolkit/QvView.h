#pragma once
// A plain view that fills itself with its effective background colour (nothing when none is set).

#include "shell/style/QvColor.h"

#include <QWidget>

#include <optional>

class QvView : public QWidget
{
public:
    explicit QvView(QWidget* parent = nullptr);

    // Sets the effective colour and repaints.
    void setEffectiveBackgroundColor(const std::optional<QvColor>& color);
    // tests read this
    const std::optional<QvColor>& effectiveBackgroundColor() const { return fEffectiveBackgroundColor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QvColor> fEffectiveBackgroundColor;
    std::optional<QvColor> fActiveBackgroundColor;
};

// Fills the rectangle with the colour's view colour when it has one.
void QvFillBackground(QWidget* widget, const QRect& rect, const std::optional<QvColor>& color);
