// The packed version number: reading and writing its text form, its fields and its order.

#include "foundation/NumVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// This value is preloaded into every output, so a failing conversion can be checked for leaving it
// exactly as it was.
constexpr uint32_t kUntouched = 0xDEADBEEF;

// Fills a 32-byte buffer with 'x' and converts into its first `size` bytes. It then checks that
// every byte from the end of the text up to size-1 is NUL, and that byte `size` still holds 'x'.
// `size` must stay below 32 for that last check to stay inside the buffer. For example, "1.0" with
// size 16 needs bytes 3 to 15 to be zero and byte 16 to be 'x'.
std::string Written(uint32_t whole, bool blankBeforeStage, size_t size = 16)
{
    char buffer[32];
    // Without the fill, a byte the converter never touched could be zero by chance and pass the
    // clearing check.
    std::memset(buffer, 'x', sizeof(buffer));
    ConvertNumVersionToString(NumVersion(whole), buffer, size, blankBeforeStage);
    // The whole given size is cleared, not just the text's length.
    for (size_t index = std::strlen(buffer); index < size; ++index)
        EXPECT_EQ(buffer[index], '\0') << "byte " << index << " of " << std::hex << whole;
    // Byte `size` lies just past the area the converter was given, so it must still hold the fill.
    EXPECT_EQ(buffer[size], 'x') << "wrote past the given size";
    return buffer;
}

// Traces "1.2.3a18": the major 1 gives byte 0x01, minor 2 and bug 3 share byte 0x23, 'a' gives
// stage 0x40, and revision 18 is stored in binary as 0x12. The whole is 0x01234012. Majors are BCD
// ("12" gives 0x12), while revisions are binary ("255" gives 0xFF) and may carry leading zeros
// ("007").
TEST(NumVersionText, ReadsAcceptedForms)
{
    const struct
    {
        const char* text;
        uint32_t whole;
    } cases[] = {
        {"1.0", 0x01008000},
        {"1.0.0", 0x01008000},
        {"1.15", 0x01F08000},
        {"1.0 b1", 0x01006001},
        {"12.15.3", 0x12F38000},
        {"2.1d7", 0x02102007},
        {"1.2.3a18", 0x01234012},
        {"1.2a255", 0x012040FF},
        {"1.2a007", 0x01204007},
        {"99.15.15b255", 0x99FF60FF},
        {"0.1", 0x00108000},
        {"1.3.4", 0x01348000},
        {"1.2 3", 0x01208000},           // a digit where the stage goes means final; the rest is ignored
        {"1.0b1 (build 7)", 0x01006001}, // text after the revision is ignored
    };
    for (const auto& c : cases) {
        // No expected word equals the sentinel, so a match proves the parse wrote the whole value.
        NumVersion version(kUntouched);
        EXPECT_TRUE(ConvertStringToNumVersion(c.text, &version)) << c.text;
        EXPECT_EQ(version.whole(), c.whole) << c.text;
    }
}

// Minor and bug are numbers up to 15, so "1.15" is accepted while "1.16" and "1.22" are not. A
// minor with a leading zero ("1.05") is refused. A revision may have at most three digits, so
// "1.2a0255" is refused although "1.2a007" is accepted. Stage letters must be lowercase, and only
// one blank may come before the stage.
TEST(NumVersionText, RefusesMalformedTextsAndLeavesTheOutputUntouched)
{
    const char* cases[] = {
        "",     "1",       "1.",       ".1",       "123.0", "a.0",     "-1.0",    "1.16",
        "1.22", "1.05",    "1.155",    "1.2.",     "1.2.x", "1.2.16",  "1.2.3.4", "1.2x",
        "1.2a", "1.2a256", "1.2a1000", "1.2a0255", "1.2B1", "1.2  b1", "1.2 x",   "1,2",
    };
    for (const char* text : cases) {
        NumVersion version(kUntouched);
        EXPECT_FALSE(ConvertStringToNumVersion(text, &version)) << '"' << text << '"';
        // A refused text leaves the sentinel, so a caller can keep its default value on failure.
        EXPECT_EQ(version.whole(), kUntouched) << '"' << text << '"';
    }
    NumVersion version(kUntouched);
    EXPECT_FALSE(ConvertStringToNumVersion(nullptr, &version));
    EXPECT_EQ(version.whole(), kUntouched);
    // A null output is refused as well, rather than written through.
    EXPECT_FALSE(ConvertStringToNumVersion("1.0", nullptr));
}

