#pragma once
// What a job ID may hold beyond its length: it names the job on one line of every report, of the
// log and of the window, and names the report folder on every drive, so nothing in it may break,
// move or hide a line, or read as another ID.

#include "foundation/QvError.h"

#include <string>
#include <string_view>

// A job ID holding a character that is no plain text.
constexpr QvError kQvJobIDHoldsCodedCharacter = 2909;

// True when the ID holds a byte that is not part of valid UTF-8 or a character the reports would
// write as its code (QvReportCodedCharacters): a control (a line break, a TAB, an escape...), a line
// or paragraph separator, a bidirectional control or another format character, a noncharacter such
// as U+FFFE, a space-like or unassigned character, a look-alike of "/".
bool QvJobIDHoldsCodedCharacter(std::string_view jobID);
// The first such character by its code and what it is, in the user's words ("⟨U+2215⟩, a look-alike
// of ..."); "" for an ID that holds none.
std::string QvJobIDRefusedCharacterWords(std::string_view jobID);
