// Escaping of texts from the card for XML and HTML reports.

#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include "foundation/QvUTF8.h"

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

} // namespace

std::string QvReportEscapeMarkup(std::string_view text, bool escapeQuotes, bool* replaced)
{
    return Escape(text, escapeQuotes, false, replaced);
}

std::string QvReportEscapeXmlText(std::string_view text, bool* replaced)
{
    return Escape(text, false, true, replaced);
}
