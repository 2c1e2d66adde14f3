#pragma once
// What the log and licences windows share: a bold title over one read-only, selectable text in the
// main pane's colours. Each returns the first failing code (2098 title not localised, 2078 font
// missing, 2074 title colour missing, or Squeegee's), having set what came before.

#include "foundation/QvError.h"

class QLabel;
class QPlainTextEdit;
class QWidget;

// The title label (and the window's title) shows the localisation of the key.
[[nodiscard]] QvError QvStyleTextWindowTitle(QWidget* window, QLabel* title, const char* key);
// The window and its view in the main pane's background, the title in the log window's title
// colour, the text in the log content's appearance.
[[nodiscard]] QvError QvStyleTextWindowColours(QWidget* window, QWidget* view, QLabel* title, QPlainTextEdit* content,
                                               bool hasAppDelegate);
// The text: "Helvetica" at 13 points, read-only, selectable.
[[nodiscard]] QvError QvSetupTextWindowContent(QPlainTextEdit* content);
