// The characters the PDF report draws as their code, by their Unicode properties.

#include "jobcenter/archive/reports/PdfVisibleCodes.h"

#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool IsEmoji(char32_t character)
{
    return u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// An emoji ends just before `at`: an emoji followed by what extends it (skin tones, selectors).
bool EmojiEndsBefore(const std::u32string& text, size_t at)
{
    while (at > 0 &&
           u_getIntPropertyValue(static_cast<UChar32>(text[at - 1]), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND &&
           !IsEmoji(text[at - 1]))
        --at;
    return at > 0 && IsEmoji(text[at - 1]);
}

// A character of a script whose shaping a joiner or non-joiner changes: one that joins its
// neighbours (or is a mark between them) or has a place in an Indic syllable.
bool TakesJoiners(char32_t character)
{
    const UChar32 code = static_cast<UChar32>(character);
    return u_getIntPropertyValue(code, UCHAR_JOINING_TYPE) != U_JT_NON_JOINING ||
           u_getIntPropertyValue(code, UCHAR_INDIC_SYLLABIC_CATEGORY) != U_INSC_OTHER;
}

bool HasOwnScript(char32_t character, UScriptCode* script)
{
    UErrorCode error = U_ZERO_ERROR;
    *script = uscript_getScript(static_cast<UChar32>(character), &error);
    return U_SUCCESS(error) && *script != USCRIPT_COMMON && *script != USCRIPT_INHERITED && *script != USCRIPT_UNKNOWN;
}

// The selector after `base` picks a glyph of it.
bool SelectsVariant(char32_t base, char32_t selector, const PdfSelectsVariant& selectsVariant)
{
    if ((selector == 0xFE0E || selector == 0xFE0F) && u_hasBinaryProperty(static_cast<UChar32>(base), UCHAR_EMOJI))
        return true;
    UScriptCode ofSelector = USCRIPT_COMMON, ofBase = USCRIPT_COMMON;
    if (HasOwnScript(selector, &ofSelector) && HasOwnScript(base, &ofBase) && ofSelector == ofBase)
        return true;
    return selectsVariant && selectsVariant(base, selector);
}

} // namespace

bool QvPdfMayShowAsCode(char32_t character)
{
    const UChar32 code = static_cast<UChar32>(character);
    switch (u_charType(code)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
        return !u_hasBinaryProperty(code, UCHAR_PREPENDED_CONCATENATION_MARK);
    default:
        return u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
    }
}

bool QvPdfCopiesOutAsCode(char32_t character)
{
    return QvReportWritesAsCode(character) || QvReportIsNameByte(character);
}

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

std::vector<bool> QvPdfShownAsCode(const std::u32string& text, bool name, const PdfSelectsVariant& selectsVariant)
{
    std::vector<bool> shown(text.size(), false);
    for (size_t at = 0; at < text.size(); ++at) {
        const char32_t character = text[at];
        if (QvReportIsNameByte(character) || (name && QvReportWritesAsCode(character))) {
            shown[at] = true;
            continue;
        }
        if (!QvPdfMayShowAsCode(character))
            continue;
        const bool inside = at > 0 && at + 1 < text.size();
        if (character == kZeroWidthJoiner && inside && EmojiEndsBefore(text, at) && IsEmoji(text[at + 1]))
            continue;
        if ((character == kZeroWidthJoiner || character == kZeroWidthNonJoiner) && inside &&
            TakesJoiners(text[at - 1]) && TakesJoiners(text[at + 1]))
            continue;
        if (at > 0 && !shown[at - 1] &&
            u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_VARIATION_SELECTOR) &&
            SelectsVariant(text[at - 1], character, selectsVariant))
            continue;
        shown[at] = true;
    }
    return shown;
}
