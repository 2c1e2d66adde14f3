#pragma once
// Which characters of a text the PDF report draws as their code ("⟨U+200B⟩") instead of as they
// would be drawn: those that draw nothing or change no glyph, so that two names that differ by one
// of them never look the same on the page. The Unicode properties come from ICU.

#include <functional>
#include <string>
#include <vector>

// The characters shown as their code wherever they stand: controls (TAB, line breaks, DEL, C1),
// format characters, the line and paragraph separators and the other default-ignorable characters
// (bidirectional controls, zero-width characters, soft hyphen, word joiner, variation selectors...).
// Not the prepended concatenation marks (U+0600 and its likes), which are drawn.
bool QvPdfMayShowAsCode(char32_t character);

// Of the characters drawn as their code, those whose code is also the text the PDF carries, as the
// TXT report writes them (QvReportEscapeName), so that none is copied out as a space, nothing or
// another name: controls, noncharacters, "⟨" and the bytes of a name that are not UTF-8 (as
// QvReportNameCharacters gives them). The others copy out as the character itself.
bool QvPdfCopiesOutAsCode(char32_t character);

// "⟨U+202E⟩" for U+202E (four hexadecimal digits, more where the character needs them), "⟨0xE9⟩"
// for the byte 0xE9 of a name: the code QvReportCode gives.
std::u32string QvPdfVisibleCode(char32_t character);

// True for the base character and variation selector that a face draws as a variant of its own.
using PdfSelectsVariant = std::function<bool(char32_t base, char32_t selector)>;

// By character of `text`: drawn as its code. A byte of a name that is not UTF-8 always is; in a name
// from the card (`name`), so is every character its TXT report writes as a code. Of the characters QvPdfMayShowAsCode names, these stay
// as they work: a zero width joiner between two emoji (an emoji sequence, skin tones and selectors
// after the first one); a zero width joiner or non-joiner between letters of a script that joins or
// forms conjuncts (Arabic and Persian, Syriac, the Indic and other Brahmic scripts); and a variation
// selector after a character it selects: U+FE0E or U+FE0F after an emoji, a Mongolian selector after
// a Mongolian letter, any other one where the face draws a variant for the pair.
std::vector<bool> QvPdfShownAsCode(const std::u32string& text, bool name, const PdfSelectsVariant& selectsVariant);
