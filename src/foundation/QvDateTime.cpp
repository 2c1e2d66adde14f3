// Date and duration texts: written and read in the C locale, shown in local time.

#include "foundation/QvDateTime.h"

#include "foundation/QvString.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <memory>
#include <new>
#include <string_view>
#include <time.h>
#include <tuple>

namespace {

constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint64_t kMaxDays = 65535;
// Only the tail of a duration text is read.
constexpr size_t kDurationTextLimit = 128;

locale_t CLocale()
{
    return QvDateTimeCLocale();
}

// strptime has no _l variant; switch only this thread's locale around it.
class ScopedThreadLocale
{
public:
    explicit ScopedThreadLocale(locale_t locale) : fPrevious(uselocale(locale)) {}
    ~ScopedThreadLocale() { uselocale(fPrevious); }
    ScopedThreadLocale(const ScopedThreadLocale&) = delete;
    ScopedThreadLocale& operator=(const ScopedThreadLocale&) = delete;

private:
    locale_t fPrevious;
};

struct FreeDeleter
{
    void operator()(char* block) const { std::free(block); }
};

char* CopyToHeap(const std::string& text, QvError* error)
{
    auto* block = static_cast<char*>(std::malloc(text.size() + 1));
    if (block == nullptr) {
        QvErrorSet(error, kQvDateTimeAllocationFailed);
        return nullptr;
    }
    std::memcpy(block, text.c_str(), text.size() + 1);
    QvErrorSet(error, kQvNoError);
    return block;
}

// Makes a text with `make` (which gives its code) and hands it out as a malloc'ed copy.
template <class Make>
char* CreateHeapText(QvError* error, Make make)
{
    try {
        std::string text;
        const QvError code = make(text);
        if (code != kQvNoError) {
            QvErrorSet(error, code);
            return nullptr;
        }
        return CopyToHeap(text, error);
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvDateTimeAllocationFailed);
        return nullptr;
    }
}

// The local calendar form of a time (whole seconds, rounded down).
bool LocalCalendar(double time, std::tm& calendar)
{
    if (!std::isfinite(time))
        return false;
    const double whole = std::floor(time);
    if (whole < -std::ldexp(1.0, 63) || whole >= std::ldexp(1.0, 63))
        return false;
    const auto seconds = static_cast<time_t>(whole);
    // No tzset per call: threads format times at once, and a change of TZ is followed by its own
    // tzset (the time-zone switch of the tests does that).
    return localtime_r(&seconds, &calendar) != nullptr;
}

QvError FormatCalendar(const char* format, const std::tm& calendar, std::string& out)
{
    if (CLocale() == nullptr)
        return kQvDateTimeAllocationFailed;
    // A trailing blank makes every successful result non-empty, so 0 from strftime can only mean
    // "buffer too small".
    std::string withSentinel(format);
    withSentinel += ' ';
    const size_t limit = 4096 + 64 * withSentinel.size();
    for (size_t size = 256;; size *= 2) {
        std::string buffer(size, '\0');
        const size_t length = strftime_l(buffer.data(), buffer.size(), withSentinel.c_str(), &calendar, CLocale());
        if (length > 0) {
            buffer.resize(length - 1);
            out = std::move(buffer);
            return kQvNoError;
        }
        if (size >= limit)
            return kQvDateTimeConversionFailed;
    }
}

