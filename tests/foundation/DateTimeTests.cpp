// Date and duration texts against GNU date, across daylight-saving changes.

#include "foundation/QvDateTime.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace mavrel::test;

// Readable failures instead of the record's raw bytes.
void PrintTo(const QvDateTimeRec& record, std::ostream* out)
{
    *out << record.days() << "d " << record.hours() << ":" << record.minutes() << ":" << record.seconds() << "."
         << record.milliseconds() << "." << record.microseconds();
}

namespace {

// The format that most of the parsing tests read and write.
constexpr const char* kJobFormat = "%Y-%m-%d %H:%M:%S";

// GNU date in the C locale, in a zone or with TZ unset.
std::string ZonePrefix(const char* zone)
{
    // LC_ALL=C keeps date's names in English; env -u TZ removes TZ so that date follows the system
    // zone.
    return zone != nullptr ? std::string("LC_ALL=C TZ='") + zone + "' " : std::string("LC_ALL=C env -u TZ ");
}

std::optional<std::string> ReferenceFormat(const char* zone, long long instant, const std::string& format)
{
    // The format is placed in single quotes, so it must not contain a single quote itself.
    return RunShell(ZonePrefix(zone) + "date -d @" + std::to_string(instant) + " +'" + format + "'");
}

std::optional<long long> ReferenceParse(const char* zone, const std::string& text)
{
    // +%s prints seconds since the epoch; output that is not a number makes std::stoll throw.
    const std::optional<std::string> output = RunShell(ZonePrefix(zone) + "date -d '" + text + "' +%s");
    if (!output)
        return std::nullopt;
    return std::stoll(*output);
}

std::string TakeString(char* text)
{
    // Copies a malloc'd C string and frees it; a null result shows as "<null>".
    std::string copy = text != nullptr ? text : "<null>";
    std::free(text);
    return copy;
}

// Both daylight-saving changes of 2024 in each zone (UTC instants), and one plain winter day.
struct ZoneCase
{
    const char* zone;
    std::vector<long long> changes;
};

// UTC has no changes, so its single instant is a plain winter day.
const std::vector<ZoneCase> kZones = {
    {"UTC", {1704067200}},
    {"Europe/Berlin", {1711846800, 1729990800}},    // 2024-03-31 01:00 UTC, 2024-10-27 01:00 UTC
    {"America/New_York", {1710054000, 1730613600}}, // 2024-03-10 07:00 UTC, 2024-11-03 06:00 UTC
};

std::vector<long long> InstantsAround(long long change)
{
    // Covers an hour and a second before the change, a second either side of it, and the half
    // hour, the last second and the end of the hour after it.
    return {change - 3601, change - 1, change, change + 1, change + 1800, change + 3599, change + 3600};
}

// One format that exercises names, both clocks, the zone and the day of the year.
const std::string kWideFormat = "%Y-%m-%d %H:%M:%S|%a %A %b %B|%I %p|%Z %z|%j %U|%c";

} // namespace

TEST(DateTime, FormatsLikeGnuDateAcrossDaylightSavingChanges)
{
    for (const ZoneCase& zone : kZones) {
        // The zone is set for this process here, while date gets the same zone through TZ in its
        // command.
        ScopedTimeZone timeZone(zone.zone);
        for (long long change : zone.changes) {
            for (long long instant : InstantsAround(change)) {
                const std::optional<std::string> expected = ReferenceFormat(zone.zone, instant, kWideFormat);
                ASSERT_TRUE(expected.has_value()) << "date failed for " << instant;
                // The error starts at 1 so that a call which never writes it fails the check for
                // 0.
                QvError error = 1;
                EXPECT_EQ(TakeString(QvDateTimeCreateStringForTime(kWideFormat.c_str(), &error, double(instant))),
                          *expected)
                    << zone.zone << " " << instant;
                EXPECT_EQ(error, 0);
                // A fraction belongs to the second it started in.
                EXPECT_EQ(QvDateTimeQvStringCreateCFStringForTime(kWideFormat.c_str(), nullptr, instant + 0.75),
                          *expected);
            }
        }
    }
}

