// The packed version number to and from its text.

#include "foundation/NumVersion.h"

#include <cstring>

namespace {

// Converts the packed NumVersion to and from its text. ConvertStringToNumVersion walks one cursor
// through the text: major as one or two digits packed as BCD, minor and an optional bug fix
// through ReadNibble, an optional blank, then an optional stage letter with its revision. It
// writes `version` only at the end, once each field has been read. ConvertNumVersionToString
// builds the text in a local array and copies it out only when it fits. The stage constants are
// the stage bytes that both directions share.
constexpr uint8_t kDevelopmentStage = 0x20;
constexpr uint8_t kAlphaStage = 0x40;
constexpr uint8_t kBetaStage = 0x60;
constexpr uint8_t kFinalStage = 0x80;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A minor or bug-fix number: one digit, or 10..15. A longer run of digits is refused rather than
// cut, so "1.155" never reads as 1.15.
bool ReadNibble(const char*& cursor, unsigned& value)
{
    if (!IsDigit(cursor[0]))
        return false;
    if (!IsDigit(cursor[1])) {
        value = unsigned(cursor[0] - '0');
        cursor += 1;
        return true;
    }
    // Two digits must make 10..15. "15" gives 10 + 5 = 15. "16" and "21" fail, and so does "155",
    // because a third digit follows.
    if (cursor[0] != '1' || cursor[1] > '5' || IsDigit(cursor[2]))
        return false;
    value = 10 + unsigned(cursor[1] - '0');
    cursor += 2;
    return true;
}

// Appends a minor or bug-fix number (0..15) in decimal.
void AppendNibble(char* text, size_t& length, unsigned value)
{
    // 12 appends "1" and then "2"; 0..9 append one digit.
    if (value >= 10)
        text[length++] = '1';
    text[length++] = char('0' + value % 10);
}

} // namespace

bool ConvertStringToNumVersion(const char* text, NumVersion* version)
{
    if (text == nullptr || version == nullptr)
        return false;

    const char* cursor = text;
    unsigned major = 0;
    if (!IsDigit(cursor[0]))
        return false;
    if (IsDigit(cursor[1])) {
        // "12" is packed as 0x12, with the tens digit in the high nibble and the units in the low
        // one. So major is stored as BCD, not as binary 12.
        major = (unsigned(cursor[0] - '0') << 4) | unsigned(cursor[1] - '0');
        cursor += 2;
    } else {
        major = unsigned(cursor[0] - '0');
        cursor += 1;
    }
    // The dot after major is required, so "1" alone or "1,2" fails here.
    if (*cursor++ != '.')
        return false;

    unsigned minor = 0;
    if (!ReadNibble(cursor, minor))
        return false;

    unsigned bug = 0;
    if (*cursor == '.') {
        ++cursor;
        if (!ReadNibble(cursor, bug))
            return false;
    }

    // At most one blank may come before the stage, so "1.0 b1" and "1.0b1" read the same.
    if (*cursor == ' ')
        ++cursor;

    unsigned stage = kFinalStage;
    unsigned revision = 0;
    if (*cursor != '\0' && !IsDigit(*cursor)) {
        switch (*cursor) {
        case 'a':
            stage = kAlphaStage;
            break;
        case 'b':
            stage = kBetaStage;
            break;
        case 'd':
            stage = kDevelopmentStage;
            break;
        default:
            return false;
        }
        ++cursor;
        int digits = 0;
        while (IsDigit(cursor[digits])) {
            // A fourth digit would otherwise be dropped silently ("a1000" read as "a100").
            if (digits == 3)
                return false;
            revision = revision * 10 + unsigned(cursor[digits] - '0');
            ++digits;
        }
        // A stage letter with no digits ("1.0b") or a revision above a byte ("b256") is refused.
        if (digits == 0 || revision > 255)
            return false;
    }

    *version = NumVersion(uint8_t(major), uint8_t((minor << 4) | bug), uint8_t(stage), uint8_t(revision));
    return true;
}

void ConvertNumVersionToString(NumVersion version, char* buffer, size_t size, bool blankBeforeStage)
{
    if (buffer == nullptr || size == 0)
        return;
    std::memset(buffer, 0, size);

    const unsigned tens = version.majorRev() >> 4;
    const unsigned units = version.majorRev() & 0x0F;
    // A major that is not two BCD digits, such as 0x1A, leaves the buffer cleared.
    if (tens > 9 || units > 9)
        return;

    // Longest form: "99.15.15 b255".
    char text[16] = {};
    size_t length = 0;
    if (tens != 0)
        text[length++] = char('0' + tens);
    text[length++] = char('0' + units);
    text[length++] = '.';
    AppendNibble(text, length, version.minorAndBugRev() >> 4);
    // A bug fix of 0 is left out, so 0x0120 in the high half writes "1.2", which reads back with
    // bug 0.
    if (const unsigned bug = version.minorAndBugRev() & 0x0F; bug != 0) {
        text[length++] = '.';
        AppendNibble(text, length, bug);
    }

    // Final (and a stage of 0) ends the text: no stage letter, no revision.
    if ((version.stage() & 0x7F) != 0) {
        if (blankBeforeStage)
            text[length++] = ' ';
        switch (version.stage()) {
        case kDevelopmentStage:
            text[length++] = 'd';
            break;
        case kAlphaStage:
            text[length++] = 'a';
            break;
        case kBetaStage:
            text[length++] = 'b';
            break;
        default:
            return;
        }
        const unsigned revision = version.nonRelRev();
        // Revision 205 writes '2', then 205/10%10 = '0', then '5'. Revision 18 skips the hundreds
        // and writes "18".
        if (revision >= 100)
            text[length++] = char('0' + revision / 100);
        if (revision >= 10)
            text[length++] = char('0' + revision / 10 % 10);
        text[length++] = char('0' + revision % 10);
    }

    // The text must leave room for its terminating zero, so "1.2" (length 3) needs a size of at
    // least 4.
    if (length >= size)
        return;
    std::memcpy(buffer, text, length);
}
