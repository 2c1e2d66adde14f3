#pragma once
// UTF-8 helpers for texts that come from outside (paths on cards are bytes, not always UTF-8) and
// for texts cut to a byte limit: a cut never leaves half a character behind.

#include <cstddef>
#include <string>
#include <string_view>

// What follows the bytes handed to QvUTF8CutLength: nothing (they are the whole text), or more
// bytes that the caller does not have (a text already cut by a fixed buffer, a file still being
// written), so that the end of the view is a cut too.
enum class QvUTF8End
{
    kWhole,
    kGoesOn,
};

// The number of bytes of `text` to keep so that at most `limit` bytes remain and no multi-byte
// character is split: the whole text when it fits, else `limit` moved back to the start of the
// character that the cut would split. With kGoesOn a character that the view's end leaves
// unfinished is left out as well (its bytes so far must be its own). Bytes that are not valid
// UTF-8 are kept as they are.
size_t QvUTF8CutLength(std::string_view text, size_t limit, QvUTF8End end = QvUTF8End::kWhole);

// `text` with every invalid sequence (stray continuation bytes, overlong forms, surrogates, values
// past U+10FFFF, a character cut short) replaced by U+FFFD, one per maximal invalid part; valid
// text comes back unchanged.
std::string QvUTF8Repaired(std::string_view text);
