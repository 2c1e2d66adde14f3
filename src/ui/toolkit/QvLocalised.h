#pragma once
// The user's-language text of a key, for labels, buttons and titles that cannot show the bare key.

#include "foundation/QvError.h"

#include <QString>

// The key's text; 2098 (and `text` untouched) when the table has no translation for it.
[[nodiscard]] QvError QvLocalised(const char* key, QString* text);