QvError FormatTime(const char* format, double time, std::string& out)
{
    if (format == nullptr)
        return kQvDateTimeTextMismatch;
    std::tm calendar{};
    if (!LocalCalendar(time, calendar))
        return kQvDateTimeConversionFailed;
    return FormatCalendar(format, calendar, out);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool SameLocalFields(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// In the hour that repeats when the clocks go back, glibc's mktime picks either reading depending
// on what it converted before (it keeps a hint across calls), so one text could give two times.
// Always take the earlier reading: the offsets in force a day before and after are the only other
// candidates.
time_t EarlierReadingOfRepeatedTime(time_t seconds)
{
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return seconds;
    time_t earliest = seconds;
    for (const time_t probe : {seconds - time_t(kSecondsPerDay), seconds + time_t(kSecondsPerDay)}) {
        std::tm neighbour{};
        if (localtime_r(&probe, &neighbour) == nullptr || neighbour.tm_gmtoff == local.tm_gmtoff)
            continue;
        const time_t candidate = seconds + (local.tm_gmtoff - neighbour.tm_gmtoff);
        std::tm other{};
        if (candidate < earliest && localtime_r(&candidate, &other) != nullptr && SameLocalFields(other, local))
            earliest = candidate;
    }
    return earliest;
}

// kQvNoError with the time; kQvDateTimeTextMismatch when the text does not match the format as a
// whole; kQvDateTimeConversionFailed when it matches but mktime cannot convert it.
QvError ParseTime(const char* text, const char* format, double& time)
{
    time = 0;
    if (text == nullptr || format == nullptr)
        return kQvDateTimeTextMismatch;
    if (CLocale() == nullptr)
        return kQvDateTimeAllocationFailed;

    std::tm calendar{};
    const char* end = nullptr;
    {
        ScopedThreadLocale cLocale(CLocale());
        end = strptime(text, format, &calendar);
    }
    if (end == nullptr)
        return kQvDateTimeTextMismatch;
    // A partial match must not count: callers tell formats apart by whether a text parses.
    while (IsBlank(*end))
        ++end;
    if (*end != '\0')
        return kQvDateTimeTextMismatch;

    calendar.tm_isdst = -1;
    // mktime sets tm_wday on success; -1 is also a valid result, so this tells them apart.
    calendar.tm_wday = -1;
    const time_t seconds = mktime(&calendar);
    if (calendar.tm_wday < 0)
        return kQvDateTimeConversionFailed;
    time = static_cast<double>(EarlierReadingOfRepeatedTime(seconds));
    return kQvNoError;
}

bool HasNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// The leading decimal digits of a part, saturated well above any field's range.
unsigned LeadingNumber(std::string_view part)
{
    unsigned value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            break;
        value = std::min(value * 10 + unsigned(c - '0'), 1000000u);
    }
    return value;
}

std::string HoursText(const QvDateTimeRec& record)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2u:%.2u:%.2u", record.hours(), record.minutes(), record.seconds());
    return buffer;
}

QvError IntervalText(double start, double end, std::string& out)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return kQvDateTimeConversionFailed;
    // The clock may have been set back during a job; a negative span is shown as none.
    const double span = end > start ? end - start : 0.0;
    QvError code = kQvNoError;
    const QvDateTimeRec record = QvDateTimeCreateWithTime(span, kQvDateTimeSplitAll, &code);
    if (code != kQvNoError)
        return code;

    std::string hours = HoursText(record);
    if (record.days() == 0) {
        out = std::move(hours);
        return kQvNoError;
    }
    std::unique_ptr<char, FreeDeleter> word(QvStringCopyLocalizeString(record.days() == 1 ? "kDay" : "kDaysPlural"));
    if (!word)
        return kQvDateTimeNullText;
    out = std::to_string(record.days()) + " " + word.get() + ", " + hours;
    return kQvNoError;
}

} // namespace

