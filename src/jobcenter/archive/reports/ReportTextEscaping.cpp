// Escaping of texts from the card for XML and HTML reports.

#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include "foundation/QvUTF8.h"

#include <utf8.h>

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// U+FFFE and U+FFFF are valid UTF-8 but no XML character, not even as a reference.
bool IsXmlNonCharacter(std::string_view text, size_t at)
{
    return text.compare(at, 3, "\xEF\xBF\xBE") == 0 || text.compare(at, 3, "\xEF\xBF\xBF") == 0;
}

std::string Escape(std::string_view text, bool escapeQuotes, bool exactXml, bool* replaced)
{
    const std::string repaired = QvUTF8Repaired(text);
    bool changed = repaired.size() != text.size() || repaired != text;
    std::string escaped;
    escaped.reserve(repaired.size() + repaired.size() / 8);
    for (size_t at = 0; at < repaired.size(); ++at) {
        const char c = repaired[at];
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += escapeQuotes ? "&quot;" : "\"";
            break;
        case '\r':
            // XML's end-of-line handling reads a raw one as a line feed; a reference survives it.
            escaped += exactXml ? "&#13;" : "\r";
            break;
        case '\x7F':
            // An XML character: kept, as a reference that shows it.
            if (exactXml) {
                escaped += "&#127;";
            } else {
                escaped += kReplacementCharacter;
                changed = true;
            }
            break;
        default:
            if ((byte < 0x20 && c != '\t' && c != '\n') || IsXmlNonCharacter(repaired, at)) {
                escaped += kReplacementCharacter;
                changed = true;
                if (byte >= 0x80)
                    at += 2;
            } else {
                escaped += c;
            }
        }
    }
    if (replaced != nullptr)
        *replaced = changed;
    return escaped;
}

// The character that opens every code of QvReportEscapeName.
constexpr char32_t kCodeOpening = 0x27E8;
// Where QvReportNameCharacters puts the bytes that are not part of valid UTF-8.
constexpr char32_t kNameBytes = 0xDC00;

void AppendCode(std::string& text, const char* prefix, uint32_t value, int digits)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    text += "\xE2\x9F\xA8"; // ⟨
    text += prefix;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    for (int digit = digits - 1; digit >= 0; --digit)
        text += kHex[(value >> (4 * digit)) & 0xF];
    text += "\xE2\x9F\xA9"; // ⟩
}

// Calls `onCharacter(start, end, character)` for each character of valid UTF-8 in `name` and
// `onByte(byte)` for each byte that is not part of one: one call per byte, so the bytes of a broken
// sequence can be read back one by one.
template <typename OnCharacter, typename OnByte>
void ForEachNamePart(std::string_view name, OnCharacter onCharacter, OnByte onByte)
{
    auto at = name.begin();
    while (at != name.end()) {
        const auto invalid = utf8::find_invalid(at, name.end());
        while (at != invalid) {
            const auto start = at;
            const char32_t character = utf8::unchecked::next(at);
            onCharacter(start, at, character);
        }
        if (at != name.end()) {
            onByte(static_cast<unsigned char>(*at));
            ++at;
        }
    }
}

} // namespace

std::string QvReportEscapeName(std::string_view name)
{
    std::string text;
    text.reserve(name.size());
    ForEachNamePart(
        name,
        [&](std::string_view::iterator start, std::string_view::iterator end, char32_t character) {
            if (QvReportWritesAsCode(character))
                AppendCode(text, "U+", character, 4);
            else
                text.append(start, end);
        },
        [&](unsigned char byte) { AppendCode(text, "0x", byte, 2); });
    return text;
}

// Controls break a line, move the text or show as nothing; noncharacters no text may carry; "⟨"
// opens every code.
bool QvReportWritesAsCode(char32_t character)
{
    return character < 0x20 || (character >= 0x7F && character <= 0x9F) ||
           (character >= 0xFDD0 && character <= 0xFDEF) || (character & 0xFFFE) == 0xFFFE || character == kCodeOpening;
}

std::u32string QvReportNameCharacters(std::string_view name)
{
    std::u32string characters;
    characters.reserve(name.size());
    ForEachNamePart(
        name,
        [&](std::string_view::iterator, std::string_view::iterator, char32_t character) {
            characters.push_back(character);
        },
        [&](unsigned char byte) { characters.push_back(kNameBytes + byte); });
    return characters;
}

bool QvReportIsNameByte(char32_t character, unsigned char* byte)
{
    if (character < kNameBytes + 0x80 || character > kNameBytes + 0xFF)
        return false;
    if (byte != nullptr)
        *byte = static_cast<unsigned char>(character - kNameBytes);
    return true;
}

std::string QvReportCode(char32_t character)
{
    std::string code;
    if (unsigned char byte = 0; QvReportIsNameByte(character, &byte))
        AppendCode(code, "0x", byte, 2);
    else
        AppendCode(code, "U+", character, 4);
    return code;
}

std::string QvReportEscapeMarkup(std::string_view text, bool escapeQuotes, bool* replaced)
{
    return Escape(text, escapeQuotes, false, replaced);
}

std::string QvReportEscapeXmlText(std::string_view text, bool* replaced)
{
    return Escape(text, false, true, replaced);
}
