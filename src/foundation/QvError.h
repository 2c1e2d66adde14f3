#pragma once
// Result codes shared by every back-end operation: 0 is success, anything else names the failure.
// Functions either return a QvError or pass it back through a trailing QvError* that may be null.

#include <cstdint>

typedef int32_t QvError;

constexpr QvError kQvNoError = 0;

// Stores a code through an optional out-parameter.
inline void QvErrorSet(QvError* error, QvError code)
{
    if (error != nullptr)
        *error = code;
}

// A constant text describing the code ("" when there is none); valid for the whole run, any thread.
const char* QvErrorGetDescription(QvError code);