locale_t QvDateTimeCLocale()
{
    // Month and day names, AM/PM and the like always come from the C locale: stored date texts must
    // not change with the user's language. glibc hands out a static object for "C", so nothing leaks.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// ---- Times and texts ----

double QvDateTimeGetCurrentTime()
{
    return static_cast<double>(std::time(nullptr));
}

char* QvDateTimeCreateStringForTime(const char* format, QvError* error, double time)
{
    return CreateHeapText(error, [&](std::string& text) { return FormatTime(format, time, text); });
}

char* QvDateTimeCreateCurrentDateString(const char* format, QvError* error)
{
    return QvDateTimeCreateStringForTime(format, error, QvDateTimeGetCurrentTime());
}

double QvDateTimeGetTimeFromString(const char* text, const char* format, QvError* error)
{
    double time = 0;
    QvErrorSet(error, ParseTime(text, format, time));
    return time;
}

bool QvDateTimeIsDateStringAlreadyFormatted(const char* text, const char* format, QvError* error)
{
    double time = 0;
    const QvError code = ParseTime(text, format, time);
    QvErrorSet(error, code);
    return code == kQvNoError || code == kQvDateTimeConversionFailed;
}

QvError QvDateTimeReformatDateString(char** text, const char* fromFormat, const char* toFormat)
{
    if (text == nullptr || *text == nullptr)
        return kQvDateTimeTextMismatch;
    double time = 0;
    QvError code = ParseTime(*text, fromFormat, time);
    if (code != kQvNoError)
        return code;
    char* reformatted = QvDateTimeCreateStringForTime(toFormat, &code, time);
    if (reformatted == nullptr)
        return code;
    std::free(*text);
    *text = reformatted;
    return kQvNoError;
}

char* QvDateTimeCreateTimeIntervalStringWithDateStrings(const char* first, const char* second, const char* format,
                                                        QvError* error)
{
    double start = 0;
    double end = 0;
    QvError code = ParseTime(first, format, start);
    if (code == kQvNoError)
        code = ParseTime(second, format, end);
    if (code != kQvNoError) {
        QvErrorSet(error, code);
        return nullptr;
    }
    return QvDateTimeCreateTimeIntervalString(error, start, end);
}

// ---- Durations ----

QvDateTimeRec QvDateTimeCreateWithTime(double seconds, unsigned flags, QvError* error)
{
    if ((flags & ~kQvDateTimeSplitAll) != 0) {
        QvErrorSet(error, kQvDateTimeUnknownFlags);
        return {};
    }
    const double limit = static_cast<double>((kMaxDays + 1) * kSecondsPerDay);
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= limit) {
        QvErrorSet(error, kQvDateTimeConversionFailed);
        return {};
    }

    // The fraction goes to the nearest microsecond first: 1.001 is stored as 1.000999..., and a
    // plain cut would give 0 ms.
    const double whole = std::floor(seconds);
    uint64_t total = static_cast<uint64_t>(whole);
    uint64_t microseconds = static_cast<uint64_t>(std::llround((seconds - whole) * 1e6));
    if (microseconds >= 1000000) {
        total += 1;
        microseconds -= 1000000;
    }
    if (total / kSecondsPerDay > kMaxDays) {
        QvErrorSet(error, kQvDateTimeConversionFailed);
        return {};
    }

    const unsigned milliseconds = (flags & kQvDateTimeSplitMilliseconds) ? unsigned(microseconds / 1000) : 0;
    const unsigned secondsField = (flags & kQvDateTimeSplitSeconds) ? unsigned(total % 60) : 0;
    total /= 60;
    const unsigned minutes = (flags & kQvDateTimeSplitMinutes) ? unsigned(total % 60) : 0;
    total /= 60;
    const unsigned hours = (flags & kQvDateTimeSplitHours) ? unsigned(total % 24) : 0;
    total /= 24;
    const auto days = (flags & kQvDateTimeSplitDays) ? static_cast<uint32_t>(total) : 0u;

    QvErrorSet(error, kQvNoError);
    return QvDateTimeRec::make(days, hours, minutes, secondsField, milliseconds, 0);
}

QvDateTimeRec QvDateTimeCreateWithTime(double seconds, QvError* error)
{
    return QvDateTimeCreateWithTime(seconds, kQvDateTimeSplitAll, error);
}

int QvDateTimeCompare(const QvDateTimeRec& first, const QvDateTimeRec& second)
{
    const auto key = [](const QvDateTimeRec& r) {
        return std::make_tuple(r.days(), r.hours(), r.minutes(), r.seconds(), r.milliseconds(), r.microseconds());
    };
    const auto a = key(first);
    const auto b = key(second);
    if (a < b)
        return kQvDateTimeEarlier;
    if (a == b)
        return kQvDateTimeSame;
    return kQvDateTimeLater;
}

QvDateTimeRec QvDateTimeAdd(const QvDateTimeRec& first, const QvDateTimeRec& second)
{
    uint64_t value = uint64_t(first.microseconds()) + second.microseconds();
    const unsigned microseconds = unsigned(value % 1000);
    value = value / 1000 + first.milliseconds() + second.milliseconds();
    const unsigned milliseconds = unsigned(value % 1000);
    value = value / 1000 + first.seconds() + second.seconds();
    const unsigned seconds = unsigned(value % 60);
    value = value / 60 + first.minutes() + second.minutes();
    const unsigned minutes = unsigned(value % 60);
    value = value / 60 + first.hours() + second.hours();
    const unsigned hours = unsigned(value % 24);
    value = value / 24 + first.days() + second.days();
    const auto days = static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
    return QvDateTimeRec::make(days, hours, minutes, seconds, milliseconds, microseconds);
}

char* QvDateTimeCreateDurationString(const QvDateTimeRec& record, QvError* error)
{
    return CreateHeapText(error, [&](std::string& text) {
        text = HoursText(record);
        return kQvNoError;
    });
}

