// Colouring a window and its content view with the main pane's background.

#include "shell/Squeegee.h"

#include "shell/style/ColorPalette.h"
#include "shell/style/QvAppearance.h"

#include <QWidget>

namespace {

std::optional<QColor> Background()
{
    // The style is read afresh on each call; there is no colour when the palette has none or its
    // colour is empty.
    const std::optional<QvColor> color = ColorPalette::mainPaneBackgroundColor();
    if (!color || !color->nsColor)
        return std::nullopt;
    return color->nsColor;
}

void SetBackground(QWidget* widget, const QColor& color)
{
    // Only the Window role changes, on a copy of the widget's current palette.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

} // namespace

QvError QvSqueegeeSetColor(QWidget* window, QWidget* view, bool hasAppDelegate)
{
    // The checks run in a fixed order; an early return keeps whatever was already applied.
    if (!hasAppDelegate)
        return kQvNoDelegate;
    if (view == nullptr)
        return kQvNoView;
    std::optional<QColor> background = Background();
    if (!background)
        return kQvNoColour;
    SetBackground(view, *background);
    // Without an auto-filled background, the view would not paint its Window colour.
    view->setAutoFillBackground(true);
    view->update();
    // The colour is read again for the window, and this read can fail on its own.
    background = Background();
    if (!background)
        return kQvNoColour;
    SetBackground(window, *background);
    const std::optional<QvNamedAppearance> appearance = QvAppearance::dialogWindowAppearance();
    if (!appearance)
        return kQvNoAppearance;
    // The appearance's palette for the controls, under the background just set.
    for (QWidget* widget : {window, view}) {
        appearance->applyTo(widget);
        // Setting the background again after applyTo keeps the main-pane colour even if the
        // appearance replaced the palette.
        SetBackground(widget, *background);
    }
    return kQvNoError;
}
