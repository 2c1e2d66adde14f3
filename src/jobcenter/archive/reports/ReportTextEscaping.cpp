// Escaping of texts from the card for XML and HTML reports.

#include "jobcenter/archive/reports/ReportTextEscaping.h"

#include "foundation/QvUTF8.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <utf8.h>

#include <algorithm>
#include <iterator>
#include <memory>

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

// The characters that open and close every code of QvReportEscapeName.
constexpr char32_t kCodeOpening = 0x27E8;
constexpr char32_t kCodeClosing = 0x27E9;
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

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool IsJoiner(char32_t character)
{
    return character == kZeroWidthJoiner || character == kZeroWidthNonJoiner;
}

bool IsVariationSelector(char32_t character)
{
    return u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_VARIATION_SELECTOR);
}

bool IsEmoji(char32_t character)
{
    return u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_EXTENDED_PICTOGRAPHIC);
}

// What extends an emoji: skin tones, selectors, tags, the keycap.
bool ExtendsEmoji(char32_t character)
{
    return u_getIntPropertyValue(static_cast<UChar32>(character), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND &&
           !IsEmoji(character);
}

// The joiner at `at` joins two emoji (each with what extends it) of a sequence Unicode recommends
// for general interchange, such as a family or a profession with its skin tone.
bool InRecommendedEmojiSequence(const std::u32string& text, size_t at)
{
    size_t start = at;
    for (;;) {
        size_t element = start;
        while (element > 0 && ExtendsEmoji(text[element - 1]))
            --element;
        if (element == 0 || !IsEmoji(text[element - 1]))
            return false;
        start = element - 1;
        if (start == 0 || text[start - 1] != kZeroWidthJoiner)
            break;
        --start;
    }
    size_t end = at + 1;
    for (;;) {
        if (end >= text.size() || !IsEmoji(text[end]))
            return false;
        ++end;
        while (end < text.size() && ExtendsEmoji(text[end]))
            ++end;
        if (end >= text.size() || text[end] != kZeroWidthJoiner)
            break;
        ++end;
    }
    std::u16string sequence;
    for (size_t index = start; index < end; ++index) {
        const char32_t character = text[index];
        if (character > 0xFFFF) {
            sequence += static_cast<char16_t>(0xD7C0 + (character >> 10));
            sequence += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
        } else {
            sequence += static_cast<char16_t>(character);
        }
    }
    return u_stringHasBinaryProperty(reinterpret_cast<const UChar*>(sequence.data()),
                                     static_cast<int32_t>(sequence.size()), UCHAR_RGI_EMOJI_ZWJ_SEQUENCE);
}

bool IsVirama(char32_t character)
{
    const int category = u_getIntPropertyValue(static_cast<UChar32>(character), UCHAR_INDIC_SYLLABIC_CATEGORY);
    return category == U_INSC_VIRAMA || category == U_INSC_INVISIBLE_STACKER;
}

bool IsIndicLetter(char32_t character)
{
    return u_getIntPropertyValue(static_cast<UChar32>(character), UCHAR_INDIC_SYLLABIC_CATEGORY) != U_INSC_OTHER;
}

int JoiningType(char32_t character)
{
    return u_getIntPropertyValue(static_cast<UChar32>(character), UCHAR_JOINING_TYPE);
}

bool HasOwnScript(char32_t character, UScriptCode* script)
{
    UErrorCode error = U_ZERO_ERROR;
    *script = uscript_getScript(static_cast<UChar32>(character), &error);
    return U_SUCCESS(error) && *script != USCRIPT_COMMON && *script != USCRIPT_INHERITED && *script != USCRIPT_UNKNOWN;
}

bool HasStringProperty(std::u32string_view text, UProperty property)
{
    UChar units[16];
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF32(units, 16, &length, reinterpret_cast<const UChar32*>(text.data()), static_cast<int32_t>(text.size()),
                   &error);
    return U_SUCCESS(error) && length <= 16 && u_stringHasBinaryProperty(units, length, property);
}

// The selector at `at` changes how the character before it looks: an emoji presentation of an
// emoji shown as text by default (a basic emoji or a keycap sequence Unicode recommends), a text
// presentation of an emoji shown as emoji by default, a selector of the base's own script
// (Mongolian). A presentation the character has anyway, or one of a character that is no emoji (a
// digit alone), changes nothing.
bool SelectsVariant(const std::u32string& characters, size_t at)
{
    const char32_t base = characters[at - 1];
    const char32_t selector = characters[at];
    const UChar32 code = static_cast<UChar32>(base);
    if (selector == 0xFE0F) {
        const std::u32string_view pair(characters.data() + at - 1, 2);
        const bool keycap =
            at + 1 < characters.size() && characters[at + 1] == 0x20E3 &&
            HasStringProperty(std::u32string_view(characters.data() + at - 1, 3), UCHAR_EMOJI_KEYCAP_SEQUENCE);
        return keycap ||
               (!u_hasBinaryProperty(code, UCHAR_EMOJI_PRESENTATION) && HasStringProperty(pair, UCHAR_BASIC_EMOJI));
    }
    if (selector == 0xFE0E)
        return u_hasBinaryProperty(code, UCHAR_EMOJI_PRESENTATION);
    UScriptCode ofSelector = USCRIPT_COMMON, ofBase = USCRIPT_COMMON;
    return HasOwnScript(selector, &ofSelector) && HasOwnScript(base, &ofBase) && ofSelector == ofBase;
}

// What an ICU transformation of UTF-16 text gives one character; empty when ICU cannot say.
template <typename Transform>
std::u16string Transformed(UChar32 code, Transform transform)
{
    UChar units[2];
    int32_t length = 0;
    U16_APPEND_UNSAFE(units, length, code);
    UChar out[32];
    UErrorCode error = U_ZERO_ERROR;
    const int32_t outLength = transform(units, length, out, 32, &error);
    if (U_FAILURE(error))
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(out), static_cast<size_t>(outLength));
}

