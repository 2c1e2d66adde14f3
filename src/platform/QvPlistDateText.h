#pragma once
// The date text of XML property lists (and of the JSON writer): "YYYY-MM-DDTHH:MM:SSZ" in UTC.

#include "platform/QvDate.h"

#include <string>
#include <string_view>

// Appends the date's text to `out`, the fraction of the second dropped (rounded down, as every XML
// property list does). False, with `out` unchanged, for a non-finite date or one outside the years
// 1 to 9999.
bool QvPlistAppendDateText(QvDate date, std::string& out);

// Reads exactly that form with a valid calendar date and time; false otherwise.
bool QvPlistParseDateText(std::string_view text, QvDate& date);
