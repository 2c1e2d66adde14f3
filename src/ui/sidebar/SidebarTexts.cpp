// Small helpers of the sidebar's rows and pop-overs: labels, text colours, backgrounds and page titles.

#include "ui/sidebar/SidebarTexts.h"

#include "shell/style/FontStyle.h"
#include "ui/toolkit/UiErrors.h"

#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <algorithm>

void QvSetLabelText(QLabel* label, const QString& text)
{
    // A null label, or a label that already shows the text, is left alone.
    if (label != nullptr && label->text() != text)
        label->setText(text);
}

void QvSetTextColour(QWidget* widget, const QColor& colour)
{
    if (widget == nullptr)
        return;
    QPalette palette = widget->palette();
    // The early return checks only WindowText and Text, so ButtonText alone differing does not
    // cause an update.
    if (palette.color(QPalette::WindowText) == colour && palette.color(QPalette::Text) == colour)
        return;
    // All three roles get the colour in one palette, which is set once.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

void QvPaintBackground(QWidget* widget, const QColor& colour, std::initializer_list<QPalette::ColorRole> roles)
{
    if (widget == nullptr)
        return;
    // Auto-fill is switched on even when the palette already holds the colour, so the background
    // is filled either way.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    // An empty roles list counts as matching, so nothing is set.
    if (std::all_of(roles.begin(), roles.end(),
                    [&](QPalette::ColorRole role) { return palette.color(role) == colour; }))
        return;
    for (QPalette::ColorRole role : roles)
        palette.setColor(role, colour);
    widget->setPalette(palette);
}

QvError QvStylePageTitle(QLabel* title, const std::optional<QvColor>& colour)
{
    // The colour is checked first, so a missing colour returns 2074 before any font is looked up.
    if (!colour || !colour->nsColor)
        return kQvNoColour;
    QvSetTextColour(title, *colour->nsColor);
    QvError error = kQvNoError;
    // Only whether the optional holds a font decides the result; the error filled in by the lookup
    // is not read.
    const std::optional<QFont> font = FontStyle::named(QStringLiteral("HelveticaNeue-Bold"), 23, &error);
    if (!font)
        return kQvFormNoFont;
    // The font is set only when it differs, which avoids a needless relayout.
    if (title->font() != *font)
        title->setFont(*font);
    return kQvNoError;
}