// The skeleton Unicode's confusable data (UTS #39, through ICU) gives a character: two characters
// with one skeleton look alike.
std::u16string Skeleton(const USpoofChecker* checker, UChar32 code)
{
    return Transformed(code, [checker](const UChar* in, int32_t length, UChar* out, int32_t room, UErrorCode* error) {
        return uspoof_getSkeleton(checker, 0, in, length, out, room, error);
    });
}

// The character's compatibility form (NFKC).
std::u16string Compatible(const UNormalizer2* compatibility, UChar32 code)
{
    return Transformed(code,
                       [compatibility](const UChar* in, int32_t length, UChar* out, int32_t room, UErrorCode* error) {
                           return unorm2_normalize(compatibility, in, length, out, room, error);
                       });
}

bool IsWide(UChar32 code)
{
    const int width = u_getIntPropertyValue(code, UCHAR_EAST_ASIAN_WIDTH);
    return width == U_EA_WIDE || width == U_EA_FULLWIDTH;
}

// The skeletons of printable ASCII and the space, from U+0020 on.
std::vector<std::u16string> AsciiSkeletons(const USpoofChecker* checker)
{
    std::vector<std::u16string> ascii;
    for (UChar32 code = 0x20; code < 0x7F; ++code)
        ascii.push_back(Skeleton(checker, code));
    return ascii;
}