TEST(DateTime, ParsesLikeGnuDateAcrossDaylightSavingChanges)
{
    for (const ZoneCase& zone : kZones) {
        ScopedTimeZone timeZone(zone.zone);
        for (long long change : zone.changes) {
            // The texts of the instants around each change, including the repeated autumn hour.
            for (long long instant : InstantsAround(change)) {
                const std::optional<std::string> text = ReferenceFormat(zone.zone, instant, kJobFormat);
                ASSERT_TRUE(text.has_value());
                // A repeated text reads as its first occurrence (the shifts here are one hour);
                // GNU date's own reading of such a text depends on its history, so it is no reference.
                const bool second = ReferenceFormat(zone.zone, instant - 3600, kJobFormat) == text;
                const bool first = ReferenceFormat(zone.zone, instant + 3600, kJobFormat) == text;
                const long long expected = second ? instant - 3600 : instant;
                // GNU date is consulted only for texts that occur once.
                if (!first && !second) {
                    EXPECT_EQ(ReferenceParse(zone.zone, *text), expected) << *text;
                }
                QvError error = 1;
                EXPECT_EQ(QvDateTimeGetTimeFromString(text->c_str(), kJobFormat, &error), double(expected))
                    << zone.zone << " " << *text;
                EXPECT_EQ(error, 0);
            }
        }
    }
}

TEST(DateTime, RepeatedAutumnHourReadsTheSameWhateverWasReadBefore)
{
    struct Case
    {
        const char* zone;
        const char* repeated;
        double earlier;
    };
    // The earlier instant is the first, summer-time reading of the repeated text: Berlin 02:30 is
    // 1729990800 - 1800, New York 01:30 is 1730613600 - 1800.
    const Case cases[] = {
        {"Europe/Berlin", "2024-10-27 02:30:00", 1729989000},
        {"America/New_York", "2024-11-03 01:30:00", 1730611800},
    };
    for (const Case& c : cases) {
        ScopedTimeZone timeZone(c.zone);
        // glibc's mktime keeps a hint from its previous call; a summer and a winter text before
        // the repeated one must not change its reading.
        for (const char* before : {"2024-07-01 12:00:00", "2024-12-01 12:00:00", "2024-07-01 12:00:00"}) {
            // The result is discarded; only the state the call may leave behind matters here.
            QvDateTimeGetTimeFromString(before, kJobFormat, nullptr);
            EXPECT_EQ(QvDateTimeGetTimeFromString(c.repeated, kJobFormat, nullptr), c.earlier)
                << c.zone << " after " << before;
        }
    }
}

TEST(DateTime, TimeInDaylightSavingGapIsNormalisedNotRefused)
{
    ScopedTimeZone timeZone("Europe/Berlin");
    // 02:30 does not exist on 2024-03-31 in Berlin: either neighbouring reading is acceptable.
    QvError error = 1;
    const double time = QvDateTimeGetTimeFromString("2024-03-31 02:30:00", kJobFormat, &error);
    EXPECT_EQ(error, 0);
    // Each accepted value is 02:30 read under one of the two offsets: UTC+2 gives 1711845000 and
    // UTC+1 gives 1711848600.
    EXPECT_TRUE(time == 1711845000.0 || time == 1711848600.0) << std::fixed << time;
}

TEST(DateTime, UnsetTimeZoneFollowsTheSystemZoneLikeGnuDate)
{
    // A null zone unsets TZ for this process.
    ScopedTimeZone timeZone(nullptr);
    const long long instant = 1729990800;
    const std::optional<std::string> expected = ReferenceFormat(nullptr, instant, kWideFormat);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(TakeString(QvDateTimeCreateStringForTime(kWideFormat.c_str(), nullptr, double(instant))), *expected);
    const std::optional<long long> parsed = ReferenceParse(nullptr, "2024-07-01 12:00:00");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(QvDateTimeGetTimeFromString("2024-07-01 12:00:00", kJobFormat, nullptr), double(*parsed));
}

