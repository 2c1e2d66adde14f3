// The stored text of a path from a card, and its bytes where the text differs from them.

#include "foundation/QvStoredText.h"

#include "foundation/QvBase64.h"
#include "foundation/QvUTF8.h"

#include <algorithm>

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsStorableControl(unsigned char byte)
{
    return byte == '\t' || byte == '\n' || byte == '\r';
}

std::string Base64(std::string_view bytes)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 4, '\0');
    base64_encodestate state;
    base64_init_encodestate(&state);
    size_t length = base64_encode_block(bytes.data(), bytes.size(), text.data(), &state);
    length += base64_encode_blockend(text.data() + length, &state);
    text.resize(length);
    return text;
}

} // namespace

std::string QvStoredText(std::string_view bytes)
{
    std::string repaired = QvUTF8Repaired(bytes);
    // Only control characters and the lead byte of U+FFFE and U+FFFF can need replacing.
    if (std::none_of(repaired.begin(), repaired.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return (byte < 0x20 && !IsStorableControl(byte)) || byte == 0xEF;
        }))
        return repaired;
    std::string text;
    text.reserve(repaired.size());
    for (size_t index = 0; index < repaired.size(); ++index) {
        const unsigned char byte = static_cast<unsigned char>(repaired[index]);
        if (byte < 0x20 && !IsStorableControl(byte)) {
            text += kReplacementCharacter;
            continue;
        }
        // U+FFFE and U+FFFF (EF BF BE, EF BF BF): the repaired text holds whole characters only.
        if (byte == 0xEF && index + 2 < repaired.size() && static_cast<unsigned char>(repaired[index + 1]) == 0xBF &&
            static_cast<unsigned char>(repaired[index + 2]) >= 0xBE) {
            text += kReplacementCharacter;
            index += 2;
            continue;
        }
        text += repaired[index];
    }
    return text;
}

std::string QvStoredRawBytes(std::string_view bytes)
{
    return QvStoredText(bytes) == bytes ? std::string() : Base64(bytes);
}

namespace {

std::string StoredBytes(std::string_view text, std::string_view rawBytes, bool nulAllowed)
{
    if (rawBytes.empty() || rawBytes.size() % 4 != 0)
        return std::string(text);
    std::string bytes(rawBytes.size() / 4 * 3 + 1, '\0');
    base64_decodestate state;
    base64_init_decodestate(&state);
    bytes.resize(base64_decode_block(rawBytes.data(), rawBytes.size(), bytes.data(), &state));
    // The decoder skips what is not base64: only a companion that encodes back to itself is whole.
    if (Base64(bytes) != rawBytes || (!nulAllowed && bytes.find('\0') != std::string::npos) ||
        QvStoredText(bytes) != text)
        return std::string(text);
    return bytes;
}

} // namespace

std::string QvStoredBytes(std::string_view text, std::string_view rawBytes)
{
    return StoredBytes(text, rawBytes, false);
}

std::string QvStoredValueBytes(std::string_view text, std::string_view rawBytes)
{
    return StoredBytes(text, rawBytes, true);
}