// The symbols, punctuation marks and spaces outside ASCII that could pass for another character,
// by Unicode's confusable data (through ICU) or their compatibility form (NFKC): those that show
// the structure of a report's text, a "/" (within what they draw: "//", "c/o") or an angle bracket
// of the codes ("⟨", "⟩"), whatever their width; and those drawn as narrow as ASCII that look like
// one ASCII character ("꞉" like ":", "‐" like "-", U+1680 like a space). Letters (Katakana NO, the ideograph U+4E3F,
// Hiragana KU, the click U+01C3), marks and digits of a script are words of their script, not codes.
bool LooksLikeAnother(char32_t character)
{
    static const std::vector<char32_t> lookAlikes = [] {
        std::vector<char32_t> found;
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker(uspoof_open(&error), &uspoof_close);
        const UNormalizer2* compatibility = unorm2_getNFKCInstance(&error);
        if (U_FAILURE(error))
            return found;
        const std::u16string opening = Skeleton(checker.get(), kCodeOpening);
        const std::u16string closing = Skeleton(checker.get(), kCodeClosing);
        const std::vector<std::u16string> ascii = AsciiSkeletons(checker.get());
        constexpr uint32_t kNoLetter = U_GC_S_MASK | U_GC_P_MASK | U_GC_ZS_MASK;
        for (UChar32 code = 0x80; code <= 0x10FFFF; ++code) {
            if ((U_GET_GC_MASK(code) & kNoLetter) == 0 || code == UChar32(kCodeOpening) ||
                code == UChar32(kCodeClosing))
                continue;
            const std::u16string skeleton = Skeleton(checker.get(), code);
            const bool structure = skeleton.find(u'/') != std::u16string::npos ||
                                   Compatible(compatibility, code).find(u'/') != std::u16string::npos ||
                                   skeleton == opening || skeleton == closing;
            const bool likeAscii =
                !IsWide(code) && !skeleton.empty() && std::find(ascii.begin(), ascii.end(), skeleton) != ascii.end();
            if (structure || likeAscii)
                found.push_back(static_cast<char32_t>(code));
        }
        return found;
    }();
    return std::binary_search(lookAlikes.begin(), lookAlikes.end(), character);
}

// The printable ASCII character Unicode's confusable data gives the character's look, 0 for none.
char AsciiTwin(char32_t character)
{
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, decltype(&uspoof_close)> checker(uspoof_open(&error), &uspoof_close);
    if (U_FAILURE(error))
        return 0;
    const std::u16string skeleton = Skeleton(checker.get(), static_cast<UChar32>(character));
    const std::vector<std::u16string> ascii = AsciiSkeletons(checker.get());
    // From "!" on: what passes for a space is told as space-like.
    const auto found = std::find(ascii.begin() + 1, ascii.end(), skeleton);
    return skeleton.empty() || found == ascii.end() ? 0 : static_cast<char>(0x20 + (found - ascii.begin()));
}

// A mark Unicode draws over its letter (canonical combining class Overlay) and no script has for
// its own: a slash (U+0337, U+0338, U+20EB), a stroke, a line or a ring through the letter, which
// would make it look like another letter or a "/" between two names.
bool IsOverlay(char32_t character)
{
    UScriptCode script = USCRIPT_COMMON;
    return u_getCombiningClass(static_cast<UChar32>(character)) == 1 && !HasOwnScript(character, &script);
}

// The overlay and the character before it make one character of their own ("=" and U+0338 are
// "≠"), which is what is drawn.
bool ComposesWith(char32_t before, char32_t overlay)
{
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* composition = unorm2_getNFCInstance(&error);
    return U_SUCCESS(error) &&
           unorm2_composePair(composition, static_cast<UChar32>(before), static_cast<UChar32>(overlay)) >= 0;
}

// A text of spaces alone would read as no text at all.
bool OnlySpaces(const std::u32string& characters)
{
    return !characters.empty() &&
           std::all_of(characters.begin(), characters.end(), [](char32_t c) { return c == U' '; });
}

} // namespace

std::string QvReportEscapeName(std::string_view name)
{
    // Printable ASCII other than spaces alone needs no code: most names are such.
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; }) &&
        name.find_first_not_of(' ') != std::string_view::npos)
        return std::string(name);
    const std::u32string characters = QvReportNameCharacters(name);
    const std::vector<bool> coded = QvReportCodedCharacters(characters);
    std::string text;
    text.reserve(name.size() + name.size() / 4);
    for (size_t at = 0; at < characters.size(); ++at) {
        if (coded[at])
            text += QvReportCode(characters[at]);
        else
            utf8::unchecked::append(static_cast<uint32_t>(characters[at]), std::back_inserter(text));
    }
    return text;
}

bool QvReportIsInvisible(char32_t character)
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