TEST(DateTime, IntervalBetweenDateTextsCountsRealElapsedTime)
{
    ScopedTimeZone timeZone("Europe/Berlin");
    // The spring change makes this calendar day 23 hours long.
    QvError error = 1;
    // 24 calendar hours from 12:00 to 12:00 span only 23 real hours across the spring change.
    EXPECT_EQ(TakeString(QvDateTimeCreateTimeIntervalStringWithDateStrings("2024-03-30 12:00:00", "2024-03-31 12:00:00",
                                                                           kJobFormat, &error)),
              "23:00:00");
    EXPECT_EQ(error, 0);
    // 49 calendar hours plus the repeated autumn hour make 50 real hours, shown as 2 days and 2
    // hours.
    EXPECT_EQ(QvDateTimeCreateTimeIntervalNSStringWithDateNSStrings("2024-10-26 12:00:00", "2024-10-28 13:00:00",
                                                                    kJobFormat, &error),
              "2 Days, 02:00:00");
    EXPECT_EQ(error, 0);

    // The start text lacks its time, so the call gives null and the mismatch code.
    EXPECT_EQ(
        QvDateTimeCreateTimeIntervalStringWithDateStrings("2024-03-30", "2024-03-31 12:00:00", kJobFormat, &error),
        nullptr);
    EXPECT_EQ(error, kQvDateTimeTextMismatch);
    // The string variant gives "" where the char* variant gives null.
    EXPECT_EQ(QvDateTimeCreateTimeIntervalNSStringWithDateNSStrings("2024-03-30 12:00:00", "", kJobFormat, &error), "");
    EXPECT_EQ(error, kQvDateTimeTextMismatch);
}

TEST(DateTime, TextMustMatchItsFormatWhole)
{
    struct Case
    {
        const char* text;
        const char* format;
        QvError code;
    };
    const Case cases[] = {
        {"2024-01-05 10:20:30", kJobFormat, 0},
        {"2024-01-05 10:20:30  \t\n", kJobFormat, 0}, // trailing blanks are allowed
        {"2024-01-05", kJobFormat, kQvDateTimeTextMismatch},
        {"2024-01-05 10:20:30x", kJobFormat, kQvDateTimeTextMismatch}, // a partial match is no match
        {"2024-01-05 10:20:30 2024", kJobFormat, kQvDateTimeTextMismatch},
        {"01/05/2024", kJobFormat, kQvDateTimeTextMismatch},
        {"01/05/2024", "%m/%d/%Y", 0},
        {"05 Jan 2024", "%d %b %Y", 0},
        {"2024-13-05 10:20:30", kJobFormat, kQvDateTimeTextMismatch},
        {"", kJobFormat, kQvDateTimeTextMismatch},
        {nullptr, kJobFormat, kQvDateTimeTextMismatch},
        {"2024-01-05 10:20:30", nullptr, kQvDateTimeTextMismatch},
    };
    for (const Case& c : cases) {
        const std::string label = c.text != nullptr ? c.text : "<null>";
        QvError error = 1;
        const double time = QvDateTimeGetTimeFromString(c.text, c.format, &error);
        EXPECT_EQ(error, c.code) << label;
        // Every failed parse also returns time 0.
        if (c.code != 0) {
            EXPECT_EQ(time, 0) << label;
        }
        // The formatted check agrees with the parse and reports the same code.
        EXPECT_EQ(QvDateTimeIsDateStringAlreadyFormatted(c.text, c.format, &error), c.code == 0) << label;
        EXPECT_EQ(error, c.code) << label;
    }
    EXPECT_EQ(QvDateTimeGetTimeFromString("2024-01-05 10:20:30", kJobFormat, nullptr), 1704450030.0);

    // A NUL byte would hide the rest of the text from the parser.
    QvError error = 0;
    // The std::string carries bytes past the NUL (24 in all), which a C-string parse would never
    // see.
    QvDateTimeGetNSDateFromNSString(std::string("2024-01-05 10:20:30\0junk", 24), kJobFormat, &error);
    EXPECT_EQ(error, kQvDateTimeTextMismatch);
}

