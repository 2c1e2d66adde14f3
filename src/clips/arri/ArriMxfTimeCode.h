#pragma once
// The start time code and frame rate of an ARRI MXF clip from its edit rate.

#include "foundation/QvError.h"

#include <cstdint>
#include <string>

// "HH:MM:SS:FF" of a start frame count at the edit rate, drop-frame counted when the flag is set.
// The time-code base is the numerator when the denominator is 0, the numerator / 1000 for a
// denominator of 1001, else numerator / denominator; a base of 0 gives 252.
QvError QvArriMxfTimeCodeText(uint64_t startFrames, uint32_t numerator, uint32_t denominator, bool dropFrame,
                              std::string* text);

// Frames per second; 270 (and 0) for a denominator of 0.
QvError QvArriMxfFrameRate(uint32_t numerator, uint32_t denominator, double* rate);
