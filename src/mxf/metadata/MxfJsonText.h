#pragma once
// JSON string escaping in both directions (RFC 8259), shared by the public string functions and the
// camera JSON converters.

#include <cstddef>
#include <cstdint>

namespace arrimxf {

// Escapes `length` bytes of text into `out` (capacity includes the terminator): \" \\ \/ \b \f \n
// \r \t, \u00XX for other control characters and for each byte that is not valid UTF-8. The output
// is always terminated and never ends inside an escape. Gives the bytes written, or -12 when the
// whole text did not fit.
int64_t JsonEscape(const char* text, size_t length, char* out, size_t capacity);

// Decodes the body of a JSON string (`length` bytes, no quotation marks) into `out` (capacity
// includes the terminator): every RFC 8259 escape, \uXXXX as UTF-8 with surrogate pairs joined, and
// a backslash before a raw control character as that character. Gives the bytes written, -9 for a
// malformed escape, a lone surrogate or \u0000, -12 when the text does not fit.
int64_t JsonUnescape(const char* text, size_t length, char* out, size_t capacity);

} // namespace arrimxf
