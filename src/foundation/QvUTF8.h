#pragma once
// UTF-8 helpers for texts that come from outside (paths on cards are bytes, not always UTF-8) and
// for texts cut to a byte limit: a cut never leaves half a character behind.

#include <cstddef>
#include <string>
#include <string_view>

// The number of bytes of `text` to keep so that at most `limit` bytes remain and no multi-byte
// character is split: the whole text when it fits, else `limit` moved back to the start of the
// character that the cut would split. Bytes that are not valid UTF-8 are kept as they are.
size_t QvUTF8CutLength(std::string_view text, size_t limit);

// `text` with every invalid sequence (stray continuation bytes, overlong forms, surrogates, values
// past U+10FFFF, a character cut short) replaced by U+FFFD, one per maximal invalid part; valid
// text comes back unchanged.
std::string QvUTF8Repaired(std::string_view text);
