#pragma once
// Result codes shared by every back-end operation: 0 is success, anything else names the failure.
// Functions either return a QvError or pass it back through a trailing QvError* that may be null.

#include <cstdint>
#include <string>

typedef int32_t QvError;

constexpr QvError kQvNoError = 0;

// Stores a code through an optional out-parameter.
inline void QvErrorSet(QvError* error, QvError code)
{
    if (error != nullptr)
        *error = code;
}

// The localisation key of a code's text: "kErrorDescription" and the code in decimal
// ("kErrorDescription281", "kErrorDescription-6").
std::string QvErrorDescriptionKey(QvError code);

// The code's text from the localisation table, "" when the table has none (and for 0); valid for
// the whole run, any thread.
const char* QvErrorGetDescription(QvError code);

// A code as the user reads it: "281 (a destination could not be written or synced)", or the code
// alone when it has no text.
std::string QvErrorCodeText(QvError code);
