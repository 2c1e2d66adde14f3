// Short texts for sizes, durations, numbers, disk addresses and dates, and the small text helpers.

#include "foundation/StringUtilities.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Binary multiples: each step is 1024 times the one before.
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
constexpr uint64_t kGiB = kMiB * 1024;
constexpr uint64_t kTiB = kGiB * 1024;
constexpr uint64_t kPiB = kTiB * 1024;

// Runs a writer on a buffer of `size` bytes inside a larger one filled with 'x', checks that the
// writer cleared all `size` bytes and wrote nothing past them, and returns the text.
std::string Written(size_t size, const std::function<void(char*, size_t)>& writer)
{
    // Eight 'x' guard bytes past the writer's region detect any write beyond size.
    std::vector<char> buffer(size + 8, 'x');
    writer(buffer.data(), size);
    // strnlen is bounded by size, so a missing terminator is reported rather than run into the
    // guard bytes.
    const size_t length = strnlen(buffer.data(), size);
    EXPECT_LT(length, size) << "no terminator inside the buffer";
    // Every byte from the terminator up to size must be zero, which shows the writer cleared the
    // whole buffer.
    for (size_t index = length; index < size; ++index)
        EXPECT_EQ(buffer[index], '\0') << "byte " << index << " not cleared";
    for (size_t index = size; index < buffer.size(); ++index)
        EXPECT_EQ(buffer[index], 'x') << "wrote past the buffer at " << index;
    // min keeps the returned text inside the region even when no terminator was found.
    return std::string(buffer.data(), std::min(length, size));
}

TEST(SizeText, NumberPartAndPowerFollowTheUnitSteps)
{
    const struct
    {
        uint64_t bytes;
        const char* number;
        int power;
    } cases[] = {
        {0, "0.00", 3},
        {512, "0.50", 3},
        {1023, "1.00", 3},
        {1024, "1.00", 3},
        {10 * kKiB, "10.0", 3},
        {99 * kKiB + 1000, "100.0", 3}, // "%#4.1f" rounds 99.98 up
        {100 * kKiB, "100", 3},
        {1'023'999, "999", 3},
        {1'024'000, "0.98", 6},
        {5 * kMiB, "5.00", 6},
        {1000 * kMiB - 1, "999", 6},
        {1000 * kMiB, "0.98", 9},
        {1000 * kGiB - 1, "999", 9},
        {1000 * kGiB, "0.98", 12},
        {42 * kTiB, "42.0", 12},
        {1000 * kTiB - 1, "999", 12},
        {1000 * kTiB, "", 0},
        {UINT64_MAX, "", 0},
    };
    // power starts at -1 to show that the function writes it. 512 bytes is 0.50 at power 3. 1023 /
    // 1024 rounds to 1.00, while 1,023,999 / 1024 is 999.999 and shows as 999. 1,024,000 / 2^20 is
    // about 0.977, shown as 0.98 at power 6. The decimals drop as the number grows: 10.0, then
    // 100. From 1000 TiB up the text is empty and the power is 0.
    for (const auto& c : cases) {
        int power = -1;
        EXPECT_EQ(
            Written(16, [&](char* b, size_t s) { ConvertUInt64ToSizeSizeStringAndPowerOfTen(c.bytes, b, s, &power); }),
            c.number)
            << c.bytes;
        EXPECT_EQ(power, c.power) << c.bytes;
    }
    // The power is optional.
    EXPECT_EQ(Written(8, [](char* b, size_t s) { ConvertUInt64ToSizeSizeStringAndPowerOfTen(kMiB, b, s, nullptr); }),
              "1.00");
}

