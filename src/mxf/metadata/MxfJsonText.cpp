// JSON string escaping (arrimxf_str_to_json, arrimxf_json_to_str).

#include "mxf/metadata/MxfJsonText.h"
#include "mxf/ArriMxfMetadata.h"

#include "mxf/common/MxfInternal.h"

#include <cstring>

namespace {

// Length of the valid UTF-8 sequence starting at `text[0]` (at most `available` bytes), or 0.
size_t Utf8SequenceLength(const unsigned char* text, size_t available)
{
    // Lead bytes set the sequence length and the smallest code point that length may carry. Bytes
    // 0x80 to 0xC1 and 0xF5 to 0xFF are never accepted as lead bytes, so stray continuation bytes
    // and overlong two-byte forms return 0 at once.
    const unsigned lead = text[0];
    size_t length = 0;
    uint32_t minimum = 0;
    uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (length > available)
        return 0;
    // Each continuation byte must have the form 10xxxxxx and adds six bits. E2 82 AC builds 0x02,
    // then 0x82, then 0x20AC, which passes the checks below and gives 3.
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
        codePoint = codePoint << 6 | (text[i] & 0x3Fu);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values above U+10FFFF that an
    // F4 lead can reach, and the UTF-16 surrogate range.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

int HexValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at `text[0..3]`; -1 when they are not.
int32_t ReadHex4(const char* text, size_t available)
{
    if (available < 4)
        return -1;
    int32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexValue(text[i]);
        if (digit < 0)
            return -1;
        // Digits are folded most significant first, so "00e9" gives 0xE9. The result lies in 0 to
        // 0xFFFF and is negative only when a digit is bad.
        value = value << 4 | digit;
    }
    return value;
}

// Writes 1 to 4 bytes, so out needs room for 4. U+00E9 becomes C3 A9: 0xC0 | 3 and 0x80 | 0x29.
size_t EncodeUtf8(uint32_t codePoint, char* out)
{
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | codePoint >> 6);
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        out[0] = static_cast<char>(0xE0 | codePoint >> 12);
        out[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | codePoint >> 18);
    out[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

} // namespace

namespace arrimxf {

int64_t JsonEscape(const char* text, size_t length, char* out, size_t capacity)
{
    // A zero capacity leaves no room even for the terminator, so out is not touched.
    if (capacity == 0)
        return ARRIMXF_ERR_NO_SPACE;
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t written = 0;
    size_t position = 0;
    // Each pass turns one input unit, either a single byte or a whole UTF-8 sequence, into one
    // piece. The piece is copied only if it fits entirely.
    while (position < length) {
        char piece[6];
        size_t pieceLength = 0;
        size_t consumed = 1;
        const unsigned char byte = bytes[position];
        const char* shortEscape = nullptr;
        switch (byte) {
        case '"':
            shortEscape = "\\\"";
            break;
        case '\\':
            shortEscape = "\\\\";
            break;
        case '/':
            shortEscape = "\\/";
            break;
        case 0x08:
            shortEscape = "\\b";
            break;
        case 0x0C:
            shortEscape = "\\f";
            break;
        case '\n':
            shortEscape = "\\n";
            break;
        case '\r':
            shortEscape = "\\r";
            break;
        case '\t':
            shortEscape = "\\t";
            break;
        default:
            break;
        }
        // source points at the bytes to copy: a short escape literal, the local piece, or the
        // input itself for text that passes through unchanged.
        const char* source = piece;
        if (shortEscape != nullptr) {
            source = shortEscape;
            pieceLength = 2;
        } else if (byte < 0x20 ||
                   (byte >= 0x80 && (consumed = Utf8SequenceLength(bytes + position, length - position)) == 0)) {
            // Control characters, and bytes that are not UTF-8 (as the Latin-1 character of the
            // same value), keep the output valid JSON.
            consumed = 1;
            const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
            std::memcpy(piece, escape, sizeof(escape));
            pieceLength = 6;
        } else {
            // Printable ASCII keeps consumed at 1, because the UTF-8 check is skipped for bytes
            // below 0x80. Valid multibyte sequences are copied whole.
            source = text + position;
            pieceLength = consumed;
        }
        // written stays at most capacity - 1, so this subtraction cannot wrap and one byte is
        // always left for the terminator. Example: with capacity 5 and 3 bytes written, a two-byte
        // escape does not fit and the output ends before it.
        if (pieceLength > capacity - 1 - written) {
            out[written] = '\0';
            return ARRIMXF_ERR_NO_SPACE;
        }
        std::memcpy(out + written, source, pieceLength);
        written += pieceLength;
        position += consumed;
    }
    out[written] = '\0';
    return static_cast<int64_t>(written);
}

int64_t JsonUnescape(const char* text, size_t length, char* out, size_t capacity)
{
    if (capacity == 0)
        return ARRIMXF_ERR_NO_SPACE;
    size_t written = 0;
    size_t position = 0;
    while (position < length) {
        char piece[4];
        size_t pieceLength = 1;
        const char character = text[position];
        if (character != '\\') {
            piece[0] = character;
            position += 1;
        } else {
            // A backslash as the last byte has no escape letter after it and is refused.
            if (position + 1 >= length) {
                out[written] = '\0';
                return ARRIMXF_ERR_INVALID_DATA;
            }
            const char escaped = text[position + 1];
            position += 2;
            switch (escaped) {
            case '"':
                piece[0] = '"';
                break;
            case '\\':
                piece[0] = '\\';
                break;
            case '/':
                piece[0] = '/';
                break;
            case 'b':
                piece[0] = '\b';
                break;
            case 'f':
                piece[0] = '\f';
                break;
            case 'n':
                piece[0] = '\n';
                break;
            case 'r':
                piece[0] = '\r';
                break;
            case 't':
                piece[0] = '\t';
                break;
            case 'u': {
                int32_t unit = ReadHex4(text + position, length - position);
                if (unit <= 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
                    out[written] = '\0';
                    return ARRIMXF_ERR_INVALID_DATA;
                }
                position += 4;
                uint32_t codePoint = static_cast<uint32_t>(unit);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate must be followed by an escaped low surrogate.
                    const int32_t low = length - position >= 6 && text[position] == '\\' && text[position + 1] == 'u'
                                            ? ReadHex4(text + position + 2, length - position - 2)
                                            : -1;
                    if (low < 0xDC00 || low > 0xDFFF) {
                        out[written] = '\0';
                        return ARRIMXF_ERR_INVALID_DATA;
                    }
                    position += 6;
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + static_cast<uint32_t>(low - 0xDC00);
                }
                pieceLength = EncodeUtf8(codePoint, piece);
                break;
            }
            default:
                // What the old writer produced: a backslash before the raw control character.
                if (static_cast<unsigned char>(escaped) < 0x20) {
                    piece[0] = escaped;
                    break;
                }
                out[written] = '\0';
                return ARRIMXF_ERR_INVALID_DATA;
            }
        }
        // Same fit rule as in JsonEscape: each piece is written whole or not at all, and the
        // output stays terminated.
        if (pieceLength > capacity - 1 - written) {
            out[written] = '\0';
            return ARRIMXF_ERR_NO_SPACE;
        }
        std::memcpy(out + written, piece, pieceLength);
        written += pieceLength;
    }
    out[written] = '\0';
    return static_cast<int64_t>(written);
}

} // namespace arrimxf

int64_t arrimxf_str_to_json(char* out, const char* text, size_t capacity)
{
    if (out == nullptr || text == nullptr)
        return arrimxf::NullArgument("arrimxf_str_to_json");
    // The input length comes from its terminator; capacity limits only the output.
    return arrimxf::JsonEscape(text, std::strlen(text), out, capacity);
}

int64_t arrimxf_json_to_str(char* out, const char* text, size_t count)
{
    if (out == nullptr || text == nullptr)
        return arrimxf::NullArgument("arrimxf_json_to_str");
    // count limits both how far text is read, through strnlen, and the size of out. An input of
    // count bytes with no terminator is still decoded, but its output must fit in count bytes
    // including the terminator.
    return arrimxf::JsonUnescape(text, strnlen(text, count), out, count);
}
