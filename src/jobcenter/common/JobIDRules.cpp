// What a job ID may hold, and the words that say why one is refused.

#include "jobcenter/common/JobIDRules.h"

#include "jobcenter/archive/reports/ReportTextEscaping.h"
#include "jobcenter/common/LocalizedPrompt.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace {

bool IsLineBreak(char32_t character)
{
    return character == 0x0A || character == 0x0B || character == 0x0C || character == 0x0D || character == 0x85 ||
           character == 0x2028 || character == 0x2029;
}

// The marks that set or turn the direction of the text around them.
bool IsDirectionMark(char32_t character)
{
    return character == 0x061C || character == 0x200E || character == 0x200F ||
           (character >= 0x202A && character <= 0x202E) || (character >= 0x2066 && character <= 0x2069);
}

bool IsCombiningMark(char32_t character)
{
    const int8_t type = u_charType(UChar32(character));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// The localisation key of why the reports write the character at `at` as its code.
const char* ReasonKey(const std::u32string& characters, size_t at, const std::vector<bool>& coded)
{
    const char32_t character = characters[at];
    if (QvReportIsNameByte(character))
        return "kJobIDHoldsByte";
    if (IsLineBreak(character))
        return "kJobIDHoldsLineBreak";
    if (character == 0x09)
        return "kJobIDHoldsTab";
    if (character < 0x20 || (character >= 0x7F && character <= 0x9F))
        return "kJobIDHoldsControl";
    if (IsDirectionMark(character))
        return "kJobIDHoldsDirectionMark";
    if (QvReportDependsOnNeighbours(character))
        return "kJobIDHoldsJoinerOrSelector";
    if (character == 0x27E8)
        return "kJobIDHoldsCodeBracket";
    if (IsCombiningMark(character) && (at == 0 || characters[at - 1] == '/' || coded[at - 1]))
        return "kJobIDHoldsLoneMark";
    if (QvReportIsInvisible(character))
        return "kJobIDHoldsInvisible";
    const int8_t type = u_charType(UChar32(character));
    if (type == U_SPACE_SEPARATOR || character == 0x2800)
        return "kJobIDHoldsSpaceLike";
    if (type == U_PRIVATE_USE_CHAR || type == U_UNASSIGNED || type == U_SURROGATE)
        return "kJobIDHoldsNoCharacter";
    // What is left is written as a code because it can pass for another character: for one of
    // ASCII, the words name that one, so the user knows what to type instead.
    if (QvReportLooksLikeAscii(character) != 0)
        return "kJobIDHoldsAsciiLookAlike";
    return "kJobIDHoldsLookAlike";
}

} // namespace

bool QvJobIDHoldsCodedCharacter(std::string_view jobID)
{
    return !QvJobIDRefusedCharacterWords(jobID).empty();
}

std::string QvJobIDRefusedCharacterWords(std::string_view jobID)
{
    // The reports' own rule: an ID they would write as it is stands in every report, the log and
    // the report folder's name exactly as typed.
    const std::u32string characters = QvReportNameCharacters(jobID);
    const std::vector<bool> coded = QvReportCodedCharacters(characters);
    const auto first = std::find(coded.begin(), coded.end(), true);
    if (first == coded.end())
        return {};
    const size_t at = size_t(first - coded.begin());
    const char twin = QvReportLooksLikeAscii(characters[at]);
    return QvLocalizedPrompt(ReasonKey(characters, at, coded), {QvReportCode(characters[at]), std::string(1, twin)});
}