TEST(DateTime, ReformatReplacesTheTextOnlyOnSuccess)
{
    // The text is malloc'd so that it can be released with std::free below.
    char* text = strdup("2024-03-05 14:07:09");
    EXPECT_EQ(QvDateTimeReformatDateString(&text, kJobFormat, "%m/%d/%Y"), 0);
    EXPECT_STREQ(text, "03/05/2024");

    // The address is kept to show that a failed reformat leaves both the pointer and its text
    // untouched.
    char* const before = text;
    // The text is now in %m/%d/%Y, so reading it as kJobFormat fails.
    EXPECT_EQ(QvDateTimeReformatDateString(&text, kJobFormat, "%m/%d/%Y"), kQvDateTimeTextMismatch);
    EXPECT_EQ(text, before);
    EXPECT_STREQ(text, "03/05/2024");
    std::free(text);

    // A null text and a null pointer to the text are both refused with the mismatch code.
    char* none = nullptr;
    EXPECT_EQ(QvDateTimeReformatDateString(&none, kJobFormat, "%Y"), kQvDateTimeTextMismatch);
    EXPECT_EQ(QvDateTimeReformatDateString(nullptr, kJobFormat, "%Y"), kQvDateTimeTextMismatch);

    std::string form = "2024-03-05 14:07:09";
    // The std::string variant rewrites the string only when it parses.
    EXPECT_EQ(QvDateTimeReformatDateNSString(&form, kJobFormat, "%d %B %Y %H:%M"), 0);
    EXPECT_EQ(form, "05 March 2024 14:07");
    EXPECT_EQ(QvDateTimeReformatDateNSString(&form, kJobFormat, "%Y"), kQvDateTimeTextMismatch);
    EXPECT_EQ(form, "05 March 2024 14:07");
    EXPECT_EQ(QvDateTimeReformatDateNSString(nullptr, kJobFormat, "%Y"), kQvDateTimeTextMismatch);
}

TEST(DateTime, LongFormattedTextIsKeptWhole)
{
    std::string format;
    std::string expected;
    // 400 repeats of an 11-character date give 4400 characters, all of which must come back.
    for (int i = 0; i < 400; ++i) {
        format += "%Y-%m-%d ";
        expected += "2024-01-05 ";
    }
    EXPECT_EQ(TakeString(QvDateTimeCreateStringForTime(format.c_str(), nullptr, 1704450030.0)), expected);
    // An empty format gives an empty string, not null.
    EXPECT_EQ(TakeString(QvDateTimeCreateStringForTime("", nullptr, 1704450030.0)), "");
}

TEST(DateTime, FormattingFailuresGiveTheirCodes)
{
    QvError error = 0;
    EXPECT_EQ(QvDateTimeCreateStringForTime(nullptr, &error, 0), nullptr);
    EXPECT_EQ(error, kQvDateTimeTextMismatch);
    // NaN, infinity and 1e30 cannot be turned into a calendar time and give the conversion code.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e30}) {
        error = 0;
        EXPECT_EQ(QvDateTimeCreateStringForTime(kJobFormat, &error, bad), nullptr);
        EXPECT_EQ(error, kQvDateTimeConversionFailed);
    }

    EXPECT_EQ(QvDateTimeQvStringCreateCFStringWithCFDate(kJobFormat, QvDate{1704450030.0}, &error),
              "2024-01-05 10:20:30");
    EXPECT_EQ(error, 0);
    // A NaN date gives "" with the no-date code.
    EXPECT_EQ(QvDateTimeGetNSStringFromNSDate(QvDate{std::nan("")}, kJobFormat, &error), "");
    EXPECT_EQ(error, kQvDateTimeNoDate);

    // An infinite time gives the no-date code.
    QvDateTimeGetNSDateFromTime(&error, std::numeric_limits<double>::infinity());
    EXPECT_EQ(error, kQvDateTimeNoDate);
    EXPECT_EQ(QvDateTimeGetNSDateFromTime(&error, 12.5), QvDate{12.5});
    EXPECT_EQ(error, 0);
    EXPECT_EQ(QvDateTimeGetNSDateFromNSString("2024-01-05 10:20:30", kJobFormat, &error), QvDate{1704450030.0});
    EXPECT_EQ(error, 0);
}

