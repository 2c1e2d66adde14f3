#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include "foundation/QvUTF8.h"

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

} // namespace

std::string QvReportEscapeMarkup(std::string_view text, bool escapeQuotes, bool* replaced)
{
    const std::string repaired = QvUTF8Repaired(text);
    bool changed = repaired.size() != text.size() || repaired != text;
    std::string escaped;
    escaped.reserve(repaired.size() + repaired.size() / 8);
    for (const char c : repaired) {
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
        default:
            if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
                escaped += kReplacementCharacter;
                changed = true;
            } else {
                escaped += c;
            }
        }
    }
    if (replaced != nullptr)
        *replaced = changed;
    return escaped;
}
