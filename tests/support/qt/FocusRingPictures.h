#pragma once
// The keyboard focus mark measured on pictures of a control taken without and with the focus: the
// pixels that changed are the mark; its colour is the one most of them took, and it is measured
// against the pixels around it that did not change, as a person sees the mark against its
// surroundings.

#include <QColor>
#include <QImage>
#include <QPoint>

#include <vector>

namespace mavrel::test {

struct FocusMarkMeasure
{
    // Pixels that changed with the focus, and where they lie.
    int changed = 0;
    std::vector<QPoint> pixels;
    QColor colour;
    // The contrast of the mark's colour against its surroundings that nine in ten of the
    // neighbouring pixels reach (0 without a mark).
    double contrast = 0;
};

// `within`: only these pixels may be the mark (null: any).
FocusMarkMeasure MeasureFocusMark(const QImage& without, const QImage& with,
                                  const std::vector<QPoint>* within = nullptr);

} // namespace mavrel::test
