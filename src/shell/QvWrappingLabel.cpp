// A text field that wraps at word boundaries and inside words too wide for it.

#include "shell/QvWrappingLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// Floor for the width that sizeHint asks for, and the width of minimumSizeHint, so an empty or
// one-letter text still gets a field 40 wide.
constexpr int kMinimumWidth = 40;
}

QvWrappingLabel::QvWrappingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Height-for-width lets a layout pick a width first and then ask heightForWidth, so a narrower
    // field grows taller instead of cutting text off.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void QvWrappingLabel::setPreferredWidthLimit(int width)
{
    // A negative limit becomes 0, which sizeHint treats as no limit.
    fPreferredWidthLimit = std::max(width, 0);
    updateGeometry();
}

QSizeF QvWrappingLabel::layoutText(double width, bool draw, QPainter* painter) const
{
    // A fresh layout on every call: lines are stacked from y = 0, and the result is the widest
    // line's own text width with the summed line heights.
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setAlignment(alignment());
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    double widest = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Every line gets the full width; with WrapAtWordBoundaryOrAnywhere, a word longer than
        // that width breaks inside itself.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
        // The natural width is the text's, not the line's, so a layout run at 1e6 reports the
        // text's real width.
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    if (draw && painter != nullptr)
        layout.draw(painter, contentsRect().topLeft());
    return {widest, height};
}

int QvWrappingLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // At least 1, so the layout never gets a zero or negative width: 100 wide with margins 4 and 4
    // leaves 92.
    const double inner = std::max(width - margins.left() - margins.right(), 1);
    return static_cast<int>(std::ceil(layoutText(inner, false, nullptr).height())) + margins.top() + margins.bottom();
}

QSize QvWrappingLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // Unbounded: the text's natural width on one line (explicit line breaks still count).
    const QSizeF natural = layoutText(1e6, false, nullptr);
    // For a natural width of 183.4 and margins of 2 and 2, this gives 184 + 4 + 1 = 189; a limit
    // of 150 then gives 150, and the floor keeps at least 40.
    int width = static_cast<int>(std::ceil(natural.width())) + margins.left() + margins.right() + 1;
    if (fPreferredWidthLimit > 0)
        width = std::min(width, fPreferredWidthLimit);
    width = std::max(width, kMinimumWidth);
    // The height is measured at the final width, so a capped width brings the extra wrapped lines
    // with it.
    return {width, heightForWidth(width)};
}

QSize QvWrappingLabel::minimumSizeHint() const
{
    return {kMinimumWidth, fontMetrics().height()};
}

void QvWrappingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    // Painting uses the same routine as the measuring, drawn from the contents rectangle's
    // top-left, so the drawn lines fill exactly the height that was asked for.
    layoutText(std::max(contentsRect().width(), 1), true, &painter);
}