// The program sets the user's locale globally; stored date texts must stay English.
TEST(DateTime, MonthAndDayNamesStayEnglishUnderAnotherLocale)
{
    // Holds a locale built here when no suitable one is installed.
    ScopedTempDir scratch;
    std::optional<ScopedEnv> localePath;
    std::string chosen;
    // The first listed locale that is not C, POSIX, a C.* variant or an English one is chosen.
    if (const std::optional<std::string> list = RunShell("locale -a 2>/dev/null")) {
        size_t start = 0;
        while (start < list->size() && chosen.empty()) {
            size_t end = list->find('\n', start);
            if (end == std::string::npos)
                end = list->size();
            const std::string name = list->substr(start, end - start);
            // rfind with a start of 0 matches only at the beginning, so these two tests are prefix
            // checks.
            if (name != "C" && name != "POSIX" && name.rfind("C.", 0) != 0 && name.rfind("en", 0) != 0)
                chosen = name;
            // end + 1 steps past the newline; on the last line it passes the end and stops the
            // loop.
            start = end + 1;
        }
    }
    // No such locale installed: build a German one into the scratch folder when the sources exist.
    if (chosen.empty() &&
        RunShell("localedef -i de_DE -f UTF-8 '" + scratch.path() + "/de_DE.UTF-8' >/dev/null 2>&1")) {
        // LOCPATH makes glibc look for locales in the scratch folder.
        localePath.emplace("LOCPATH", scratch.path().c_str());
        chosen = "de_DE.UTF-8";
    }
    if (chosen.empty())
        GTEST_SKIP() << "no non-English locale is installed or can be built";

    // The name is copied because the text setlocale returns may be overwritten by the next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, chosen.c_str()) == nullptr)
        GTEST_SKIP() << "cannot switch to " << chosen;

    // 2024-03-05 was a Tuesday.
    const std::string formatted =
        QvDateTimeQvStringCreateCFStringForTime("%A %d %B %Y, %a %b, %p", nullptr, 1709640000.0);
    QvError parseError = 1;
    const double parsed = QvDateTimeGetTimeFromString("Tuesday 05 March 2024 12:00", "%A %d %B %Y %H:%M", &parseError);
    QvError localError = 0;
    // Only the error matters: German names must be refused under the English reading.
    QvDateTimeGetTimeFromString("Dienstag 05 M\xC3\xA4rz 2024 12:00", "%A %d %B %Y %H:%M", &localError);

    // The locale is restored before the checks so that the tests that follow run under the
    // original one.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_EQ(formatted, "Tuesday 05 March 2024, Tue Mar, PM") << "locale " << chosen;
    EXPECT_EQ(parseError, 0);
    EXPECT_EQ(parsed, 1709640000.0);
    EXPECT_EQ(localError, kQvDateTimeTextMismatch);
}

// ---- Durations ----

