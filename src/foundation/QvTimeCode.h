#pragma once
// A "HH:MM:SS:FF" time code that can be compared. Hours come from characters 0-1, minutes from
// 3-4, seconds from 6-7 and frames from character 9 to the end; the separators may be any single
// character ("10:00:00;05" equals "10:00:00:05"). Each field reads its leading decimal digits
// (none reads as 0; frames stop at 65,535).

#include "foundation/QvDateTime.h"
#include "foundation/QvError.h"

#include <cstdint>
#include <string>

constexpr QvError kQvTimeCodeBadText = -6; // null text or shorter than "HH:MM:SS:FF"
constexpr QvError kQvTimeCodeAllocationFailed = -14;

class QvTimeCode
{
public:
    // Keeps a copy of the text and reads it; on failure (-6, -14) the time code is 00:00:00:00
    // with an empty text.
    QvTimeCode(const char* text, QvError* error);

    // The times decide (QvDateTimeCompare); on equal times the frames.
    bool isGreaterThan(const QvTimeCode& other) const;
    bool isLessThan(const QvTimeCode& other) const;
    // Equal times and equal frames.
    bool isEqualTo(const QvTimeCode& other) const;

    const QvDateTimeRec& time() const { return fTime; }
    uint16_t frames() const { return fFrames; }
    const std::string& text() const { return fText; }

private:
    // Negative, zero or positive as this code is before, at or after the other.
    int compare(const QvTimeCode& other) const;

    QvDateTimeRec fTime;
    uint16_t fFrames = 0;
    std::string fText;
};
