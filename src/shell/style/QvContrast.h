#pragma once
// How far two colours stand apart in lightness, as accessibility guides measure it.

#include <QColor>

// The ratio of the two colours' relative luminances, each plus 0.05 (1: the same, 21: black on
// white).
double QvContrastRatio(const QColor& one, const QColor& other);
