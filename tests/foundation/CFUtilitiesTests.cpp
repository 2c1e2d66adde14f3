// Checked casts, buffers, the byte search, the hex dump and the time texts.

#include "foundation/CFUtilities.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;

// A failed cast resets the output to none, even when it held a value before.
TEST(CFUtilities, CastAndRelease)
{
    QvPlistValue out = QvPlistValue::MakeInteger(1);
    // Casting a none value fails even when kNone is the kind asked for.
    EXPECT_FALSE(CastCFType(QvPlistValue(), QvPlistKind::kNone, &out));
    EXPECT_TRUE(out.isNone());
    const QvPlistValue dictionary = QvPlistValue::MakeDictionary();
    EXPECT_FALSE(CastCFType(dictionary, QvPlistKind::kArray, &out));
    EXPECT_TRUE(out.isNone());
    EXPECT_TRUE(CastCFType(dictionary, QvPlistKind::kDictionary, &out));
    // A successful cast makes the output refer to the same container as the input.
    EXPECT_TRUE(out.isSameContainer(dictionary));
    // SafeCFRelease resets the value to none and accepts a null pointer.
    SafeCFRelease(&out);
    EXPECT_TRUE(out.isNone());
    SafeCFRelease(nullptr);
}

TEST(CFUtilities, BuffersAndSearch)
{
    uint8_t* buffer = nullptr;
    size_t size = 0;
    // From a null buffer, a request for 4 bytes allocates exactly 4.
    ASSERT_TRUE(AdjustBufferSize(&buffer, &size, 4, false));
    ASSERT_EQ(size, 4u);
    std::memcpy(buffer, "abcd", 4);
    // With true, growing keeps the first four bytes and zero-fills the new ones.
    ASSERT_TRUE(AdjustBufferSize(&buffer, &size, 8, true));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(buffer, "abcd\0\0\0\0", 8), 0);
    // A smaller request never shrinks the buffer (the size stays 8), and with false the whole
    // buffer is zeroed.
    ASSERT_TRUE(AdjustBufferSize(&buffer, &size, 6, false));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0\0\0\0\0", 8), 0);
    delete[] buffer;

    // In "aababcabcd", "abc" first appears at index 3 and "abcd" at 6; an empty pattern, or one
    // longer than the data, is never found.
    const std::string data = "aababcabcd";
    const struct
    {
        std::string pattern;
        bool found;
        size_t offset;
    } cases[] = {{"abc", true, 3},    {"abcd", true, 6}, {"a", true, 0},
                 {"abcde", false, 0}, {"", false, 0},    {"aababcabcdx", false, 0}};
    for (const auto& c : cases) {
        size_t offset = 99;
        EXPECT_EQ(SearchBuffer(data.data(), data.size(), c.pattern.data(), c.pattern.size(), &offset), c.found)
            << c.pattern;
        if (c.found) {
            EXPECT_EQ(offset, c.offset) << c.pattern;
        }
    }
}

TEST(CFUtilities, DumpBufferWritesWholeLinesOnly)
{
    std::vector<uint8_t> bytes;
    // Byte i is i * 13, so the twenty bytes run from 0x00 to 247, which is 0xF7.
    for (int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 13));
    // Each line holds sixteen bytes in four groups behind its offset and ends in a newline, the
    // last line only as many bytes as remain; zero bytes give "".
    EXPECT_STREQ(DumpBuffer(bytes.data(), 20), "0x00000000  00 0D 1A 27  34 41 4E 5B  68 75 82 8F  9C A9 B6 C3\n"
                                               "0x00000010  D0 DD EA F7\n");
    EXPECT_STREQ(DumpBuffer(bytes.data(), 0), "");

    // 63 characters a line: 16 lines fit below 1,024, the 17th does not.
    std::vector<uint8_t> many(16 * 40, 0xAB);
    const std::string dump = DumpBuffer(many.data(), many.size());
    EXPECT_EQ(dump.size(), 16u * 63);
    // The last line written is the sixteenth, so its offset is 15 * 16 = 240, which is 0xF0.
    EXPECT_EQ(dump.substr(dump.size() - 63, 10), "0x000000F0");
}

