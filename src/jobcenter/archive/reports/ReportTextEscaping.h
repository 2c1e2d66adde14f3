#pragma once
// Texts from the card (file names, clip values, notes, job IDs) placed inside reports. In XML and
// HTML reports whatever bytes a name holds, the document stays well-formed and shows the name; the
// text reports (TXT, CSV) write every name so that two different names never read the same.

#include <string>
#include <string_view>
#include <vector>

// The text with "&", "<" and ">" (and, with `escapeQuotes`, '"') as entity references. Bytes that
// are not valid UTF-8, control characters other than TAB, LF and CR (which XML 1.0 cannot carry),
// DEL, U+FFFE and U+FFFF become U+FFFD; `replaced`, when given, tells whether that happened.
std::string QvReportEscapeMarkup(std::string_view text, bool escapeQuotes, bool* replaced = nullptr);

// The same for the text of an XML element that a reader must give back exactly: a carriage return,
// which every XML reader turns into a line feed (alone or before one), is written as "&#13;", and
// DEL, an XML character, as "&#127;". What XML cannot carry at all (bytes that are not valid UTF-8,
// the other control characters, U+FFFE, U+FFFF) cannot be given back: it becomes U+FFFD as above.
std::string QvReportEscapeXmlText(std::string_view text, bool* replaced = nullptr);

// A name from the card (its bytes) as the text reports write it: valid UTF-8 text as it is, and each
// part that is no plain text or could pass for another as a visible code in angle brackets, the
// characters QvReportCodedCharacters names. A character is written "⟨U+XXXX⟩" (four hex digits or
// more, as the PDF shows it) and each byte that is not part of valid UTF-8 "⟨0xHH⟩". U+27E8 "⟨"
// itself, which starts every code, is written "⟨U+27E8⟩", so the text never holds a "⟨" that starts
// no code and every name has a text of its own. The result is valid UTF-8.
std::string QvReportEscapeName(std::string_view name);

// The characters that are written as their code wherever they stand: controls (U+0000 to U+001F,
// U+007F to U+009F, so TAB and the line breaks too), noncharacters (U+FDD0 to U+FDEF, U+FFFE,
// U+FFFF and their likes in every plane), "⟨", the characters that draw nothing (QvReportIsInvisible)
// but the joiners and variation selectors, which depend on their neighbours, the characters that
// look like a space: U+00A0, U+2000 to U+200A, U+202F, U+205F, U+3000 and the blank U+2800; the
// private-use and unassigned code points; the symbols and punctuation that Unicode's confusable
// data or their compatibility form gives as a "/" (U+2044, U+2215, U+29F8, U+FF0F, "℅", ...) or as
// an angle bracket of the codes (U+2329, U+3008, U+276C, and their closing twins); and the symbols,
// punctuation and spaces, as narrow as ASCII, that it gives as one ASCII character (U+0589 and
// U+A789 like ":", U+2010 like "-", U+2019 like "'", U+00D7 like "x"). Letters are not codes.
bool QvReportWritesAsCode(char32_t character);

// The printable ASCII character a look-alike the reports write as its code passes for ("'" for
// U+2019, "/" for U+2215), 0 for any other character.
char QvReportLooksLikeAscii(char32_t character);

// The zero width joiner and non-joiner and the variation selectors: whether they change anything
// depends on the characters beside them.
bool QvReportDependsOnNeighbours(char32_t character);

// The characters that draw nothing or are not drawn as themselves: controls, format characters
// (bidirectional controls, zero width characters, soft hyphen, ...), the line and paragraph
// separators and the other default-ignorable characters. Not the prepended concatenation marks
// (U+0600 and its likes), which are drawn. Unicode properties from ICU.
bool QvReportIsInvisible(char32_t character);

// By character of a name (as QvReportNameCharacters gives it), whether the text reports write it as
// its code: every space of a name of spaces alone (which would read as nothing), a byte that is not
// UTF-8, a character QvReportWritesAsCode names, a combining mark with no letter of its name to
// stand on (at the name's start, after "/" or after a code), a mark drawn over its letter (Unicode's
// overlays of no one script: U+0337, U+0338, U+20EB, ...) unless it makes one character with the
// one before it ("=" and U+0338 are "≠"), a joiner that
// QvReportJoinerWorks does not keep, and a variation selector unless it follows an uncoded character
// whose look it changes (U+FE0F after an emoji shown as text by default that it makes a basic emoji
// or keycap sequence Unicode recommends, U+FE0E after an emoji shown as emoji by default, a
// Mongolian selector after a Mongolian letter). The PDF report draws each of these as the same code.
std::vector<bool> QvReportCodedCharacters(const std::u32string& characters);

// Whether the zero width joiner or non-joiner at `at` changes how its neighbours are shaped: inside
// an emoji ZWJ sequence that Unicode recommends (RGI); beside a virama of an Indic or other Brahmic
// script (a half form, a conjunct broken, a chillu, an eyelash RA); or, in a joining script (Arabic,
// Syriac, ...), a non-joiner between two letters that would join, a joiner beside a letter that
// joins it while the letter on its other side does not. Anywhere else it draws nothing.
bool QvReportJoinerWorks(const std::u32string& characters, size_t at);

// A name's characters as QvReportEscapeName reads them: each byte that is not part of valid UTF-8
// stands as U+DC00 plus its value, a lone surrogate that no valid UTF-8 decodes to.
std::u32string QvReportNameCharacters(std::string_view name);
// The byte such a character stands for; false for every other character.
bool QvReportIsNameByte(char32_t character, unsigned char* byte = nullptr);

// The code QvReportEscapeName writes for a character: "⟨0xE9⟩" for a byte as above, "⟨U+0001⟩"
// (four hex digits or more) for any other.
std::string QvReportCode(char32_t character);
