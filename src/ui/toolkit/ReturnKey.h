#pragma once
// Return on the main keyboard and Enter on the keypad are one key to the user.

#include <Qt>

class QKeyEvent;

// Return or Enter, held with exactly `modifiers` (the keypad's own modifier aside).
bool QvIsReturnKey(const QKeyEvent& key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