// Each word is written twice: plainly, and with a blank before the stage letter. Final versions
// have no stage letter, so both forms are the same. A bug of 0 is left out (0x01208000 gives
// "1.2"), and a minor of 15 is written as "15". Words that cannot be written give an empty text in
// both forms.
TEST(NumVersionText, WritesTextForms)
{
    const struct
    {
        uint32_t whole;
        const char* plain;
        const char* blank;
    } cases[] = {
        {0x01008000, "1.0", "1.0"},
        {0x01208000, "1.2", "1.2"},
        {0x01234012, "1.2.3a18", "1.2.3 a18"},
        {0x01006001, "1.0b1", "1.0 b1"},
        {0x02102007, "2.1d7", "2.1 d7"},
        {0x12F38000, "12.15.3", "12.15.3"},
        {0x99FF60FF, "99.15.15b255", "99.15.15 b255"},
        {0x00108000, "0.1", "0.1"},
        {0x01208007, "1.2", "1.2"}, // final: no stage, no revision
        {0x01200005, "1.2", "1.2"}, // stage 0 counts as final
        // Not writable: major beyond two BCD digits, or an unknown stage.
        {0xA0008000, "", ""},
        {0x0A008000, "", ""},
        {0x1F008000, "", ""},
        {0x01205000, "", ""},
        {0x0120A001, "", ""},
        {0x0120E001, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Written(c.whole, false), c.plain) << std::hex << c.whole;
        EXPECT_EQ(Written(c.whole, true), c.blank) << std::hex << c.whole;
    }
}

TEST(NumVersionText, LeavesTheBufferEmptyWhenTheTextDoesNotFit)
{
    // "1.2.3 a18" is 9 characters: 10 bytes fit, 9 do not.
    EXPECT_EQ(Written(0x01234012, true, 10), "1.2.3 a18");
    EXPECT_EQ(Written(0x01234012, true, 9), "");
    EXPECT_EQ(Written(0x01008000, false, 4), "1.0");
    EXPECT_EQ(Written(0x01008000, false, 1), "");
    ConvertNumVersionToString(NumVersion(0x01008000), nullptr, 16, false); // no crash
}

// Round-trips every major from 0 to 99 in BCD and every minor and bug byte. It uses the four
// stages and revisions at the digit-count edges (9/10, 99/100, 255). That is 100 × 256 × 22 words,
// each written in both forms.
TEST(NumVersionText, EveryWritableVersionReadsBackEqual)
{
    char buffer[16];
    const uint8_t stages[] = {0x20, 0x40, 0x60, 0x80};
    const uint8_t revisions[] = {0, 1, 9, 10, 99, 100, 255};
    for (unsigned major = 0; major <= 99; ++major)
        for (unsigned minorAndBug = 0; minorAndBug <= 0xFF; ++minorAndBug)
            for (uint8_t stage : stages)
                for (uint8_t revision : revisions) {
                    // Such a word would read back with revision 0 and would not compare equal.
                    if (stage == 0x80 && revision != 0)
                        continue; // a final version has no revision in its text
                    // The decimal major is packed as BCD. For example, 42 gives (4 << 4) | 2 =
                    // 0x42.
                    const NumVersion original(uint8_t(((major / 10) << 4) | (major % 10)), uint8_t(minorAndBug), stage,
                                              revision);
                    for (bool blank : {false, true}) {
                        // Sixteen bytes hold the longest form, "99.15.15 b255", which is 13
                        // characters plus the terminator.
                        ConvertNumVersionToString(original, buffer, sizeof(buffer), blank);
                        NumVersion read(kUntouched);
                        ASSERT_TRUE(ConvertStringToNumVersion(buffer, &read)) << buffer;
                        // ASSERT stops the test at the first mismatch instead of reporting each of
                        // over a million conversions.
                        ASSERT_EQ(read, original) << buffer;
                    }
                }
}

TEST(NumVersionFields, AccessorsReadTheHandPackedBytes)
{
    // From high byte to low: major, minor and bug, stage, and revision. The four-byte constructor
    // packs them in the same order.
    const NumVersion version(0x12F3400A);
    EXPECT_EQ(version.whole(), 0x12F3400Au);
    EXPECT_EQ(version.majorRev(), 0x12);
    EXPECT_EQ(version.minorAndBugRev(), 0xF3);
    EXPECT_EQ(version.stage(), 0x40);
    EXPECT_EQ(version.nonRelRev(), 0x0A);
    EXPECT_EQ(NumVersion(0x12, 0xF3, 0x40, 0x0A), version);
    const NumVersionVariant variant = version;
    EXPECT_EQ(variant.whole(), version.whole());
}

// Within the same numbers, d orders before a, a before b, and b before the final. Revisions
// compare as numbers, so b1 is before b12. Minor 10 is after minor 9, and BCD major 0x10 is after
// 0x09.
TEST(NumVersionFields, OrderFollowsReleaseOrder)
{
    const char* ascending[] = {"1.0d1", "1.0d2", "1.0a1", "1.0b1", "1.0b12",  "1.0",  "1.0.1",
                               "1.1",   "1.9",   "1.10",  "2.0d1", "9.15.15", "10.0", "99.0"};
    // The test requires a default-constructed version to order before "1.0d1".
    NumVersion previous;
    for (const char* text : ascending) {
        NumVersion version;
        ASSERT_TRUE(ConvertStringToNumVersion(text, &version)) << text;
        EXPECT_LT(previous, version) << text;
        previous = version;
    }
}

} // namespace
