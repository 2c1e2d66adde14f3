// A flat, filled button of a main-pane page header.

#include "ui/mainpane/QvHeaderButton.h"

#include "ui/toolkit/FocusMark.h"

#include <QString>

QvHeaderButton::QvHeaderButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(26);
    applyStyle();
}

void QvHeaderButton::setCornerRadius(double radius, Corners corners)
{
    fCornerRadius = radius;
    fRoundedCorners = corners;
    applyStyle();
}

void QvHeaderButton::setLook(const QColor& background, const QColor& title, const QFont& font)
{
    fBackgroundColor = background;
    fTitleColor = title;
    setFont(font);
    applyStyle();
}

void QvHeaderButton::applyStyle()
{
    const QString radius = QString::number(fCornerRadius, 'f', 1) + QStringLiteral("px");
    const QString zero = QStringLiteral("0px");
    const QString left = (fRoundedCorners & kMinXCorners) != 0 ? radius : zero;
    const QString right = (fRoundedCorners & kMaxXCorners) != 0 ? radius : zero;
    QString style = QStringLiteral("QPushButton { border: none; padding: 2px 10px; "
                                   "border-top-left-radius: %1; border-bottom-left-radius: %1; "
                                   "border-top-right-radius: %2; border-bottom-right-radius: %2;")
                        .arg(left, right);
    if (fBackgroundColor)
        style += QStringLiteral(" background-color: %1;").arg(fBackgroundColor->name(QColor::HexArgb));
    if (fTitleColor)
        style += QStringLiteral(" color: %1;").arg(fTitleColor->name(QColor::HexArgb));
    style += QStringLiteral(" }");
    // The focus mark: the accent ring every control shows, the padding taking in its width so the
    // button keeps its size. (A ring in the title's colour melted into the pale page around a blue
    // button: white on the edge of Start only made it look smaller.)
    style += QStringLiteral(" QPushButton:focus { border: 2px solid %1; padding: 0px 8px; }")
                 .arg(QvFocusMarkColour().name(QColor::HexArgb));
    setStyleSheet(style);
}