// Controls break a line, move the text or show as nothing; noncharacters no text may carry; "⟨"
// opens every code; the other spaces and the blank pattern look like a plain space, or two.
bool QvReportWritesAsCode(char32_t character)
{
    if (character < 0x20 || (character >= 0x7F && character <= 0x9F) || (character >= 0xFDD0 && character <= 0xFDEF) ||
        (character & 0xFFFE) == 0xFFFE || character == kCodeOpening)
        return true;
    if (character == 0x00A0 || (character >= 0x2000 && character <= 0x200A) || character == 0x202F ||
        character == 0x205F || character == 0x3000 || character == 0x2800)
        return true;
    if (character < 0x80)
        return false;
    // A private-use character is drawn as whatever a face puts there, an unassigned one as a box.
    const int8_t category = u_charType(static_cast<UChar32>(character));
    if (category == U_PRIVATE_USE_CHAR || category == U_UNASSIGNED || LooksLikeAnother(character))
        return true;
    return QvReportIsInvisible(character) && !IsJoiner(character) && !IsVariationSelector(character);
}

char QvReportLooksLikeAscii(char32_t character)
{
    return character >= 0x80 && LooksLikeAnother(character) ? AsciiTwin(character) : 0;
}

bool QvReportDependsOnNeighbours(char32_t character)
{
    return IsJoiner(character) || IsVariationSelector(character);
}

bool QvReportJoinerWorks(const std::u32string& characters, size_t at)
{
    const char32_t joiner = characters[at];
    if (!IsJoiner(joiner))
        return false;
    if (joiner == kZeroWidthJoiner && InRecommendedEmojiSequence(characters, at))
        return true;
    const char32_t before = at > 0 ? characters[at - 1] : 0;
    const char32_t after = at + 1 < characters.size() ? characters[at + 1] : 0;
    // A virama before it: a half form or a chillu (joiner), no conjunct (non-joiner, before a
    // letter); after it: an eyelash or other explicit form (joiner).
    if (IsVirama(before) && (joiner == kZeroWidthJoiner || IsIndicLetter(after)))
        return true;
    if (joiner == kZeroWidthJoiner && IsVirama(after))
        return true;
    // Joining scripts: whether the letters on either side (past their marks) join towards it.
    size_t left = at;
    while (left > 0 && JoiningType(characters[left - 1]) == U_JT_TRANSPARENT)
        --left;
    size_t right = at + 1;
    while (right < characters.size() && JoiningType(characters[right]) == U_JT_TRANSPARENT)
        ++right;
    const int leftType = left > 0 ? JoiningType(characters[left - 1]) : U_JT_NON_JOINING;
    const int rightType = right < characters.size() ? JoiningType(characters[right]) : U_JT_NON_JOINING;
    const bool leftJoins =
        leftType == U_JT_DUAL_JOINING || leftType == U_JT_LEFT_JOINING || leftType == U_JT_JOIN_CAUSING;
    const bool rightJoins =
        rightType == U_JT_DUAL_JOINING || rightType == U_JT_RIGHT_JOINING || rightType == U_JT_JOIN_CAUSING;
    // Two letters that join anyway take the same forms beside a joiner; a non-joiner parts them.
    return joiner == kZeroWidthNonJoiner ? leftJoins && rightJoins : leftJoins != rightJoins;
}

std::vector<bool> QvReportCodedCharacters(const std::u32string& characters)
{
    if (OnlySpaces(characters))
        return std::vector<bool>(characters.size(), true);
    std::vector<bool> coded(characters.size(), false);
    for (size_t at = 0; at < characters.size(); ++at) {
        const char32_t character = characters[at];
        if (character < 0x80) {
            coded[at] = QvReportWritesAsCode(character);
            continue;
        }
        const bool afterCodeOrNothing = at == 0 || characters[at - 1] == U'/' || coded[at - 1];
        if (QvReportIsNameByte(character) || QvReportWritesAsCode(character))
            coded[at] = true;
        else if (IsJoiner(character))
            coded[at] = !QvReportJoinerWorks(characters, at);
        else if (IsVariationSelector(character))
            coded[at] = afterCodeOrNothing || !SelectsVariant(characters, at);
        else if (IsOverlay(character))
            coded[at] = afterCodeOrNothing || !ComposesWith(characters[at - 1], character);
        else
            // A mark with no letter of its name to stand on would sit on the slash or the code
            // before it, or on nothing.
            coded[at] = afterCodeOrNothing && (U_GET_GC_MASK(static_cast<UChar32>(character)) & U_GC_M_MASK) != 0;
    }
    return coded;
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