QvDateTimeRec QvDateTimeGetDateTimeFromDurationString(const char* text, QvError* error)
{
    if (text == nullptr) {
        QvErrorSet(error, kQvDateTimeNullText);
        return {};
    }
    std::string_view view(text);
    if (view.size() > kDurationTextLimit)
        view.remove_prefix(view.size() - kDurationTextLimit);

    const size_t last = view.rfind(':');
    const size_t previous =
        (last == std::string_view::npos || last == 0) ? std::string_view::npos : view.rfind(':', last - 1);
    if (previous == std::string_view::npos) {
        QvErrorSet(error, kQvDateTimeConversionFailed);
        return {};
    }
    const unsigned hours = LeadingNumber(view.substr(0, previous));
    const unsigned minutes = LeadingNumber(view.substr(previous + 1, last - previous - 1));
    const unsigned seconds = LeadingNumber(view.substr(last + 1));
    // The record's fields cannot hold more; a cut value would be a silently different duration.
    if (hours > 23 || minutes > 59 || seconds > 59) {
        QvErrorSet(error, kQvDateTimeConversionFailed);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return QvDateTimeRec::make(0, hours, minutes, seconds);
}

char* QvDateTimeCreateTimeIntervalString(QvError* error, double start, double end)
{
    return CreateHeapText(error, [&](std::string& text) { return IntervalText(start, end, text); });
}

// ---- String and date forms ----

std::string QvDateTimeQvStringCreateCFStringForTime(const char* format, QvError* error, double time)
{
    try {
        std::string text;
        QvErrorSet(error, FormatTime(format, time, text));
        return text;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvDateTimeAllocationFailed);
        return {};
    }
}

std::string QvDateTimeCreateCurrentDateCFString(const char* format, QvError* error)
{
    return QvDateTimeQvStringCreateCFStringForTime(format, error, QvDateTimeGetCurrentTime());
}

std::string QvDateTimeQvStringCreateCFStringWithCFDate(const char* format, QvDate date, QvError* error)
{
    if (!std::isfinite(date.fSecondsSince1970)) {
        QvErrorSet(error, kQvDateTimeNoDate);
        return {};
    }
    return QvDateTimeQvStringCreateCFStringForTime(format, error, date.fSecondsSince1970);
}

QvError QvDateTimeReformatDateNSString(std::string* text, const char* fromFormat, const char* toFormat)
{
    if (text == nullptr || HasNul(*text))
        return kQvDateTimeTextMismatch;
    try {
        double time = 0;
        QvError code = ParseTime(text->c_str(), fromFormat, time);
        if (code != kQvNoError)
            return code;
        std::string reformatted;
        code = FormatTime(toFormat, time, reformatted);
        if (code != kQvNoError)
            return code;
        *text = std::move(reformatted);
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvDateTimeAllocationFailed;
    }
}

QvDate QvDateTimeGetNSDateFromTime(QvError* error, double time)
{
    if (!std::isfinite(time)) {
        QvErrorSet(error, kQvDateTimeNoDate);
        return {};
    }
    QvErrorSet(error, kQvNoError);
    return QvDate{time};
}

QvDate QvDateTimeGetNSDateFromNSString(const std::string& text, const char* format, QvError* error)
{
    if (HasNul(text)) {
        QvErrorSet(error, kQvDateTimeTextMismatch);
        return {};
    }
    double time = 0;
    const QvError code = ParseTime(text.c_str(), format, time);
    QvErrorSet(error, code);
    return code == kQvNoError ? QvDate{time} : QvDate{};
}

std::string QvDateTimeCreateTimeIntervalNSStringWithDateNSStrings(const std::string& first, const std::string& second,
                                                                  const char* format, QvError* error)
{
    try {
        if (HasNul(first) || HasNul(second)) {
            QvErrorSet(error, kQvDateTimeTextMismatch);
            return {};
        }
        double start = 0;
        double end = 0;
        QvError code = ParseTime(first.c_str(), format, start);
        if (code == kQvNoError)
            code = ParseTime(second.c_str(), format, end);
        std::string text;
        if (code == kQvNoError)
            code = IntervalText(start, end, text);
        QvErrorSet(error, code);
        return text;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvDateTimeAllocationFailed);
        return {};
    }
}
