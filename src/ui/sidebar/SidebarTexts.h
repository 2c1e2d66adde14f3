#pragma once
// Small helpers the sidebar's rows and pop-overs share: plain-text labels, text and background
// colours.

#include "foundation/QvError.h"
#include "shell/style/QvColor.h"
#include "ui/toolkit/UiErrors.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <initializer_list>
#include <optional>

class QLabel;
class QWidget;

// Sets the label's text when it differs (a label set to the same text still relayouts).
void QvSetLabelText(QLabel* label, const QString& text);

// The colour of the widget's texts (window text, text and button text).
void QvSetTextColour(QWidget* widget, const QColor& colour);

// Fills the widget's background with `colour` in the palette's `roles`; a palette that holds it
// already is left alone, so the widget is not repainted.
void QvPaintBackground(QWidget* widget, const QColor& colour,
                       std::initializer_list<QPalette::ColorRole> roles = {QPalette::Window});

// A pop-over page's title in its colour and the pages' title font: 2074 without the colour, 2078
// without the font.
[[nodiscard]] QvError QvStylePageTitle(QLabel* title, const std::optional<QvColor>& colour);
