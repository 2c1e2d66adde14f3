// The "YYYY-MM-DDTHH:MM:SSZ" date text of property lists, written and read.

#include "platform/QvPlistDateText.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms), so the
// conversion never depends on the time zone or on time_t's range.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // Counts years from March so that a leap day falls at the end of its year: January and
    // February 2000 are treated as months of year 1999.
    year -= month <= 2 ? 1 : 0;
    // Floor division by 400, since C++ division truncates toward zero: year -1 gives era -1, not
    // 0.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day of the March-based year: March gives (0 + 2) / 5 = 0, January gives (153 * 10 + 2) / 5 =
    // 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Traced for 1970-01-01: year 1969, era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and
    // 4 * 146097 + 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    // Again floor division, so days before an era's start fall into the previous era.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the next civil year, undoing the March shift of
    // DaysFromCivil.
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

bool IsLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(int64_t year, unsigned month)
{
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12; QvPlistParseDateText checks that before calling.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

void AppendDigits(std::string& out, int64_t value, int width)
{
    // Holds at most 8 digits; the callers pass non-negative values that fit their width (years 1
    // to 9999 in 4), and higher digits would be dropped.
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<size_t>(width));
}

// Reads `width` digits at `position`; false when any is not a digit.
bool ReadDigits(std::string_view text, size_t position, size_t width, unsigned& value)
{
    value = 0;
    // The caller keeps position + width within the text; QvPlistParseDateText has already checked
    // that its length is 20.
    for (size_t i = position; i < position + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
}

// Seconds of 0001-01-01T00:00:00Z and of 10000-01-01T00:00:00Z.
const double kFirstSecond = static_cast<double>(DaysFromCivil(1, 1, 1) * kSecondsPerDay);
const double kEndSecond = static_cast<double>(DaysFromCivil(10000, 1, 1) * kSecondsPerDay);

} // namespace

bool QvPlistAppendDateText(QvDate date, std::string& out)
{
    const double whole = std::floor(date.fSecondsSince1970);
    // Checked before anything is appended, so `out` stays unchanged on false; kEndSecond is
    // exclusive.
    if (!std::isfinite(whole) || whole < kFirstSecond || whole >= kEndSecond)
        return false;
    const auto seconds = static_cast<int64_t>(whole);
    int64_t days = seconds / kSecondsPerDay;
    int64_t secondOfDay = seconds % kSecondsPerDay;
    // Division truncates toward zero, so a time before 1970 needs a borrow: -1 gives days 0 and
    // secondOfDay -1, corrected to day -1 at 86399, which is 1969-12-31T23:59:59Z.
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --days;
    }
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(days, year, month, day);

    AppendDigits(out, year, 4);
    out += '-';
    AppendDigits(out, month, 2);
    out += '-';
    AppendDigits(out, day, 2);
    out += 'T';
    AppendDigits(out, secondOfDay / 3600, 2);
    out += ':';
    AppendDigits(out, secondOfDay / 60 % 60, 2);
    out += ':';
    AppendDigits(out, secondOfDay % 60, 2);
    out += 'Z';
    return true;
}

bool QvPlistParseDateText(std::string_view text, QvDate& date)
{
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return false;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDigits(text, 0, 4, year) || !ReadDigits(text, 5, 2, month) || !ReadDigits(text, 8, 2, day) ||
        !ReadDigits(text, 11, 2, hour) || !ReadDigits(text, 14, 2, minute) || !ReadDigits(text, 17, 2, second))
        return false;
    // The short-circuit order keeps DaysInMonth from seeing a month outside 1 to 12; February 29
    // passes only in leap years, and a second of 60 is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    const int64_t seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    date.fSecondsSince1970 = static_cast<double>(seconds);
    return true;
}
