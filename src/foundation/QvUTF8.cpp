#include "foundation/QvUTF8.h"

#include <utf8.h>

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

size_t QvUTF8CutLength(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text.size();

    // Walk back from the first byte that is cut off to the start of its character.
    size_t start = limit;
    while (start > 0 && limit - start < 3 && isContinuation(static_cast<unsigned char>(text[start])))
        --start;
    if (start == limit)
        return limit;
    // Only a character that is whole in the text is protected; a broken sequence stays as it is.
    const LeadByte lead = describeLead(static_cast<unsigned char>(text[start]));
    if (lead.length == 0 || start + lead.length <= limit || start + lead.length > text.size())
        return limit;
    for (size_t index = start + 1; index < start + lead.length; ++index)
        if (!isContinuation(static_cast<unsigned char>(text[index])))
            return limit;
    return start;
}

std::string QvUTF8Repaired(std::string_view text)
{
    std::string repaired;
    repaired.reserve(text.size());
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(repaired), 0xFFFDu);
    return repaired;
}
