#pragma once
// Dates and durations. A time is seconds since 1970 as a double, shown in local time through
// strftime/strptime formats (the job center uses "%Y-%m-%d %H:%M:%S"). Every date text is written
// and read in the C locale, so month and day names are English whatever the user's language.
// A duration is split into a QvDateTimeRec that can be compared, added and printed.
//
// A char* result is a malloc'ed block that the caller frees with free(). Every function reports a
// QvError through its result or a trailing QvError* that may be null (0 on success).

#include "foundation/QvError.h"
#include "platform/QvDate.h"

#include <cstdint>
#include <locale.h>
#include <string>

// Codes raised here.
constexpr QvError kQvDateTimeNullText = -6; // null text, or the day word cannot be localised
constexpr QvError kQvDateTimeAllocationFailed = -14;
constexpr QvError kQvDateTimeUnknownFlags = -15;     // split flags outside 1, 2, 4, 8, 16
constexpr QvError kQvDateTimeTextMismatch = -16;     // text does not match its format, or null text
constexpr QvError kQvDateTimeConversionFailed = -30; // conversion failed or malformed duration
constexpr QvError kQvDateTimeNoDate = -33;           // no usable date

// A duration or a time of day. fTime packs, from the least significant bit: microseconds (16 bits,
// 0-999), milliseconds (16 bits, 0-999), seconds (8 bits, 0-59), minutes (8 bits, 0-59), hours
// (8 bits, 0-23) and 8 bits that stay 0. fDays counts whole days (up to 65,535 from a split; a sum
// of two records may go past that and is kept whole rather than wrapped).
struct QvDateTimeRec
{
    uint64_t fTime = 0;
    uint32_t fDays = 0;

    constexpr unsigned microseconds() const { return unsigned(fTime & 0xFFFF); }
    constexpr unsigned milliseconds() const { return unsigned((fTime >> 16) & 0xFFFF); }
    constexpr unsigned seconds() const { return unsigned((fTime >> 32) & 0xFF); }
    constexpr unsigned minutes() const { return unsigned((fTime >> 40) & 0xFF); }
    constexpr unsigned hours() const { return unsigned((fTime >> 48) & 0xFF); }
    constexpr unsigned days() const { return fDays; }

    // Packs the fields; each is cut to the width of its slot.
    static constexpr QvDateTimeRec make(uint32_t days, unsigned hours, unsigned minutes, unsigned seconds,
                                        unsigned milliseconds = 0, unsigned microseconds = 0)
    {
        QvDateTimeRec rec;
        rec.fTime = (uint64_t(hours & 0xFF) << 48) | (uint64_t(minutes & 0xFF) << 40) |
                    (uint64_t(seconds & 0xFF) << 32) | (uint64_t(milliseconds & 0xFFFF) << 16) |
                    uint64_t(microseconds & 0xFFFF);
        rec.fDays = days;
        return rec;
    }

    friend bool operator==(const QvDateTimeRec&, const QvDateTimeRec&) = default;
};

// Split flags: the fields that a conversion fills.
constexpr unsigned kQvDateTimeSplitMilliseconds = 1;
constexpr unsigned kQvDateTimeSplitSeconds = 2;
constexpr unsigned kQvDateTimeSplitMinutes = 4;
constexpr unsigned kQvDateTimeSplitHours = 8;
constexpr unsigned kQvDateTimeSplitDays = 16;
constexpr unsigned kQvDateTimeSplitAll = 31;

// Results of QvDateTimeCompare.
constexpr int kQvDateTimeEarlier = 1;
constexpr int kQvDateTimeSame = 2;
constexpr int kQvDateTimeLater = 3;

// ---- Times and texts ----

// The current time in whole seconds.
double QvDateTimeGetCurrentTime();

// The one C-locale object through which every stored date and log time is formatted and parsed.
locale_t QvDateTimeCLocale();

// The time in local time, formatted with strftime (C locale, no length limit); -16 for a null
// format, -30 when the time has no local calendar form, -14 when memory runs out.
char* QvDateTimeCreateStringForTime(const char* format, QvError* error, double time);
char* QvDateTimeCreateCurrentDateString(const char* format, QvError* error);

// Parses the text with strptime (C locale) and converts it from local time with mktime, the
// platform deciding daylight saving time: a time in a daylight-saving gap is normalised, and one
// in the hour that repeats when the clocks go back reads as the earlier of its two times. The
// whole text must match; only blanks may follow. -16 for a null text or format or a text that
// does not match, -30 when the result cannot be converted. Returns 0 on failure.
double QvDateTimeGetTimeFromString(const char* text, const char* format, QvError* error);

