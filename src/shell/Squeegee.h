#pragma once
// Window controllers that colour their window themselves: the view behind the contents and the
// window take the main pane's background colour, and the window takes the dialog appearance (a
// light or dark palette). Codes: 2075 without the application delegate, 2000 without the view, 2074
// when the style has no background colour, 2092 when it names no appearance; colouring stops at
// the first, and the window shows as far as it got.

#include "foundation/QvError.h"
#include "shell/ShellErrors.h"

class QWidget;

class Squeegee
{
public:
    virtual ~Squeegee() = default;
    [[nodiscard]] virtual QvError setColor() = 0;
};

// The body every adopter shares.
[[nodiscard]] QvError QvSqueegeeSetColor(QWidget* window, QWidget* view, bool hasAppDelegate);
