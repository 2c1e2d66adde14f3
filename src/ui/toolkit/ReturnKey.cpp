// Return on the main keyboard and Enter on the keypad are one key to the user.

#include "ui/toolkit/ReturnKey.h"

#include <QKeyEvent>

bool QvIsReturnKey(const QKeyEvent& key, Qt::KeyboardModifiers modifiers)
{
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == modifiers;
}