TEST(DateTimeDuration, SplitsSeconds)
{
    struct Case
    {
        double seconds;
        unsigned flags;
        QvError code;
        QvDateTimeRec expected;
    };
    // 65535 days in seconds, the largest day count a split accepts.
    const double maxDays = 65535.0 * 86400;
    const Case cases[] = {
        {3725.5, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(0, 1, 2, 5, 500)},
        {90000, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(1, 1, 0, 0)},
        {200000, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(2, 7, 33, 20)},
        {0, kQvDateTimeSplitAll, 0, QvDateTimeRec{}},
        // 1.001 is stored as 1.000999...: a plain cut would lose the millisecond.
        {1.001, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(0, 0, 0, 1, 1)},
        {0.0299999, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(0, 0, 0, 0, 30)},
        {0.0009994, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(0, 0, 0, 0, 0)},
        // Rounding that reaches a whole second carries instead of failing.
        {59.9999999, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(0, 0, 1, 0, 0)},
        {86399.9999996, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(1, 0, 0, 0, 0)},
        // Without a field's flag the field stays 0 but the split stays positional.
        {90061.25, kQvDateTimeSplitAll & ~kQvDateTimeSplitDays, 0, QvDateTimeRec::make(0, 1, 1, 1, 250)},
        {3725.5, kQvDateTimeSplitSeconds | kQvDateTimeSplitMinutes, 0, QvDateTimeRec::make(0, 0, 2, 5, 0)},
        {3725.5, kQvDateTimeSplitHours, 0, QvDateTimeRec::make(0, 1, 0, 0, 0)},
        {3725.5, 0, 0, QvDateTimeRec{}},
        {maxDays + 86399.5, kQvDateTimeSplitAll, 0, QvDateTimeRec::make(65535, 23, 59, 59, 500)},
        {maxDays + 86400, kQvDateTimeSplitAll, kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {-0.5, kQvDateTimeSplitAll, kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {std::nan(""), kQvDateTimeSplitAll, kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {std::numeric_limits<double>::infinity(), kQvDateTimeSplitAll, kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {3725.5, 32, kQvDateTimeUnknownFlags, QvDateTimeRec{}},
        {3725.5, 0x100 | kQvDateTimeSplitAll, kQvDateTimeUnknownFlags, QvDateTimeRec{}},
    };
    for (const Case& c : cases) {
        QvError error = 1;
        const QvDateTimeRec record = QvDateTimeCreateWithTime(c.seconds, c.flags, &error);
        EXPECT_EQ(error, c.code) << c.seconds << " flags " << c.flags;
        EXPECT_EQ(record, c.expected) << c.seconds << " flags " << c.flags;
    }
    // The packed layout that callers read: hours in bits 48-55, minutes 40-47, seconds 32-39.
    const QvDateTimeRec record = QvDateTimeCreateWithTime(3725.5, nullptr);
    // 3725.5 seconds is 1 hour, 2 minutes, 5 seconds and 500 milliseconds, the milliseconds
    // starting at bit 16.
    EXPECT_EQ(record.fTime, (uint64_t(1) << 48) | (uint64_t(2) << 40) | (uint64_t(5) << 32) | (uint64_t(500) << 16));
}

TEST(DateTimeDuration, AddCarriesThroughEveryField)
{
    const QvDateTimeRec almostMinute = QvDateTimeCreateWithTime(59.999, nullptr);
    const QvDateTimeRec oneMillisecond = QvDateTimeCreateWithTime(0.001, nullptr);
    // 59.999 plus 0.001 carries into a whole minute with no seconds left.
    EXPECT_EQ(QvDateTimeAdd(almostMinute, oneMillisecond), QvDateTimeRec::make(0, 0, 1, 0));

    // A single microsecond carries through every field up to one day.
    EXPECT_EQ(QvDateTimeAdd(QvDateTimeRec::make(0, 23, 59, 59, 999, 999), QvDateTimeRec::make(0, 0, 0, 0, 0, 1)),
              QvDateTimeRec::make(1, 0, 0, 0, 0, 0));
    // Microseconds 700 + 400 = 1100 leave 100 and carry 1; milliseconds 600 + 500 + 1 = 1101 leave
    // 101, seconds 30 + 45 + 1 = 76 leave 16, minutes 71 leave 11, hours 26 leave 2, and days come
    // to 3 + 2 + 1 = 6.
    EXPECT_EQ(QvDateTimeAdd(QvDateTimeRec::make(3, 20, 40, 30, 600, 700), QvDateTimeRec::make(2, 5, 30, 45, 500, 400)),
              QvDateTimeRec::make(6, 2, 11, 16, 101, 100));
    // Day counts add without wrapping at 16 bits.
    EXPECT_EQ(QvDateTimeAdd(QvDateTimeRec::make(65535, 0, 0, 0), QvDateTimeRec::make(1, 0, 0, 0)).days(), 65536u);
}

TEST(DateTimeDuration, CompareOrdersFromDaysDownToMicroseconds)
{
    struct Case
    {
        QvDateTimeRec first;
        QvDateTimeRec second;
        int order;
    };
    const Case cases[] = {
        {QvDateTimeRec::make(1, 2, 3, 4, 5, 6), QvDateTimeRec::make(1, 2, 3, 4, 5, 6), kQvDateTimeSame},
        {QvDateTimeRec::make(1, 2, 3, 4, 5, 6), QvDateTimeRec::make(1, 2, 3, 4, 5, 7), kQvDateTimeEarlier},
        {QvDateTimeRec::make(1, 2, 3, 4, 6, 0), QvDateTimeRec::make(1, 2, 3, 4, 5, 999), kQvDateTimeLater},
        {QvDateTimeRec::make(1, 0, 0, 0), QvDateTimeRec::make(0, 23, 59, 59, 999, 999), kQvDateTimeLater},
        {QvDateTimeRec::make(0, 9, 59, 59), QvDateTimeRec::make(0, 10, 0, 0), kQvDateTimeEarlier},
    };
    // Fields are compared from days down, so one day is later than 23:59:59.999.999.
    for (const Case& c : cases)
        EXPECT_EQ(QvDateTimeCompare(c.first, c.second), c.order);
}

TEST(DateTimeDuration, DurationTextsBothWays)
{
    QvError error = 1;
    // The duration text shows only hours, minutes and seconds, dropping the 3 days and the 999
    // milliseconds.
    EXPECT_EQ(TakeString(QvDateTimeCreateDurationString(QvDateTimeRec::make(3, 7, 5, 9, 999), &error)), "07:05:09");
    EXPECT_EQ(error, 0);

    struct Case
    {
        const char* text;
        QvError code;
        QvDateTimeRec expected;
    };
    const Case cases[] = {
        {"12:34:56", 0, QvDateTimeRec::make(0, 12, 34, 56)},
        {"2:3:4", 0, QvDateTimeRec::make(0, 2, 3, 4)},
        {"23:59:59", 0, QvDateTimeRec::make(0, 23, 59, 59)},
        {"ab:cd:ef", 0, QvDateTimeRec{}}, // digits are not checked
        {"34:56", kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {":56", kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {"", kQvDateTimeConversionFailed, QvDateTimeRec{}},
        // Values the record's fields cannot hold are refused rather than cut.
        {"24:00:00", kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {"00:60:00", kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {"00:00:99999999999999999999", kQvDateTimeConversionFailed, QvDateTimeRec{}},
        {nullptr, kQvDateTimeNullText, QvDateTimeRec{}},
    };
    for (const Case& c : cases) {
        const std::string label = c.text != nullptr ? c.text : "<null>";
        error = 1;
        // Every refusal comes back as an empty record.
        EXPECT_EQ(QvDateTimeGetDateTimeFromDurationString(c.text, &error), c.expected) << label;
        EXPECT_EQ(error, c.code) << label;
    }
}

TEST(DateTimeDuration, IntervalTexts)
{
    struct Case
    {
        double start;
        double end;
        const char* text;
    };
    const Case cases[] = {
        {1000, 1000 + 3725.5, "01:02:05"},
        {0, 90000, "1 Day, 01:00:00"},
        {0, 200000, "2 Days, 07:33:20"},
        {0, 86400 * 2.0, "2 Days, 00:00:00"},
        // The clock set back during a job: no negative interval.
        {5000, 1000, "00:00:00"},
    };
    for (const Case& c : cases) {
        QvError error = 1;
        // Days show as "1 Day" or "N Days" ahead of the clock part, which runs up to 23:59:59.
        EXPECT_EQ(TakeString(QvDateTimeCreateTimeIntervalString(&error, c.start, c.end)), c.text);
        EXPECT_EQ(error, 0);
    }
    QvError error = 0;
    // A NaN end gives null with the conversion code.
    EXPECT_EQ(QvDateTimeCreateTimeIntervalString(&error, 0, std::nan("")), nullptr);
    EXPECT_EQ(error, kQvDateTimeConversionFailed);
}
