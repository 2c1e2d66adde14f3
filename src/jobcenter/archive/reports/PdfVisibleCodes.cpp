// The characters the PDF report draws as their code, by their Unicode properties.

#include "jobcenter/archive/reports/PdfVisibleCodes.h"

#include "jobcenter/archive/reports/ReportTextEscaping.h"

std::u32string QvPdfVisibleCode(char32_t character)
{
    // The code is ASCII between U+27E8 and U+27E9.
    const std::string code = QvReportCode(character);
    std::u32string characters = U"\u27E8";
    for (size_t at = 3; at + 3 < code.size(); ++at)
        characters += static_cast<char32_t>(code[at]);
    characters += U'\u27E9';
    return characters;
}

void QvPdfShownAsCode(const std::u32string& text, bool name, std::vector<bool>& drawn, std::vector<bool>& copied)
{
    if (name) {
        drawn = QvReportCodedCharacters(text);
        copied = drawn;
        return;
    }
    // The name's rule for what draws nothing; the rest of the text stands as it is.
    const std::vector<bool> asInName = QvReportCodedCharacters(text);
    drawn.assign(text.size(), false);
    copied.assign(text.size(), false);
    for (size_t at = 0; at < text.size(); ++at) {
        const char32_t character = text[at];
        // What a reader would take for a line break or an end of the text goes as its code.
        if (QvReportIsNameByte(character) || character < 0x20 || (character >= 0x7F && character <= 0x9F) ||
            character == 0x2028 || character == 0x2029) {
            drawn[at] = copied[at] = true;
            continue;
        }
        drawn[at] = asInName[at] && QvReportIsInvisible(character);
    }
}
