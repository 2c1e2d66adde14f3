// Locale-free text primitives for ASCII keywords in files and device strings.

#include "platform/AsciiText.h"

#include <algorithm>

namespace {

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

bool QvIsAsciiBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Blanks are stripped from the front first and then from the back, so " \tab\r\n" gives "ab", and
// an empty or all-blank input gives an empty view.
std::string_view QvTrimmedAscii(std::string_view text)
{
    while (!text.empty() && QvIsAsciiBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && QvIsAsciiBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The size check runs first because std::equal reads `second` only as far as `first` goes; "Vfat"
// and "VFAT" are equal, while "vfat" and "vfat2" are not.
bool QvEqualsIgnoringAsciiCase(std::string_view first, std::string_view second)
{
    return first.size() == second.size() && std::equal(first.begin(), first.end(), second.begin(),
                                                       [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}
