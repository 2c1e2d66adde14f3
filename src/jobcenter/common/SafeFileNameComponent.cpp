// A user's text turned into one safe file-name component.

#include "jobcenter/common/SafeFileNameComponent.h"

#include <cstring>

// Each pass works byte by byte, so multibyte UTF-8 sequences pass through untouched; ".. x."
// becomes "_. x_", its first dot and last dot replaced while the space before x stays.
std::string QvSafeFileNameComponent(std::string_view text)
{
    if (text.empty())
        return "_";
    std::string safe(text);
    for (char& c : safe) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || QvFatRefusesCharacter(byte))
            c = '_';
    }
    if (safe.front() == '.')
        safe.front() = '_';
    for (size_t i = safe.size(); i > 0 && (safe[i - 1] == ' ' || safe[i - 1] == '.'); --i)
        safe[i - 1] = '_';
    return safe;
}

bool QvFatRefusesCharacter(char32_t character)
{
    // Zero is excluded because strchr would match the string's own terminator; characters at or
    // above 0x80 are never refused.
    return (character >= 0x01 && character <= 0x1F) ||
           (character < 0x80 && character != 0 && std::strchr("\"*:<>?\\|", static_cast<char>(character)) != nullptr);
}