TEST(SizeText, SizeStringCarriesItsUnitOrADashWhenTooLarge)
{
    const struct
    {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 KB"},         {1'023'999, "999 KB"}, {1'024'000, "0.98 MB"}, {5 * kGiB, "5.00 GB"},
        {12 * kTiB, "12.0 TB"}, {1000 * kTiB, " -"},   {UINT64_MAX, " -"},
    };
    // The unit follows after a space. From 1000 TiB up the text is " -", with a leading space.
    for (const auto& c : cases)
        EXPECT_EQ(Written(16, [&](char* b, size_t s) { ConvertUInt64ToSizeString(c.bytes, b, s); }), c.text) << c.bytes;

    // A cut number would read as another size: the buffer stays empty instead.
    EXPECT_EQ(Written(8, [](char* b, size_t s) { ConvertUInt64ToSizeString(1'024'000, b, s); }), "0.98 MB");
    EXPECT_EQ(Written(7, [](char* b, size_t s) { ConvertUInt64ToSizeString(1'024'000, b, s); }), "");
    // "999" needs 4 bytes; with 3 bytes the buffer stays empty.
    EXPECT_EQ(
        Written(4, [](char* b, size_t s) { ConvertUInt64ToSizeSizeStringAndPowerOfTen(1'023'999, b, s, nullptr); }),
        "999");
    EXPECT_EQ(
        Written(3, [](char* b, size_t s) { ConvertUInt64ToSizeSizeStringAndPowerOfTen(1'023'999, b, s, nullptr); }),
        "");
}

TEST(SizeText, ReadsByteCounts)
{
    const struct
    {
        std::string text;
        uint64_t bytes;
    } cases[] = {
        {"12", 12},
        {"4KB", 4096},
        {"4kb", 4096},
        {"4kB", 4096},
        {"4Kb", 4096},
        {"3MB", 3 * kMiB},
        {"2gb", 2 * kGiB},
        {"7TB", 7 * kTiB},
        {"16PB", 16 * kPiB},
        {"16383PB", 16383 * kPiB},
        {"1.5GB", kGiB}, // digits up to the first other character
        {"12 KB", 12 * kKiB},
        {"0x1F", 31},
        {"0xffffffffffffffff", UINT64_MAX},
        {"0x0000000000000001", 1},
        {"18446744073709551615", UINT64_MAX},
        {"0", 0},
        {std::string(253, '0') + "12", 12}, // a number part of 255 characters
    };
    // bytes starts at 777 so that a success that skipped the write would show. Both unit letters
    // may be either case. "1.5GB" reads only "1", so it gives 1 GiB. A space may stand before the
    // unit. A hex number may have up to 16 digits, leading zeros included. 16383 PB is below 2^64.
    // A number part of 255 characters is accepted.
    for (const auto& c : cases) {
        uint64_t bytes = 777;
        EXPECT_TRUE(ConvertSizeStringToUInt64(c.text.c_str(), &bytes)) << c.text;
        EXPECT_EQ(bytes, c.bytes) << c.text;
    }
}

TEST(SizeText, RefusesUnknownUnitsNonDigitsAndOverflow)
{
    const std::string cases[] = {
        "",
        "B",
        "KB",
        "-5",
        "-5KB",
        " 5",
        "4XB",
        "4 B",
        "4B",
        "0x",
        "0xG",
        "0x10000000000000000",  // 17 hexadecimal digits
        "0x00000000000000001",  // 17 digits, even though the value is small
        "18446744073709551616", // one past 64 bits
        "99999999999999999999999",
        "16384PB", // the unit's product passes 64 bits
        "18014398509481984KB",
        std::string(254, '0') + "12", // a number part of 256 characters
    };
    // On refusal bytes is still 777, so the out-parameter is written only on success. "4B" and "4
    // B" show that a bare B is no unit. 16384 PB is 2^14 × 2^50 = 2^64, and 2^54 KB is also 2^64,
    // so both overflow. A 17th hex digit or a 256th character is refused even when the value is
    // small.
    for (const std::string& text : cases) {
        uint64_t bytes = 777;
        EXPECT_FALSE(ConvertSizeStringToUInt64(text.c_str(), &bytes)) << '"' << text << '"';
        EXPECT_EQ(bytes, 777u) << '"' << text << '"';
    }
    uint64_t bytes = 777;
    // A null text or a null output is refused.
    EXPECT_FALSE(ConvertSizeStringToUInt64(nullptr, &bytes));
    EXPECT_FALSE(ConvertSizeStringToUInt64("12", nullptr));
}

