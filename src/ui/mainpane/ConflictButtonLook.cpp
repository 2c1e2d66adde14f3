/*
 * Styles one button of the conflict pair with a style sheet: ARGB hex fill and title colours, no
 * border, and a kCornerRadius radius on the left or right corner pair as the corners value picks.
 */
#include "ui/mainpane/ConflictButtonLook.h"

#include "shell/ShellDeclarations.h"

#include <QPushButton>

void QvApplyConflictButtonLook(QPushButton* button, const QColor& background, const QColor& title, const QFont& font,
                               QvConflictButtonCorners corners)
{
    if (button == nullptr)
        return;
    const int radius = static_cast<int>(kCornerRadius);
    // Any value other than kMinX rounds the right-hand corners; the one arg(radius) call fills
    // both %1 places.
    const QString rounded = corners == QvConflictButtonCorners::kMinX
                                ? QStringLiteral("border-top-left-radius: %1px; border-bottom-left-radius: %1px;")
                                : QStringLiteral("border-top-right-radius: %1px; border-bottom-right-radius: %1px;");
    button->setFont(font);
    // setStyleSheet replaces the button's earlier sheet, so each call restates the whole look;
    // HexArgb keeps alpha, e.g. "#80ff0000" for half-transparent red.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; %3 }")
                              .arg(background.name(QColor::HexArgb), title.name(QColor::HexArgb), rounded.arg(radius)));
}
