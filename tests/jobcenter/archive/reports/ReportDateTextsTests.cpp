// The remembered date texts of a report give what the direct conversions give, for repeated,
// interleaved and unreadable times alike.

#include "foundation/QvDateTime.h"
#include "jobcenter/archive/reports/DetailedReportTexts.h"
#include "jobcenter/archive/reports/ReportDateTexts.h"
#include "jobcenter/archive/reports/Reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(ReportDateTexts, SameTextsAsTheDirectConversions)
{
    ReportDateTexts dates;
    // Repeats and interleaving make each time text come back after another, and the unreadable and
    // empty texts cover failures, so remembered results are checked against fresh conversions each
    // time.
    const std::vector<std::string> stored = {
        "2026-12-11 00:37:58", "2026-12-11 00:37:59", "2026-12-11 00:37:58", "not a date", "",
        "2026-12-11 00:37:59", "not a date"};
    for (const std::string& time : stored) {
        SCOPED_TRACE(time);
        // Both conversions work in place, so each gets its own copy of the same input.
        std::string direct = time, remembered = time;
        const QvError expected = QvDateTimeReformatDateNSString(&direct, kQvStoredDateFormat, kQvTaskInfoTimeFormat);
        EXPECT_EQ(dates.reformat(&remembered), expected);
        EXPECT_EQ(remembered, direct);
    }

    // Converted through the same object first, so the pairs below use texts it has already
    // remembered.
    std::string start = "2026-12-11 00:37:58", end = "2026-12-11 01:40:07";
    ASSERT_EQ(dates.reformat(&start), kQvNoError);
    ASSERT_EQ(dates.reformat(&end), kQvNoError);
    // Pairs that share texts, swapped pairs and missing times.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {start, end}, {end, start}, {start, start}, {start, end}, {"N/A", end}, {start, "unknown"}, {end, start}};
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first + " / " + second);
        // Both codes start at the same value, so a path that leaves its code unset still shows up
        // as a mismatch.
        QvError expectedCode = -1, code = -1;
        const std::string expected = QvReportIntervalText(first, second, kQvTaskInfoTimeFormat, &expectedCode);
        EXPECT_EQ(dates.interval(first, second, &code), expected);
        EXPECT_EQ(code, expectedCode);
    }
}
