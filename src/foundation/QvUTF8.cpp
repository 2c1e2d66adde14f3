// UTF-8 repair of outside texts and cuts that never split a character.

#include "foundation/QvUTF8.h"

#include <utf8.h>

#include <algorithm>
#include <iterator>

namespace {

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts and the range its second byte must lie in
// (Unicode table 3-7); length 0 for a byte that starts no sequence.
struct LeadByte
{
    size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
};

LeadByte describeLead(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, 0xBF};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F}; // no surrogates
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3, 0x80, 0xBF};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4, 0x80, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F}; // nothing past U+10FFFF
    return {};
}

} // namespace

size_t QvUTF8CutLength(std::string_view text, size_t limit, QvUTF8End end)
{
    if (text.size() <= limit) {
        if (end == QvUTF8End::kWhole)
            return text.size();
        limit = text.size(); // the view ends where the text was cut
    }

    // The last byte before the cut that is not a continuation byte: only a lead byte at most three
    // bytes back can start a character that runs past the cut.
    size_t start = limit;
    do {
        if (start == 0 || limit - start == 3)
            return limit;
        --start;
    } while (isContinuation(static_cast<unsigned char>(text[start])));
    const LeadByte lead = describeLead(static_cast<unsigned char>(text[start]));
    if (lead.length == 0 || start + lead.length <= limit)
        return limit;
    // Only a character whose bytes are its own is protected; a broken sequence stays as it is.
    const size_t present = std::min(start + lead.length, text.size());
    for (size_t index = start + 1; index < present; ++index)
        if (!isContinuation(static_cast<unsigned char>(text[index])))
            return limit;
    if (present < start + lead.length && end == QvUTF8End::kWhole)
        return limit; // the text ends inside it
    return start;
}

std::string QvUTF8Repaired(std::string_view text)
{
    // Nearly every name is valid already, most of them ASCII: checked in one pass (without a branch
    // per byte for ASCII) and copied whole, not a byte at a time.
    unsigned char high = 0;
    for (const char c : text)
        high |= static_cast<unsigned char>(c);
    if ((high & 0x80) == 0 || utf8::is_valid(text.begin(), text.end()))
        return std::string(text);
    std::string repaired;
    repaired.reserve(text.size());
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(repaired), 0xFFFDu);
    return repaired;
}
