// The pages' packet readers and grid arithmetic, as tables of cases.

#include "shell/core/FrontEndUtilities.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

// This builds one payload entry. It sets Key only when a key is given and Data only when the data
// holds a value, so cases can leave either one out, and DataType is always 4.
QvPlistValue payload(const char* key, QvPlistValue data)
{
    QvPlistValue entry = QvPlistValue::MakeDictionary();
    if (key != nullptr)
        entry.dictionary()->set("Key", QvPlistValue::MakeString(key));
    if (data)
        entry.dictionary()->set("Data", std::move(data));
    entry.dictionary()->set("DataType", QvPlistValue::MakeInteger(4));
    return entry;
}

// The entries keep their order in the array, and the search rules below depend on that order.
QvPlistValue payloads(std::vector<QvPlistValue> entries)
{
    QvPlistValue array = QvPlistValue::MakeArray();
    for (QvPlistValue& entry : entries)
        array.array()->append(std::move(entry));
    return array;
}

// This builds a packet whose only frame maps the given name to the given array.
QvPlistValue packetWith(const char* frame, QvPlistValue array)
{
    QvPlistValue packet = QvPlistValue::MakeDictionary();
    packet.dictionary()->set(frame, std::move(array));
    return packet;
}

TEST(FrontEndReaders, PayloadLookupFollowsTheSearchRules)
{
    QvPlistValue keyless = QvPlistValue::MakeDictionary();
    // This Key is an integer rather than text, so the entry has a key that cannot be compared.
    keyless.dictionary()->set("Key", QvPlistValue::MakeInteger(3)); // a "Key" that is no text
    struct Case
    {
        const char* name;
        QvPlistValue array;
        const char* key;
        QvError code;
        std::optional<std::string> data;
    };
    // The lookup scans the entries in order. The first entry whose text Key equals the key wins.
    // An entry without a text Key ends the search with kQvUntranslated, even when a matching entry
    // follows. A match without Data gives kQvValueMissing. A missing match or an input that is not
    // an array gives kQvNoKey.
    const std::vector<Case> cases = {
        {"empty array", payloads({}), "a", kQvNoKey, std::nullopt},
        {"not an array", QvPlistValue::MakeString("x"), "a", kQvNoKey, std::nullopt},
        {"first of two with the key wins",
         payloads({payload("a", QvPlistValue::MakeString("first")), payload("a", QvPlistValue::MakeString("second"))}),
         "a", 0, "first"},
        {"keyless payload first hides later keys",
         payloads({payload(nullptr, QvPlistValue::MakeString("x")), payload("a", QvPlistValue::MakeString("y"))}), "a",
         kQvUntranslated, std::nullopt},
        {"non-text key stops the search", payloads({keyless, payload("a", QvPlistValue::MakeString("y"))}), "a",
         kQvUntranslated, std::nullopt},
        {"keyless payload after the match is never reached",
         payloads({payload("a", QvPlistValue::MakeString("y")), payload(nullptr, {})}), "a", 0, "y"},
        {"match without Data", payloads({payload("a", {})}), "a", kQvValueMissing, std::nullopt},
        {"no match", payloads({payload("b", QvPlistValue::MakeString("y"))}), "a", kQvNoKey, std::nullopt},
        {"keys compare exactly", payloads({payload("A", QvPlistValue::MakeString("y"))}), "a", kQvNoKey, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvError error = -999;
        const std::optional<QvPlistValue> data = GetAnyData(c.array, c.key, &error);
        EXPECT_EQ(error, c.code);
        ASSERT_EQ(data.has_value(), c.data.has_value());
        if (c.data) {
            // The string is read only when a value was expected, and every such case holds text
            // data.
            EXPECT_EQ(*data->string(), *c.data);
        }
    }
}

TEST(FrontEndReaders, PacketLookupNamesAMissingFrameBeforeAMissingPayload)
{
    const QvPlistValue packet = packetWith("kJobFrameType", payloads({payload("a", QvPlistValue::MakeInteger(1))}));
    struct Case
    {
        const char* name;
        QvPlistValue packet;
        const char* frame;
        const char* key;
        QvError code;
    };
    const std::vector<Case> cases = {
        {"no packet", QvPlistValue(), "kJobFrameType", "a", kQvNoFrame},
        {"empty packet", QvPlistValue::MakeDictionary(), "kJobFrameType", "a", kQvNoFrame},
        {"frame missing", packet, "kOtherFrameType", "a", kQvNoFrame},
        {"payload missing", packet, "kJobFrameType", "b", kQvNoKey},
        {"found", packet, "kJobFrameType", "a", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvError error = -999;
        // The value is present exactly when the code is 0. An absent or empty packet, or a missing
        // frame, reports kQvNoFrame before the payload key is looked at.
        EXPECT_EQ(GetAnyData(c.packet, c.frame, c.key, &error).has_value(), c.code == 0);
        EXPECT_EQ(error, c.code);
    }
}

TEST(FrontEndReaders, TypedReadersAcceptOnlyNumbersThatFit)
{
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    struct Case
    {
        const char* name;
        QvPlistValue data;
        std::optional<int32_t> asInt;
        std::optional<uint64_t> asUnsigned;
    };
    // The int32 reader accepts any whole value from int32 minimum to maximum, integral reals
    // included, so -3.0 gives -3. The unsigned reader accepts whole values from 0 to UINT64_MAX,
    // so -3.0 is refused and a real of 2^64 is refused by both. Fractions, NaN, Booleans and text
    // are refused by both.
    const std::vector<Case> cases = {
        {"small signed", QvPlistValue::MakeInteger(-5), -5, std::nullopt},
        {"zero", QvPlistValue::MakeInteger(0), 0, 0},
        {"int32 maximum", QvPlistValue::MakeInteger(kInt32Max), static_cast<int32_t>(kInt32Max), kInt32Max},
        {"int32 minimum", QvPlistValue::MakeInteger(kInt32Min), static_cast<int32_t>(kInt32Min), std::nullopt},
        {"one past int32", QvPlistValue::MakeInteger(kInt32Max + 1), std::nullopt, kInt32Max + 1},
        {"unsigned within int32", QvPlistValue::MakeUnsignedInteger(7), 7, 7},
        {"largest unsigned", QvPlistValue::MakeUnsignedInteger(UINT64_MAX), std::nullopt, UINT64_MAX},
        {"integral real", QvPlistValue::MakeReal(12.0), 12, 12},
        {"fractional real", QvPlistValue::MakeReal(1.5), std::nullopt, std::nullopt},
        {"negative integral real", QvPlistValue::MakeReal(-3.0), -3, std::nullopt},
        {"real of 2^64", QvPlistValue::MakeReal(18446744073709551616.0), std::nullopt, std::nullopt},
        {"not a number real", QvPlistValue::MakeReal(std::numeric_limits<double>::quiet_NaN()), std::nullopt,
         std::nullopt},
        {"Boolean is no number", QvPlistValue::MakeBoolean(true), std::nullopt, std::nullopt},
        {"text is no number", QvPlistValue::MakeString("12"), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each value is wrapped in a one-payload packet under key n, so only the conversion is
        // tested, not the lookup.
        const QvPlistValue packet = packetWith("kFrameType", payloads({payload("n", c.data)}));
        QvError error = -999;
        EXPECT_EQ(GetIntData(packet, "kFrameType", "n", &error), c.asInt);
        // A value that does not fit the type reports kQvValueMissing, the same code as a payload
        // with no Data.
        EXPECT_EQ(error, c.asInt ? 0 : kQvValueMissing);
        EXPECT_EQ(GetULongLongData(packet, "kFrameType", "n", &error), c.asUnsigned);
        EXPECT_EQ(error, c.asUnsigned ? 0 : kQvValueMissing);
    }
    // A lookup failure passes its own code on, never 2005.
    QvError error = 0;
    // This calls the array form of the reader. An empty array fails the lookup itself, and the
    // lookup's kQvNoKey is passed through.
    EXPECT_FALSE(GetIntData(payloads({}), "n", &error));
    EXPECT_EQ(error, kQvNoKey);
    EXPECT_FALSE(GetULongLongData(QvPlistValue(), "kFrameType", "n", &error));
    EXPECT_EQ(error, kQvNoFrame);

    const QvPlistValue texts = packetWith("kFrameType", payloads({payload("s", QvPlistValue::MakeString("Card A")),
                                                                  payload("n", QvPlistValue::MakeInteger(1))}));
    EXPECT_EQ(GetStringData(texts, "kFrameType", "s", &error), std::optional<std::string>("Card A"));
    EXPECT_EQ(error, 0);
    // An integer payload is not converted to text, so the string reader refuses it.
    EXPECT_FALSE(GetStringData(texts, "kFrameType", "n", &error));
    EXPECT_EQ(error, kQvValueMissing);
}

TEST(FrontEndReaders, DataTypeIsAnUnsigned32BitNumber)
{
    struct Case
    {
        const char* name;
        QvPlistValue dataType;
        std::optional<uint32_t> expected;
    };
    // DataType must be a whole number from 0 to 4294967295. One past that value, a negative
    // number, text, a Boolean or a missing entry each give no value and kQvNoDataType.
    const std::vector<Case> cases = {
        {"small", QvPlistValue::MakeInteger(9), 9u},
        {"largest", QvPlistValue::MakeUnsignedInteger(4294967295u), 4294967295u},
        {"one past", QvPlistValue::MakeInteger(4294967296), std::nullopt},
        {"negative", QvPlistValue::MakeInteger(-1), std::nullopt},
        {"text", QvPlistValue::MakeString("9"), std::nullopt},
        {"Boolean", QvPlistValue::MakeBoolean(false), std::nullopt},
        {"missing", QvPlistValue(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QvPlistValue entry = QvPlistValue::MakeDictionary();
        // A none value in the case leaves the entry without a DataType key at all, which is the
        // missing case.
        if (c.dataType)
            entry.dictionary()->set("DataType", c.dataType);
        QvError error = -999;
        EXPECT_EQ(GetDataType(entry, &error), c.expected);
        EXPECT_EQ(error, c.expected ? 0 : kQvNoDataType);
    }
}

TEST(FrontEndReaders, GridIndexArithmetic)
{
    struct Case
    {
        const char* name;
        QvIndexPath path;
        int64_t columns;
        int64_t index;
        QvError code;
    };
    // The index is section times columns plus item, so {2,1} with 3 columns gives 2*3+1=7. Columns
    // of zero or fewer give 0 and kQvBelowMinimum. Opposite signs give -1 with kQvIndexOutOfRange
    // even where the formula differs, since {1,-2} would compute 1. Both-negative paths keep the
    // formula's value, so {-1,-1} gives -4.
    const std::vector<Case> toIndex = {
        {"row-major", {2, 1}, 3, 7, 0},
        {"origin", {0, 0}, 3, 0, 0},
        {"no columns", {2, 1}, 0, 0, kQvBelowMinimum},
        {"negative columns", {2, 1}, -4, 0, kQvBelowMinimum},
        {"opposite signs", {-1, 2}, 3, -1, kQvIndexOutOfRange},
        {"opposite signs the other way", {1, -2}, 3, -1, kQvIndexOutOfRange},
        {"both negative", {-1, -1}, 3, -4, kQvIndexOutOfRange},
        {"negative section, item 0", {-2, 0}, 3, -6, kQvIndexOutOfRange},
    };
    for (const Case& c : toIndex) {
        SCOPED_TRACE(c.name);
        QvError error = -999;
        EXPECT_EQ(GetIndex(c.path, c.columns, &error), c.index);
        EXPECT_EQ(error, c.code);
    }

    struct PathCase
    {
        const char* name;
        int64_t index;
        int64_t columns;
        std::optional<QvIndexPath> path;
        QvError code;
    };
    // The section is index divided by columns and the item is the remainder, so 7 with 3 columns
    // gives {2,1}. Zero columns are refused before any division, and a negative index gives
    // kQvReaderNegativePath.
    const std::vector<PathCase> toPath = {
        {"row-major", 7, 3, QvIndexPath{2, 1}, 0},
        {"single column", 5, 1, QvIndexPath{5, 0}, 0},
        {"no columns is refused, not divided by", 7, 0, std::nullopt, kQvBelowMinimum},
        {"negative index", -1, 3, std::nullopt, kQvReaderNegativePath},
    };
    for (const PathCase& c : toPath) {
        SCOPED_TRACE(c.name);
        QvError error = -999;
        EXPECT_EQ(CreateIndexPath(c.index, c.columns, &error), c.path);
        EXPECT_EQ(error, c.code);
    }
    // The two are inverse on every cell of a grid.
    for (int64_t index = 0; index < 12; ++index) {
        QvError error = 0;
        const std::optional<QvIndexPath> path = CreateIndexPath(index, 5, &error);
        ASSERT_TRUE(path);
        EXPECT_EQ(GetIndex(*path, 5, &error), index);
    }
}

TEST(FrontEndReaders, VersionTextGetsABlankBeforeTheBetaMark)
{
    struct Case
    {
        const char* build;
        const char* shown;
        QvError code;
    };
    // A blank goes in only before the first b, so 2.1b4b2 becomes 2.1 b4b2. Text without a b is
    // unchanged, and empty text comes back empty with kQvUntranslated.
    const std::vector<Case> cases = {
        {"3.0b12", "3.0 b12", 0}, {"3.0", "3.0", 0}, {"2.1b4b2", "2.1 b4b2", 0}, {"", "", kQvUntranslated}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        QvError error = -999;
        EXPECT_EQ(QvVersionTextForDisplay(c.build, &error), c.shown);
        EXPECT_EQ(error, c.code);
    }
    QvError error = -999;
    // The program's own version string must be non-empty and read without error.
    EXPECT_FALSE(GetVersionString(&error).empty());
    EXPECT_EQ(error, 0);
}

} // namespace