TEST(DurationText, HoursMinutesSecondsUpToAThousandHours)
{
    const struct
    {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},         {59, "00:00:59"},         {3661, "01:01:01"},
        {359'999, "99:59:59"},   {360'000, "100:00:00"},   {3'599'999, "999:59:59"},
        {3'600'000, "--:--:--"}, {0xFFFFFFFE, "--:--:--"}, {0xFFFFFFFF, "--:--:--"},
    };
    // 3661 seconds is 1 h 1 min 1 s. Hours take two digits up to 99 and three from 100. From
    // 3,600,000 seconds, that is 1000 hours, the text is dashes.
    for (const auto& c : cases)
        EXPECT_EQ(Written(16, [&](char* b, size_t s) { ConvertSecondsToHoursMinutesSecondsString(c.seconds, b, s); }),
                  c.text)
            << c.seconds;

    // "999:59:59" needs 10 bytes; 9 leave the buffer empty.
    EXPECT_EQ(Written(10, [](char* b, size_t s) { ConvertSecondsToHoursMinutesSecondsString(3'599'999, b, s); }),
              "999:59:59");
    EXPECT_EQ(Written(9, [](char* b, size_t s) { ConvertSecondsToHoursMinutesSecondsString(3'599'999, b, s); }), "");
    // The dashed text needs 9 bytes, so 8 give nothing.
    EXPECT_EQ(Written(8, [](char* b, size_t s) { ConvertSecondsToHoursMinutesSecondsString(0xFFFFFFFF, b, s); }), "");
}

