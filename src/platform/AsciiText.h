// Locale-free text primitives for ASCII keywords in files and device strings.
#pragma once

#include <string_view>

// True for the four blanks of XML and of sysfs and udev values: space, tab, line feed, carriage return.
bool QvIsAsciiBlank(char c);

// `text` without its leading and trailing blanks; a view into `text`, so it lives as long as `text`.
std::string_view QvTrimmedAscii(std::string_view text);

// Equal when only the case of the letters A to Z differs. Unlike strcasecmp it ignores the locale
// and compares past a NUL byte.
bool QvEqualsIgnoringAsciiCase(std::string_view first, std::string_view second);
