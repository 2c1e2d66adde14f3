// Sizing and text helpers of the dialogs and small windows.

#include "shell/CocoaUtilities.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <cmath>

double SizeToFit(QWidget* control, bool anchorLeft, double offset)
{
    if (control == nullptr)
        return offset;
    const QRect old = control->geometry();
    const QSize fitted = control->sizeHint();
    int width = fitted.width();
    if (qobject_cast<QAbstractButton*>(control) != nullptr) {
        // Example: old width 100, hint 80x24: pad 4, 80 < 96 keeps 100; a hint 98 wide is not
        // below 96, giving 102.
        const int pad = fitted.height() >= 32 ? 12 : 4;
        width = fitted.width() < old.width() - pad ? old.width() : fitted.width() + pad;
    }
    // Negative when the control shrinks; non-buttons take the hint width as it is.
    const double growth = width - old.width();
    double result = 0;
    int x = old.x();
    if (anchorLeft) {
        x += static_cast<int>(std::lround(offset));
        // Example: offset 10, growth 6: moves right 10 and returns 16 for the next control.
        result = growth + offset;
    } else {
        // Example: offset 0, growth 6: returns -6 and moves left 6, so the right edge stays put.
        result = offset - growth;
        x += static_cast<int>(std::lround(result));
    }
    control->setGeometry(x, old.y(), width, std::max(fitted.height(), 0));
    if (control->parentWidget() != nullptr && control->parentWidget()->layout() != nullptr)
        control->setMinimumWidth(width);
    return result;
}

double AdjustFrameOfTextView(QLabel* field)
{
    if (field == nullptr)
        return 0;
    const QRect old = field->geometry();
    // Ten points of margin on each side; the minimum of 1 keeps the wrap width positive for narrow
    // labels.
    const int wrapWidth = std::max(old.width() - 20, 1);
    const QFontMetrics metrics(field->font());
    // A huge height leaves the measurement unbounded vertically; half of INT_MAX keeps the
    // rectangle's sums from overflowing.
    const QRect measured = metrics.boundingRect(QRect(0, 0, wrapWidth, INT_MAX / 2), Qt::TextWordWrap, field->text());
    const double growth = std::max(0, measured.height() - old.height());
    // The height may shrink here even though the returned growth is clamped at zero.
    field->setGeometry(old.x(), old.y(), measured.width() + 20, measured.height());
    return growth;
}

QString StringWithQuotes(const QString& text)
{
    if (text.isEmpty())
        return text;
    return QLocale().quoteString(text);
}