TEST(NumberText, CommasBetweenGroupsOfThree)
{
    const struct
    {
        uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {65536, "65,536"},
        {1'234'567, "1,234,567"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Written(32, [&](char* b, size_t s) { ConvertUInt64ToStringWithCommas(c.value, b, s); }), c.text)
            << c.value;
    // "65,536" has six characters and needs 7 bytes; 6 leave the buffer empty.
    EXPECT_EQ(Written(6, [](char* b, size_t s) { ConvertUInt64ToStringWithCommas(65536, b, s); }), "");
    EXPECT_EQ(Written(7, [](char* b, size_t s) { ConvertUInt64ToStringWithCommas(65536, b, s); }), "65,536");
}

TEST(NumberText, HexadecimalBytesMostSignificantFirst)
{
    const uint64_t value = 0x0123456789ABCDEF;
    // 16 digits plus the terminator need 17 bytes. The spaced form has 23 characters and needs 24.
    EXPECT_EQ(Written(17, [&](char* b, size_t s) { ConvertUInt64ToHexString(value, b, s, false); }),
              "0123456789ABCDEF");
    EXPECT_EQ(Written(24, [&](char* b, size_t s) { ConvertUInt64ToHexString(value, b, s, true); }),
              "01 23 45 67 89 AB CD EF");
    EXPECT_EQ(Written(24, [](char* b, size_t s) { ConvertUInt64ToHexString(0, b, s, true); }),
              "00 00 00 00 00 00 00 00");
    // One byte short of the text and its terminator: nothing.
    EXPECT_EQ(Written(16, [&](char* b, size_t s) { ConvertUInt64ToHexString(value, b, s, false); }), "");
    EXPECT_EQ(Written(23, [&](char* b, size_t s) { ConvertUInt64ToHexString(value, b, s, true); }), "");

    // Nine bytes are given but only the first eight are written, so 0x99 never appears.
    const uint8_t wwn[] = {0x50, 0x01, 0x43, 0x80, 0x12, 0xAB, 0xCD, 0xEF, 0x99};
    EXPECT_EQ(Written(24, [&](char* b, size_t s) { ConvertWWN_DataToHexString(wwn, sizeof(wwn), b, s); }),
              "50 01 43 80 12 AB CD EF");
    EXPECT_EQ(Written(23, [&](char* b, size_t s) { ConvertWWN_DataToHexString(wwn, sizeof(wwn), b, s); }), "");
    // Fewer than 8 bytes are never read past their end.
    EXPECT_EQ(Written(24, [&](char* b, size_t s) { ConvertWWN_DataToHexString(wwn, 7, b, s); }), "");
    EXPECT_EQ(Written(24, [&](char* b, size_t s) { ConvertWWN_DataToHexString(nullptr, 8, b, s); }), "");
}

TEST(DiskIdentText, NamesTheBusAndItsAddress)
{
    const char* names[] = {
        "Unknown Bus Type", "PCI", "SATA", "ATA", "FireWire", "SCSI", "SAS", "Fibre Channel", "USB2", "USB3",
        "Unknown Bus Type"};
    // Bus types 0 to 9 have names, and 10, like -1 below, reads "Unknown Bus Type". The true flag
    // adds ", lun 1".
    for (int32_t busType = 0; busType <= 10; ++busType) {
        const DiskIdent identity{busType, 2, 5, 1};
        EXPECT_EQ(Written(64, [&](char* b, size_t s) { ConvertDiskIdentToString(identity, b, s, true); }),
                  std::string(names[busType]) + " bus 2, id 5, lun 1");
        EXPECT_EQ(Written(64, [&](char* b, size_t s) { ConvertDiskIdentToString(identity, b, s, false); }),
                  std::string(names[busType]) + " bus 2, id 5");
    }
    // The bus number is printed signed, as -1.
    const DiskIdent negative{-1, -1, 0, 0};
    EXPECT_EQ(Written(64, [&](char* b, size_t s) { ConvertDiskIdentToString(negative, b, s, false); }),
              "Unknown Bus Type bus -1, id 0");
    const DiskIdent usb{8, 0, 3, 0};
    // "USB2 bus 0, id 3" needs 17 bytes.
    EXPECT_EQ(Written(16, [&](char* b, size_t s) { ConvertDiskIdentToString(usb, b, s, false); }), ""); // 16 characters
    EXPECT_EQ(Written(17, [&](char* b, size_t s) { ConvertDiskIdentToString(usb, b, s, false); }), "USB2 bus 0, id 3");
}

TEST(DateText, MediumAndShortFormsInLocalTime)
{
    const double time = 1709647389.75; // 2024-03-05 14:03:09.75 UTC
    // The expected texts outside the inner scope are UTC times, so these checks expect the
    // process's zone to be UTC. The .75 is dropped, so 09.75 reads :09, not :10.
    EXPECT_EQ(Written(64, [&](char* b, size_t s) { ConvertAbsoluteSecondsToMediumDateString(time, b, s); }),
              "Mar  5, 2024, 14:03:09");
    EXPECT_EQ(Written(64, [&](char* b, size_t s) { ConvertAbsoluteSecondsToShortDateString(time, b, s); }),
              "2024.03.05 14:03:09");
    EXPECT_EQ(Written(64, [](char* b, size_t s) { ConvertAbsoluteSecondsToShortDateString(0, b, s); }),
              "1970.01.01 00:00:00");
    {
        // In early March Los Angeles is eight hours behind UTC, so 14:03 becomes 06:03.
        mavrel::test::ScopedTimeZone zone("America/Los_Angeles");
        EXPECT_EQ(Written(64, [&](char* b, size_t s) { ConvertAbsoluteSecondsToMediumDateString(time, b, s); }),
                  "Mar  5, 2024, 06:03:09");
        EXPECT_EQ(Written(64, [&](char* b, size_t s) { ConvertAbsoluteSecondsToShortDateString(time, b, s); }),
                  "2024.03.05 06:03:09");
    }
    // Cut or impossible dates stay empty.
    EXPECT_EQ(Written(19, [&](char* b, size_t s) { ConvertAbsoluteSecondsToShortDateString(time, b, s); }), "");
    EXPECT_EQ(Written(20, [&](char* b, size_t s) { ConvertAbsoluteSecondsToShortDateString(time, b, s); }),
              "2024.03.05 14:03:09");
    // NAN and INFINITY have no date and leave the buffer empty.
    EXPECT_EQ(Written(64, [](char* b, size_t s) { ConvertAbsoluteSecondsToMediumDateString(NAN, b, s); }), "");
    EXPECT_EQ(Written(64, [](char* b, size_t s) { ConvertAbsoluteSecondsToShortDateString(INFINITY, b, s); }), "");
}

std::u16string Units(const QvHFSUniStr& name)
{
    // Copies only the first fLength code units.
    return std::u16string(name.fUnicode, name.fUnicode + name.fLength);
}

TEST(HFSNameText, ConvertsMacRomanToUTF16)
{
    QvHFSUniStr name;
    ASSERT_TRUE(ConvertCStringToHFSUniStr("Card A", &name));
    ASSERT_EQ(name.fLength, 6);
    EXPECT_EQ(Units(name), u"Card A");
    // Units past the length must be zero, up to the 255-unit capacity.
    for (size_t index = name.fLength; index < 255; ++index)
        EXPECT_EQ(name.fUnicode[index], 0) << index;

    // Mac OS Roman bytes: A-umlaut, a-umlaut, bullet, en dash, e-acute.
    ASSERT_TRUE(ConvertCStringToHFSUniStr("\x80\x8A\xA5\xD0\x8E", &name));
    ASSERT_EQ(name.fLength, 5);
    // Each single Mac OS Roman byte becomes one UTF-16 unit, so five bytes give a length of 5.
    EXPECT_EQ(Units(name), u"\u00C4\u00E4\u2022\u2013\u00E9");

    ASSERT_TRUE(ConvertCStringToHFSUniStr("", &name));
    EXPECT_EQ(name.fLength, 0);
}

TEST(HFSNameText, RefusesMoreThan255UnitsAndLeavesTheNameCleared)
{
    QvHFSUniStr name;
    const std::string longest(255, 'n');
    // 255 characters fit exactly, and the last one lands at index 254.
    ASSERT_TRUE(ConvertCStringToHFSUniStr(longest.c_str(), &name));
    EXPECT_EQ(name.fLength, 255);
    EXPECT_EQ(name.fUnicode[254], u'n');

    const std::string tooLong(256, 'n');
    // A 256-character text is refused, and the name is left cleared: length 0, with units 0 and
    // 254 both zero.
    EXPECT_FALSE(ConvertCStringToHFSUniStr(tooLong.c_str(), &name));
    EXPECT_EQ(name.fLength, 0);
    EXPECT_EQ(name.fUnicode[0], 0);
    EXPECT_EQ(name.fUnicode[254], 0);

    EXPECT_FALSE(ConvertCStringToHFSUniStr(nullptr, &name));
    // A null text or a null name is refused.
    EXPECT_FALSE(ConvertCStringToHFSUniStr("x", nullptr));
}

QvPlistValue Data(std::string_view bytes)
{
    // Wraps the bytes in a data-kind value, embedded NULs included.
    return QvPlistValue::MakeData(QvPlistData(bytes.begin(), bytes.end()));
}

TEST(TextHelpers, CompareValueToStringReadsDataWithinItsLength)
{
    const struct
    {
        QvPlistValue value;
        const char* text;
        bool equal;
        bool contains;
    } cases[] = {
        {QvPlistValue::MakeString("Solid State"), "Solid State", true, true},
        {QvPlistValue::MakeString("Solid State"), "State", false, true},
        {QvPlistValue::MakeString("Solid State"), "state", false, false},
        {QvPlistValue::MakeString(""), "", true, true},
        {QvPlistValue::MakeString("Rotational"), "", false, true},
        {Data("VENDOR SSD"), "VENDOR SSD", true, true}, // no NUL anywhere in the data
        {Data("VENDOR SSD"), "SSD", false, true},
        {Data("VENDOR SSD"), "VENDOR SSD ", false, false},
        {Data(std::string_view("VENDOR\0SSD", 10)), "VENDOR", true, true}, // up to the first NUL
        {Data(std::string_view("VENDOR\0SSD", 10)), "SSD", false, false},
        {Data(""), "", true, true},
        // Not ASCII, or too long for the 256-byte conversion: a failed conversion.
        {QvPlistValue::MakeString("Kart\xC3\xA9"), "Kart\xC3\xA9", false, false},
        {QvPlistValue::MakeString(std::string(255, 'a')), "a", false, true},
        {QvPlistValue::MakeString(std::string(256, 'a')), "a", false, false},
        // Other kinds.
        {QvPlistValue(), "", false, false},
        {QvPlistValue::MakeInteger(5), "5", false, false},
        {QvPlistValue::MakeBoolean(true), "true", false, false},
        {QvPlistValue::MakeArray(), "", false, false},
    };
    for (const auto& c : cases) {
        // false asks for equality and true asks for containment. Data counts up to its first NUL
        // or its length, so "VENDOR\0SSD" acts as "VENDOR". A non-ASCII string, or one of 256
        // characters, fails conversion, so both results are false, while 255 characters still
        // work. The empty text is contained in any text that converts. Other value kinds are never
        // equal.
        EXPECT_EQ(CompareCFTypeRefToString(c.value, c.text, false), c.equal) << '"' << c.text << '"';
        EXPECT_EQ(CompareCFTypeRefToString(c.value, c.text, true), c.contains) << '"' << c.text << '"';
    }
    // A null text gives false.
    EXPECT_FALSE(CompareCFTypeRefToString(QvPlistValue::MakeString("x"), nullptr, true));
}

TEST(TextHelpers, StripSpacesCutsTrailingBlanksInPlace)
{
    const struct
    {
        const char* text;
        const char* stripped;
    } cases[] = {
        {"  Card A  ", "Card A"}, {"Card", "Card"}, {"", ""}, {"    ", ""}, {"\tCard\t", "\tCard\t"},
    };
    for (const auto& c : cases) {
        // A writable copy, because the text is cut in place.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        const char* result = StripSpaces(text.data());
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result, c.stripped) << '"' << c.text << '"';
        // The result may point past leading spaces but never before the buffer. Tabs are kept, so
        // only spaces are stripped.
        EXPECT_GE(result, text.data());
    }
    EXPECT_EQ(StripSpaces(nullptr), nullptr);
}

