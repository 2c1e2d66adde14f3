// Time code comparisons, the fields read, and texts too short to read.

#include "foundation/QvTimeCode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// "<" less, "=" equal, ">" greater; each relation is checked through all three comparisons.
void ExpectOrder(const char* first, char relation, const char* second)
{
    QvError error = 1;
    const QvTimeCode a(first, &error);
    ASSERT_EQ(error, 0) << first;
    const QvTimeCode b(second, &error);
    ASSERT_EQ(error, 0) << second;
    EXPECT_EQ(a.isLessThan(b), relation == '<') << first << " " << relation << " " << second;
    EXPECT_EQ(a.isEqualTo(b), relation == '=') << first << " " << relation << " " << second;
    EXPECT_EQ(a.isGreaterThan(b), relation == '>') << first << " " << relation << " " << second;
    EXPECT_EQ(b.isGreaterThan(a), relation == '<') << second << " mirrored";
}

} // namespace

TEST(TimeCode, ComparesTimesThenFrames)
{
    struct Case
    {
        const char* first;
        char relation;
        const char* second;
    };
    const Case cases[] = {
        {"01:00:00:00", '>', "00:59:59:23"},
        {"10:00:00:05", '<', "10:00:00:06"},
        {"10:00:00;05", '=', "10:00:00:05"}, // any separator
        {"10.00.00.05", '=', "10:00:00:05"},
        {"10:00:01:00", '>', "10:00:00:29"},
        {"09:59:59:29", '<', "10:00:00:00"},
        {"10:00:00:120", '>', "10:00:00:13"},      // frames run to the end of the text
        {"10:00:00:05", '=', "10:00:00:5x"},       // each field reads its leading digits
        {"10:00:00:99999", '>', "10:00:00:65534"}, // a huge frame count saturates, never wraps
    };
    for (const Case& c : cases)
        ExpectOrder(c.first, c.relation, c.second);
}

TEST(TimeCode, ReadsItsFieldsAndKeepsTheText)
{
    QvError error = 1;
    const QvTimeCode code("12:34:56;07", &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(code.time(), QvDateTimeRec::make(0, 12, 34, 56));
    EXPECT_EQ(code.frames(), 7);
    EXPECT_EQ(code.text(), "12:34:56;07");
}

TEST(TimeCode, RefusesTextsTooShortToRead)
{
    const std::string cases[] = {"", "1:00:00:00", "10:00:00:", "10:00"};
    for (const std::string& text : cases) {
        QvError error = 0;
        const QvTimeCode code(text.c_str(), &error);
        EXPECT_EQ(error, kQvTimeCodeBadText) << text;
        EXPECT_TRUE(code.text().empty());
        EXPECT_TRUE(code.isEqualTo(QvTimeCode("00:00:00:00", nullptr))) << text;
    }
    QvError error = 0;
    const QvTimeCode none(nullptr, &error);
    EXPECT_EQ(error, kQvTimeCodeBadText);
    const QvTimeCode quiet("short", nullptr);
    EXPECT_EQ(quiet.frames(), 0);
}
