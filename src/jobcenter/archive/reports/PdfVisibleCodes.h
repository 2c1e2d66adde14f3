#pragma once
// Which characters of a text the PDF report draws as their code ("⟨U+200B⟩") instead of as they
// would be drawn: those that draw nothing or change no glyph, so that two names that differ by one
// of them never look the same on the page; and which of these a reader copies out as that code.

#include <string>
#include <vector>

// "⟨U+202E⟩" for U+202E (four hexadecimal digits, more where the character needs them), "⟨0xE9⟩"
// for the byte 0xE9 of a name: the code QvReportCode gives.
std::u32string QvPdfVisibleCode(char32_t character);

// By character of `text`, by Unicode's properties alone: drawn as its code (`drawn`), and copied
// out as that code (`copied`, the rest copy out as the character itself). In a name from the card
// or a clip value (`name`), both are the characters its TXT report writes as a code
// (QvReportCodedCharacters). In another text (a job ID, notes, a label), a byte that is not UTF-8,
// a control character and the line and paragraph separators are drawn and copied out as their
// code, and the other characters that draw nothing
// (QvReportIsInvisible) are drawn as their code, but for the joiners QvReportJoinerWorks keeps and
// a variation selector after a character it selects, as in a name. The text layout draws a kept
// joiner or selector as its code too where the face draws the same glyphs without it.
void QvPdfShownAsCode(const std::u32string& text, bool name, std::vector<bool>& drawn, std::vector<bool>& copied);