// True when the text parses with the format (code 0, or -30 when it parses but cannot be
// converted); false with -16 otherwise.
bool QvDateTimeIsDateStringAlreadyFormatted(const char* text, const char* format, QvError* error);

// Parses the malloc'ed *text with `fromFormat`, formats that time with `toFormat`, frees the old
// string and stores the new one. -16 for a null pointer or string; otherwise the parse and format
// codes, with *text unchanged on failure.
QvError QvDateTimeReformatDateString(char** text, const char* fromFormat, const char* toFormat);

// The interval text (see QvDateTimeCreateTimeIntervalString) of second - first, both parsed with
// the format.
char* QvDateTimeCreateTimeIntervalStringWithDateStrings(const char* first, const char* second, const char* format,
                                                        QvError* error);

// ---- Durations ----

// Splits a number of seconds. The fraction is taken to the nearest microsecond, then cut to
// milliseconds (a rounding that reaches a whole second carries into the seconds). Each field is
// filled only when its flag is given; the split itself is always positional (without the hours
// flag the minutes are still minutes, and the hours are dropped). -15 for unknown flag bits,
// -30 for a negative or non-finite number or more than 65,535 days; an empty record on failure.
QvDateTimeRec QvDateTimeCreateWithTime(double seconds, unsigned flags, QvError* error);
// With every flag.
QvDateTimeRec QvDateTimeCreateWithTime(double seconds, QvError* error);

// 1 when `first` is earlier, 2 when equal, 3 when later (days, hours, ... microseconds).
int QvDateTimeCompare(const QvDateTimeRec& first, const QvDateTimeRec& second);

// The field-wise sum, carrying microseconds and milliseconds at 1000, seconds and minutes at 60,
// hours at 24 into the days.
QvDateTimeRec QvDateTimeAdd(const QvDateTimeRec& first, const QvDateTimeRec& second);

// "HH:MM:SS" of the record's hours, minutes and seconds; -14 when it cannot be allocated.
char* QvDateTimeCreateDurationString(const QvDateTimeRec& record, QvError* error);

// Reads "H:M:S" from the end of the text (only its last 128 characters are looked at): the
// seconds after the last ":", the minutes between the last two, the hours before those. Each
// part reads its leading decimal digits (none reads as 0). -6 for a null text; -30 for fewer than
// two ":" or a part too large for its field (hours over 23, minutes or seconds over 59).
QvDateTimeRec QvDateTimeGetDateTimeFromDurationString(const char* text, QvError* error);

// The text of end - start: "HH:MM:SS" under one day, else "<days> <Day|Days>, HH:MM:SS" with the
// localised "kDay" (exactly one day) or "kDaysPlural". An end earlier than the start (the clock set
// back) counts as 0. -6 when the day word cannot be localised, -30 for non-finite times.
char* QvDateTimeCreateTimeIntervalString(QvError* error, double start, double end);

// ---- String and date forms ----

// The formatted current time or given time; codes as QvDateTimeCreateStringForTime ("" on failure).
std::string QvDateTimeCreateCurrentDateCFString(const char* format, QvError* error);
std::string QvDateTimeQvStringCreateCFStringForTime(const char* format, QvError* error, double time);
inline std::string QvDateTimeGetCurrentDateNSString(const char* format, QvError* error)
{
    return QvDateTimeCreateCurrentDateCFString(format, error);
}
inline std::string QvDateTimeGetNSStringForTime(const char* format, QvError* error, double time)
{
    return QvDateTimeQvStringCreateCFStringForTime(format, error, time);
}

// The formatted date; -33 for a date that is not a finite number of seconds, otherwise the codes
// of QvDateTimeCreateStringForTime.
std::string QvDateTimeQvStringCreateCFStringWithCFDate(const char* format, QvDate date, QvError* error);
inline std::string QvDateTimeGetNSStringFromNSDate(QvDate date, const char* format, QvError* error)
{
    return QvDateTimeQvStringCreateCFStringWithCFDate(format, date, error);
}

// As QvDateTimeReformatDateString on a string, which is replaced only on success; -16 for a null
// pointer or a text holding a NUL byte.
QvError QvDateTimeReformatDateNSString(std::string* text, const char* fromFormat, const char* toFormat);

// A date from seconds since 1970; -33 for a non-finite number.
QvDate QvDateTimeGetNSDateFromTime(QvError* error, double time);
// A date from a text parsed with the format; the parse codes (a text holding a NUL byte does
// not match).
QvDate QvDateTimeGetNSDateFromNSString(const std::string& text, const char* format, QvError* error);

// The interval text of two date texts; the parse and interval codes ("" on failure).
std::string QvDateTimeCreateTimeIntervalNSStringWithDateNSStrings(const std::string& first, const std::string& second,
                                                                  const char* format, QvError* error);
