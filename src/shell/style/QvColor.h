#pragma once
// A colour as the painting code takes it: the same colour twice, once for layers (`cgColor`) and once
// for views and texts (`nsColor`). Colours travel as an optional QvColor; a missing one is the
// caller's 2074.

#include <QColor>

#include <optional>

struct QvColor
{
    std::optional<QColor> cgColor;
    std::optional<QColor> nsColor;

    static QvColor make(const QColor& color) { return QvColor{color, color}; }
};