TEST(TextHelpers, RemoveDashesAndSpacesSucceedsOnlyWhenTheWholeResultFits)
{
    const char* text = "1A2B-3C4D 5E6F\n-7081";
    const std::string expected = "1A2B3C4D5E6F7081"; // 16 characters
    bool result = false;
    // Dashes, spaces and the newline are removed. The 16 characters left need 17 bytes.
    EXPECT_EQ(Written(17, [&](char* b, size_t s) { result = RemoveDashesAndSpaces(text, b, s); }), expected);
    EXPECT_TRUE(result);
    EXPECT_EQ(Written(16, [&](char* b, size_t s) { result = RemoveDashesAndSpaces(text, b, s); }), "");
    EXPECT_FALSE(result);
    // When nothing remains the buffer is empty but the result is true, so only the return value
    // tells this from a failure.
    EXPECT_EQ(Written(4, [&](char* b, size_t s) { result = RemoveDashesAndSpaces(" - \n", b, s); }), "");
    EXPECT_TRUE(result);
    EXPECT_EQ(Written(4, [&](char* b, size_t s) { result = RemoveDashesAndSpaces(nullptr, b, s); }), "");
    EXPECT_FALSE(result);
}

TEST(TextHelpers, CatStringsAppendsAndStopsAtTheBufferEnd)
{
    // The buffer holds 12 bytes. With the flag true, leading and trailing blanks are trimmed; with
    // false the text goes in as it is.
    char buffer[12] = {};
    size_t position = 0;
    CatStrings(buffer, "  ATA  ", sizeof(buffer), &position, true);
    EXPECT_STREQ(buffer, "ATA");
    EXPECT_EQ(position, 3u);
    CatStrings(buffer, "     ", sizeof(buffer), &position, true); // all blank: nothing
    EXPECT_EQ(position, 3u);
    CatStrings(buffer, " Disk ", sizeof(buffer), &position, false);
    EXPECT_STREQ(buffer, "ATA Disk ");
    EXPECT_EQ(position, 9u);
    // Two characters are left before the last byte, which stays the terminator.
    CatStrings(buffer, "Model", sizeof(buffer), &position, false);
    EXPECT_STREQ(buffer, "ATA Disk Mo");
    EXPECT_EQ(position, 11u);
    // The buffer is full: position stays 11 and byte 11 keeps the terminator.
    CatStrings(buffer, "X", sizeof(buffer), &position, false);
    EXPECT_EQ(position, 11u);
    EXPECT_EQ(buffer[11], '\0');
    position = 40; // beyond the end: nothing, the position unchanged
    CatStrings(buffer, "X", sizeof(buffer), &position, false);
    EXPECT_EQ(position, 40u);
    EXPECT_STREQ(buffer, "ATA Disk Mo");
}

} // namespace
