#pragma once
// Texts from the card (file names, clip values, notes, job IDs) placed inside XML or HTML reports.
// Whatever bytes a name holds, the document stays well-formed and shows the name.

#include <string>
#include <string_view>

// The text with "&", "<" and ">" (and, with `escapeQuotes`, '"') as entity references. Bytes that
// are not valid UTF-8 and control characters other than TAB, LF and CR (which XML 1.0 cannot
// carry) become U+FFFD; `replaced`, when given, tells whether that happened.
std::string QvReportEscapeMarkup(std::string_view text, bool escapeQuotes, bool* replaced = nullptr);
