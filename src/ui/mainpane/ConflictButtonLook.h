#pragma once
// The look of the conflict page's two buttons: flat, filled, with the corner radius only on the
// outer corners, so that the pair side by side reads as one bar with curved ends.

#include <QColor>
#include <QFont>

class QPushButton;

enum class QvConflictButtonCorners
{
    kMinX, // the two left corners
    kMaxX, // the two right corners
};

void QvApplyConflictButtonLook(QPushButton* button, const QColor& background, const QColor& title, const QFont& font,
                               QvConflictButtonCorners corners);