TEST(CFUtilities, TimeTexts)
{
    // A fixed zone makes the local texts the same on every machine.
    ScopedTimeZone zone("Europe/Berlin");
    char text[64];
    const double time = 1700000000.123456789; // 2023-11-14 23:13:20 in Berlin
    const struct
    {
        uint32_t resolution;
        const char* expected;
    } stamps[] = {{0, "2023.11.14 - 23:13:20"},
                  {999, "2023.11.14 - 23:13:20"},
                  {1000, "2023.11.14 - 23:13:20.123"},
                  {999999, "2023.11.14 - 23:13:20.123"},
                  {1000000, "2023.11.14 - 23:13:20.123.456"},
                  {1000000000, "2023.11.14 - 23:13:20.123.456.716"}};
    // Resolution picks how many three-digit groups follow the seconds: below 1000 none, 1000 up to
    // 999999 milliseconds, and so on; the nanosecond group shows what the double actually stores,
    // not the literal's digits.
    for (const auto& stamp : stamps) {
        ConvertTimeToString(text, sizeof text, stamp.resolution, time);
        EXPECT_STREQ(text, stamp.expected) << stamp.resolution;
    }
    // A size of 11 holds 10 characters plus the NUL, so the text is cut to the date alone.
    ConvertTimeToString(text, 11, 1000, time);
    EXPECT_STREQ(text, "2023.11.14");
    // Minus a quarter second is read as 59.750 seconds of the minute before the epoch, which is
    // 00:59:59 in Berlin's winter time.
    ConvertTimeToString(text, sizeof text, 1000, -0.25);
    EXPECT_STREQ(text, "1970.01.01 - 00:59:59.750");

    const struct
    {
        double seconds;
        uint32_t resolution;
        const char* expected;
    } intervals[] = {{3725.5, 0, "01:02:05"},
                     {3725.5, 1000, "01:02:05.500"},
                     {3725.5, 1001, "01:02:05"},
                     {3725.25, 1000000, "01:02:05.250.000"},
                     {999 * 3600.0 + 3599, 0, "999:59:59"},
                     {1000 * 3600.0, 0, "--:--:--"},
                     {-1, 0, "--:--:--"}};
    // Only resolutions 1000 and 1000000 add fractions (1001 adds none); hours may run to 999,
    // while 1000 hours or a negative interval give "--:--:--".
    for (const auto& interval : intervals) {
        ConvertTimeIntervalToString(text, sizeof text, interval.resolution, interval.seconds);
        EXPECT_STREQ(text, interval.expected) << interval.seconds;
    }
}

// Job threads stamp log lines and dump buffers at once: each keeps its own text.
TEST(CFUtilitiesConcurrency, TimeStampAndDumpBufferKeepOneTextPerThread)
{
    std::vector<std::thread> threads;
    // Each thread counts its own failures in its own slot, so no two threads write the same
    // counter.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            const uint8_t byte = static_cast<uint8_t>(t);
            char expected[32];
            // Each thread dumps a different byte, so a dump text shared across threads would show
            // another thread's byte.
            std::snprintf(expected, sizeof expected, "0x00000000  %02X\n", byte);
            for (int i = 0; i < 2000; ++i) {
                const char* dump = DumpBuffer(&byte, 1);
                const char* stamp = TimeStamp(1000);
                // The dump is compared only after TimeStamp has run, so the two calls must not
                // share their text; 25 is the length of a millisecond stamp such as "2023.11.14 -
                // 23:13:20.123".
                if (std::strcmp(dump, expected) != 0 || std::strlen(stamp) != 25)
                    ++failures[t];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}
