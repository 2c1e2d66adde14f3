// A flat, filled button of a main-pane page header.

#include "ui/mainpane/QvHeaderButton.h"

#include "ui/toolkit/FocusMark.h"

#include <QPainter>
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
    // No frame of the style's own with the focus: paintEvent draws the program's ring.
    style += QStringLiteral(" outline: none; }");
    setStyleSheet(style);
}

void QvHeaderButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (!hasFocus())
        return;
    // The ring follows the fill's own corners and stands out of the fill as well as of the page
    // around it: a blue default button and a selected segment are filled with a blue close to the
    // accent, on which the accent ring alone was barely seen.
    const QColor fill = fBackgroundColor.value_or(palette().color(QPalette::Button));
    const double left = (fRoundedCorners & kMinXCorners) != 0 ? fCornerRadius : 0;
    const double right = (fRoundedCorners & kMaxXCorners) != 0 ? fCornerRadius : 0;
    QPainter painter(this);
    QvPaintFocusMarkOnFill(painter, QRectF(rect()), left, right, fill);
}
