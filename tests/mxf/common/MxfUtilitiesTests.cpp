// Stateless utilities: time code, rate codes, alignment, timestamps, UUIDs, labels, UTF-16 strings,
// the version text, the write stack and base64.

#include "mxf/ArriMxfRecords.h"
#include "mxf/common/MxfInternal.h"

#include "mxf/support/MxfTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <string>

namespace {

using namespace mxftest;

// Each expected value packs hours, minutes, seconds and frames into one byte each, from the top
// byte down. For example, 90000 frames at 25 fps are 3600 seconds, so the result is 0x01000000.
// Rates are in thousandths of a frame per second, and counting uses the whole nominal rate: 23976
// counts 86400 frames as exactly one hour, just as 24 would.
TEST(MxfUtilities, TimeCodeAtSt12AnchorPoints)
{
    struct Case
    {
        uint32_t rate;
        bool dropFrame;
        uint64_t frames;
        uint32_t bcd;
    };
    // At 29970 drop frame, the first two frame numbers of each minute not divisible by ten are
    // skipped. So 1800 frames reads 00:01:00;02, 1799 is the last frame of minute 0, and 17982 is
    // exactly ten minutes. At 59940 four numbers are skipped, so 3600 frames is minute 1 frame 4.
    // The 24-hour case is one day plus one second and one frame, shown as 00:00:01:01.
    const Case cases[] = {
        {25000, false, 90000, 0x01000000},
        {25000, false, 0, 0x00000000},
        {25000, false, 24 * 3600 * 25 + 26, 0x00000101}, // hours wrap at 24
        {24000, false, 86399, 0x00595923},
        {23976, false, 86400, 0x01000000},
        {29970, true, 1800, 0x00010002},
        {29970, true, 17982, 0x00100000},
        {29970, true, 1799, 0x00005929},
        {29970, true, 107892, 0x01000000},
        {59940, true, 3600, 0x00010004},
        {59940, true, 35964, 0x00100000},
        {59940, false, 3600, 0x00010000},
        {25000, true, 1500, 0x00010000}, // drop frame means nothing at 25 fps
        {500, false, 1000, 0x00000000},  // no whole frames per second
    };
    for (const Case& c : cases) {
        EXPECT_EQ(arrimxf_tc_from_frames(c.rate, c.dropFrame, c.frames), c.bcd)
            << c.rate << (c.dropFrame ? " DF " : " NDF ") << c.frames;
    }
}

// Each listed rate maps to its code. Any other rate gives code 0: here 120/1, a zero denominator,
// and a null pointer.
TEST(MxfUtilities, St326RateCodes)
{
    const std::pair<arrimxf_rational_t, uint8_t> cases[] = {
        {{24000, 1001}, 3}, {{24, 1}, 2},        {{25, 1}, 4},  {{30000, 1001}, 7}, {{30, 1}, 6}, {{48, 1}, 8},
        {{50, 1}, 10},      {{60000, 1001}, 14}, {{60, 1}, 12}, {{120, 1}, 0},      {{25, 0}, 0},
    };
    for (const auto& [rate, code] : cases)
        EXPECT_EQ(arrimxf_get_st0326_rate(&rate), code) << rate.numerator << "/" << rate.denominator;
    EXPECT_EQ(arrimxf_get_st0326_rate(nullptr), 0);
}

// Offset alignment rounds down and writes out the distance it removed. For example, 5000 aligned
// to 4096 becomes 4096 with remainder 904. An offset that is already aligned gives remainder 0,
// whatever value the remainder held before the call.
TEST(MxfUtilities, Alignment)
{
    uint64_t offset = 5000;
    uint64_t remainder = 0;
    arrimxf_align_offset64(&offset, 4096, &remainder);
    EXPECT_EQ(offset, 4096u);
    EXPECT_EQ(remainder, 904u);
    uint32_t offset32 = 8192;
    uint32_t remainder32 = 7;
    arrimxf_align_offset32(&offset32, 4096, &remainder32);
    EXPECT_EQ(offset32, 8192u);
    EXPECT_EQ(remainder32, 0u);

    struct Case
    {
        uint64_t size;
        uint64_t alignment;
        uint64_t growth;
        uint64_t aligned;
    };
    // Size alignment rounds up, and growth is the least padding to add when padding is needed at
    // all. 5000 needs 3192 bytes to reach 8192, which is less than the 4000 asked, so it goes on
    // to 12288. 1 needs 511 bytes to reach 512, which covers 20. A size that is already aligned
    // stays as it is, whatever the growth. A result past the type's maximum stops at the maximum.
    const Case cases[] = {
        {5000, 4096, 0, 8192},    {5000, 4096, 4000, 12288},
        {8192, 4096, 4000, 8192},                                        // aligned sizes stay
        {10, 3, 0, 12},                                                  // any alignment, not only powers of two
        {1, 512, 20, 512},        {UINT64_MAX - 5, 4096, 0, UINT64_MAX}, // saturates
    };
    for (const Case& c : cases) {
        uint64_t size = c.size;
        arrimxf_align_size64(&size, c.alignment, c.growth);
        EXPECT_EQ(size, c.aligned) << c.size << " to " << c.alignment;
    }
    uint32_t size32 = 5000;
    arrimxf_align_size32(&size32, 4096, 4000);
    EXPECT_EQ(size32, 12288u);
    // Rounding 0xFFFFFFF0 up to a multiple of 4096 would overflow 32 bits, so the result saturates
    // at 0xFFFFFFFF.
    size32 = 0xFFFFFFF0u;
    arrimxf_align_size32(&size32, 4096, 0);
    EXPECT_EQ(size32, 0xFFFFFFFFu);

    // A zero alignment is rejected. The size and offset stay as given, the remainder is set to 0,
    // and the warning goes to the log, where it is captured here.
    LogCapture log(2);
    size32 = 77;
    arrimxf_align_size32(&size32, 0, 0);
    offset = 77;
    arrimxf_align_offset64(&offset, 0, &remainder);
    EXPECT_EQ(size32, 77u);
    EXPECT_EQ(offset, 77u);
    EXPECT_EQ(remainder, 0u);
    EXPECT_TRUE(log.contains("Warning: invalid alignment, probable internal error"));
}

// The expected text comes from GNU date in UTC, run through a shell. The stamp holds the year
// big-endian in bytes 0 and 1, then month, day, hour, minute and second, with byte 7 left zero.
TEST(MxfUtilities, TimestampsAgreeWithDate)
{
    for (int64_t seconds : {int64_t{0}, int64_t{951782400}, int64_t{1700000000}, int64_t{4102444799}}) {
        uint8_t stamp[8];
        ASSERT_EQ(arrimxf_unixtime_to_timestamp(stamp, seconds), 0);
        const auto expected =
            mavrel::test::RunShell("date -u -d @" + std::to_string(seconds) + " '+%Y %m %d %H %M %S'");
        ASSERT_TRUE(expected.has_value());
        char text[32];
        std::snprintf(text, sizeof(text), "%04d %02d %02d %02d %02d %02d", stamp[0] << 8 | stamp[1], stamp[2], stamp[3],
                      stamp[4], stamp[5], stamp[6]);
        EXPECT_EQ(std::string(text), *expected);
        EXPECT_EQ(stamp[7], 0);
    }
}

// The high nibble of byte 6 is the RFC 4122 version field, expected to be 1. Two calls in a row
// must give different UUIDs.
TEST(MxfUtilities, UuidsFromTheKernel)
{
    uint8_t first[16];
    uint8_t second[16];
    ASSERT_EQ(arrimxf_get_uuid_linux(first), 0);
    ASSERT_EQ(arrimxf_get_uuid_linux(second), 0);
    EXPECT_EQ(first[6] >> 4, 1);
    EXPECT_EQ(second[6] >> 4, 1);
    EXPECT_NE(std::memcmp(first, second, 16), 0);
}

TEST(MxfUtilities, Labels)
{
    // A label prints as four dot-separated groups of eight hex digits. A null label prints as
    // "invalid".
    EXPECT_STREQ(arrimxf_ul_pretty_format(arrimxf_key_header_partition_pack.ul), "060e2b34.02050101.0d010201.01020000");
    EXPECT_STREQ(arrimxf_ul_pretty_format(nullptr), "invalid");
    uint8_t copy[16] = {};
    ASSERT_EQ(arrimxf_ul_copy(copy, arrimxf_key_fill_item.ul), 0);
    EXPECT_TRUE(arrimxf_ul_identity_check(copy, arrimxf_key_fill_item.ul));
    // The identity check also compares byte 7, so changing that byte alone breaks the match.
    copy[7] = 0x01;
    EXPECT_FALSE(arrimxf_ul_identity_check(copy, arrimxf_key_fill_item.ul));
    EXPECT_EQ(arrimxf_ul_copy(nullptr, copy), -1);

    // The component depth is derived from the picture essence coding label: 13 for the 13-bit
    // ARRIRAW label, 12 for the 12-bit reverse one.
    arrimxf_picture_essence_descriptor_t descriptor{};
    std::memcpy(descriptor.picture_essence_coding, arrimxf_key_arriraw_essence_13_bit_coding.ul, 16);
    ASSERT_EQ(arrimxf_component_depth_from_picture_essence_coding(&descriptor), 0);
    EXPECT_EQ(descriptor.component_depth, 13u);
    std::memcpy(descriptor.picture_essence_coding, arrimxf_key_arriraw_essence_12_bit_reverse_coding.ul, 16);
    ASSERT_EQ(arrimxf_component_depth_from_picture_essence_coding(&descriptor), 0);
    EXPECT_EQ(descriptor.component_depth, 12u);
    // 384000 and 108000 share 2^5·3·5^3 = 12000. A zero argument returns the other argument.
    EXPECT_EQ(arrimxf_gcd(1920 * 200, 1080 * 100), 12000u);
    EXPECT_EQ(arrimxf_gcd(7, 0), 7u);
}

TEST(MxfUtilities, Utf16Strings)
{
    arrimxf_utf16_string_t string{};
    const std::string full(128, 'a');
    // Each ASCII character takes two bytes, so 128 characters fill 256 bytes, the most the record
    // accepts. 129 characters fail with -12 and leave the earlier contents in place.
    ASSERT_EQ(arrimxf_cstr_ascii_to_utf16(full.c_str(), &string), 0);
    EXPECT_EQ(string.length, 256u);
    EXPECT_EQ(arrimxf_cstr_ascii_to_utf16((full + "b").c_str(), &string), -12);
    EXPECT_EQ(string.length, 256u);
    // A non-ASCII byte fails with -9. The two characters before it were already stored, so the
    // length reads 4.
    EXPECT_EQ(arrimxf_cstr_ascii_to_utf16("ab\xC3\xA9", &string), -9);
    EXPECT_EQ(string.length, 4u);

    ASSERT_EQ(arrimxf_cstr_ascii_to_utf16("ALEV III", &string), 0);
    char text[16];
    ASSERT_EQ(arrimxf_utf16_to_cstr_ascii(&string, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "ALEV III");
    // A buffer that is too small gives -12 but still a terminated prefix: five bytes hold "ALEV"
    // plus its terminator.
    EXPECT_EQ(arrimxf_utf16_to_cstr_ascii(&string, text, 5), -12);
    EXPECT_STREQ(text, "ALEV");
    EXPECT_EQ(arrimxf_utf16_to_cstr_ascii(&string, text, 0), -12);

    struct Case
    {
        const char* name;
        uint32_t length;
        uint8_t firstHigh;
        int status;
    };
    // These are records as a file could deliver them: a length beyond the 256-byte text, an odd
    // byte count, or a nonzero high byte, since text[0] is the high byte in big-endian order. Each
    // must fail with -9 and leave the output terminated.
    const Case cases[] = {
        {"length from a file above the record", 300, 0, -9},
        {"odd length", 3, 0, -9},
        {"not ASCII", 4, 0x01, -9},
    };
    for (const Case& c : cases) {
        arrimxf_utf16_string_t bad{};
        ASSERT_EQ(arrimxf_cstr_ascii_to_utf16("xy", &bad), 0);
        bad.length = c.length;
        bad.text[0] = c.firstHigh;
        EXPECT_EQ(arrimxf_utf16_to_cstr_ascii(&bad, text, sizeof(text)), c.status) << c.name;
        EXPECT_LT(strnlen(text, sizeof(text)), sizeof(text));
    }

    arrimxf_utf16_string_t other = string;
    EXPECT_EQ(arrimxf_utf16_strcmp(&string, &other), 0);
    // Byte 1 is the low byte of the first character. Any difference there gives -6.
    other.text[1] = 'X';
    EXPECT_EQ(arrimxf_utf16_strcmp(&string, &other), -6);
    arrimxf_utf16_string_clear(&other);
    EXPECT_EQ(other.length, 0u);
}

TEST(MxfUtilities, VersionText)
{
    char text[32];
    ASSERT_EQ(arrimxf_version_to_string(text, sizeof(text)), 0);
    EXPECT_STREQ(text, "arrimxf 4.1.16.0");
    char small[8];
    // An eight-byte buffer fails with -12 but keeps the first seven characters and a terminator.
    EXPECT_EQ(arrimxf_version_to_string(small, sizeof(small)), -12);
    EXPECT_STREQ(small, "arrimxf");
}

TEST(MxfUtilities, WriteStack)
{
    arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
    ASSERT_NE(file, nullptr);
    // The stack takes 32 keys and the 33rd push fails with -12. Pop returns the last key pushed, a
    // fill item since 31 is odd. An empty stack gives -11.
    for (uint32_t i = 0; i < 32; ++i)
        ASSERT_EQ(arrimxf_write_stack_push(file, i % 2 == 0 ? &arrimxf_key_preface_set : &arrimxf_key_fill_item), 0);
    EXPECT_EQ(arrimxf_write_stack_push(file, &arrimxf_key_preface_set), -12);
    arrimxf_match_key_t top{};
    ASSERT_EQ(arrimxf_write_stack_pop(file, &top), 0);
    EXPECT_STREQ(top.key_name, "fill_item");
    while (arrimxf_write_stack_pop(file, &top) == 0) {
    }
    EXPECT_EQ(arrimxf_write_stack_pop(file, &top), -11);
    arrimxf_release(file);
}

TEST(MxfUtilities, Base64Wrappers)
{
    const uint8_t data[] = {'a', 'b', 'c', 'd'};
    char text[8];
    size_t textLength = 0;
    // Four bytes encode to eight characters, including two padding signs. The text has no
    // terminator, so its length is returned separately. A null output buffer gives -1.
    ASSERT_EQ(arrimxf_encode_base64(data, sizeof(data), text, &textLength), 0);
    EXPECT_EQ(std::string(text, textLength), "YWJjZA==");
    uint8_t decoded[8];
    size_t decodedLength = 0;
    ASSERT_EQ(arrimxf_decode_base64(text, textLength, decoded, &decodedLength), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), decodedLength), "abcd");
    EXPECT_EQ(arrimxf_encode_base64(data, sizeof(data), nullptr, &textLength), -1);
}

} // namespace
