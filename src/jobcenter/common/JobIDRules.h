#pragma once
// What a job ID may hold beyond its length: it names the job on one line of every report, of the
// log and of the window, so nothing in it may break or move a line.

#include "foundation/QvError.h"

#include <string_view>

// A job ID holding a control character.
constexpr QvError kQvJobIDHoldsControl = 2909;

// True when the ID holds a control character (U+0000 to U+001F, U+007F to U+009F: a line break,
// a TAB, an escape...).
bool QvJobIDHoldsControl(std::string_view jobID);
