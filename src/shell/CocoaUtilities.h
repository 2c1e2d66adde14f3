#pragma once
// Sizing and text helpers of the dialogs and small windows.

#include <QString>

class QLabel;
class QWidget;

// Sizes the control to its size hint and moves it horizontally, for laying controls out in a row.
// A button keeps its old width unless the hint is wider than the old width less a pad (12 points
// when it is at least 32 high, 4 otherwise), and then takes hint + pad. Left-anchored: the control
// moves right by `offset` and the result is its growth + offset. Otherwise it keeps its right edge
// shifted by `offset`: the result is offset - growth and the control moves by it. A null control
// gives `offset`. Controls inside layouts take the width as their minimum width.
double SizeToFit(QWidget* control, bool anchorLeft, double offset);

// Fits a wrapping label's height to its text at its width less 10 points on each side; returns the
// growth (never negative) by which the caller grows its window or moves other views.
double AdjustFrameOfTextView(QLabel* field);

// The text between the locale's quotation marks; an empty text is returned as it is.
QString StringWithQuotes(const QString& text);
