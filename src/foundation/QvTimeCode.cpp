// Comparing "HH:MM:SS:FF" time codes.

#include "foundation/QvTimeCode.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// "HH:MM:SS:F": anything shorter would be read past its end.
constexpr size_t kShortestText = 11;

// Reads digits from the front until the first non-digit, clamping after every step so the value
// never exceeds limit nor overflows: "12:" gives 12, "ab" gives 0.
unsigned LeadingNumber(std::string_view part, unsigned limit)
{
    unsigned value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            break;
        value = std::min(value * 10 + unsigned(c - '0'), limit);
    }
    return value;
}

} // namespace

QvTimeCode::QvTimeCode(const char* text, QvError* error)
{
    // The length is checked before any fixed-offset substr; the fields are read at offsets 0, 3, 6
    // and 9, and the characters between them are not checked.
    if (text == nullptr || std::strlen(text) < kShortestText) {
        QvErrorSet(error, kQvTimeCodeBadText);
        return;
    }
    try {
        fText = text;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvTimeCodeAllocationFailed);
        return;
    }
    const std::string_view view(fText);
    // The two-digit fields at offsets 0, 3 and 6 go to QvDateTimeRec::make, each capped at 99,
    // with 0 as its first argument.
    fTime = QvDateTimeRec::make(0, LeadingNumber(view.substr(0, 2), 99), LeadingNumber(view.substr(3, 2), 99),
                                LeadingNumber(view.substr(6, 2), 99));
    // Saturating keeps a huge frame count above every real one instead of wrapping around.
    fFrames = static_cast<uint16_t>(LeadingNumber(view.substr(9), UINT16_MAX));
    QvErrorSet(error, kQvNoError);
}

int QvTimeCode::compare(const QvTimeCode& other) const
{
    const int order = QvDateTimeCompare(fTime, other.fTime);
    if (order != kQvDateTimeSame)
        return order == kQvDateTimeEarlier ? -1 : 1;
    // Frames break the tie only when the time parts compare the same.
    return fFrames < other.fFrames ? -1 : (fFrames > other.fFrames ? 1 : 0);
}

bool QvTimeCode::isGreaterThan(const QvTimeCode& other) const
{
    return compare(other) > 0;
}

bool QvTimeCode::isLessThan(const QvTimeCode& other) const
{
    return compare(other) < 0;
}

bool QvTimeCode::isEqualTo(const QvTimeCode& other) const
{
    return compare(other) == 0;
}
