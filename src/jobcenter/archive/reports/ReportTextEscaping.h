#pragma once
// Texts from the card (file names, clip values, notes, job IDs) placed inside XML or HTML reports.
// Whatever bytes a name holds, the document stays well-formed and shows the name.

#include <string>
#include <string_view>

// The text with "&", "<" and ">" (and, with `escapeQuotes`, '"') as entity references. Bytes that
// are not valid UTF-8, control characters other than TAB, LF and CR (which XML 1.0 cannot carry),
// DEL, U+FFFE and U+FFFF become U+FFFD; `replaced`, when given, tells whether that happened.
std::string QvReportEscapeMarkup(std::string_view text, bool escapeQuotes, bool* replaced = nullptr);

// The same for the text of an XML element that a reader must give back exactly: a carriage return,
// which every XML reader turns into a line feed (alone or before one), is written as "&#13;", and
// DEL, an XML character, as "&#127;". What XML cannot carry at all (bytes that are not valid UTF-8,
// the other control characters, U+FFFE, U+FFFF) cannot be given back: it becomes U+FFFD as above.
std::string QvReportEscapeXmlText(std::string_view text, bool* replaced = nullptr);
