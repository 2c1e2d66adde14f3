// Binary property lists: values mapped as the XML reader maps them, and every malformed table,
// offset, reference or object graph refused. The inputs are assembled by hand, byte by byte.

#include "platform/PlistTestSupport.h"
#include "platform/QvPlistCodec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// Writes the low size bytes of value, most significant first, and drops any higher bits.
// BigEndian(256, 2) is the two bytes 0x01 0x00.
std::string BigEndian(uint64_t value, size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[size - 1 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Object encodings (references are one byte wide unless a test says otherwise).
std::string Marker(uint8_t type, uint64_t count)
{
    if (count < 15)
        return std::string(1, static_cast<char>((type << 4) | count));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + BigEndian(count, 8);
}
// The integer is stored as its eight-byte two's complement, so -1 becomes eight 0xFF bytes.
std::string Int8(int64_t value)
{
    return "\x13" + BigEndian(static_cast<uint64_t>(value), 8);
}
// A sixteen-byte integer, high half first. Int16(UINT64_MAX, UINT64_MAX) is -1 in 128 bits, while
// Int16(0, UINT64_MAX) is 2^64-1.
std::string Int16(uint64_t high, uint64_t low)
{
    return "\x14" + BigEndian(high, 8) + BigEndian(low, 8);
}
std::string Ascii(const std::string& text)
{
    return Marker(0x5, text.size()) + text;
}
std::string Utf16(const std::vector<uint16_t>& units)
{
    // The count is in UTF-16 units, not bytes. Each unit takes two bytes, most significant first.
    std::string bytes = Marker(0x6, units.size());
    for (uint16_t unit : units)
        bytes += BigEndian(unit, 2);
    return bytes;
}
std::string Real(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return "\x23" + BigEndian(bits, 8);
}
std::string Date(double secondsSince2001)
{
    // Stored as seconds since 2001. The reader's 1970-based value adds 978307200, so 721692800.25
    // becomes 1700000000.25.
    uint64_t bits = 0;
    std::memcpy(&bits, &secondsSince2001, sizeof bits);
    return "\x33" + BigEndian(bits, 8);
}
// Each reference is size bytes wide and must agree with the layout's reference size. Dict always
// uses one byte and writes all key references before all value references.
std::string Refs(const std::vector<uint64_t>& references, size_t size = 1)
{
    std::string bytes;
    for (uint64_t reference : references)
        bytes += BigEndian(reference, size);
    return bytes;
}
std::string Array(const std::vector<uint64_t>& references, size_t size = 1)
{
    return Marker(0xA, references.size()) + Refs(references, size);
}
std::string Dict(const std::vector<uint64_t>& keys, const std::vector<uint64_t>& values)
{
    return Marker(0xD, keys.size()) + Refs(keys) + Refs(values);
}

struct Layout
{
    unsigned offsetSize = 1;
    unsigned referenceSize = 1;
    uint64_t top = 0;
    // Corruptions: applied to the trailer after it is computed.
    int64_t objectCountDelta = 0;
    int64_t tableOffsetDelta = 0;
    // Replaces the offset of one object.
    int64_t brokenObject = -1;
    uint64_t brokenOffset = 0;
};

std::string Assemble(const std::vector<std::string>& objects, const Layout& layout = {})
{
    // Objects follow the eight-byte header in order, each offset recorded as it is placed, then
    // comes the offset table. The trailer is six zero bytes, the offset width, the reference
    // width, then the object count, top object index and table offset, eight bytes each.
    std::string file = "bplist00";
    std::vector<uint64_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(file.size());
        file += object;
    }
    // The broken offset replaces a recorded one before the table is written, so the object bytes
    // stay where they are.
    if (layout.brokenObject >= 0)
        offsets[static_cast<size_t>(layout.brokenObject)] = layout.brokenOffset;
    const uint64_t tableOffset = file.size();
    for (uint64_t offset : offsets)
        file += BigEndian(offset, layout.offsetSize);
    file += std::string(6, '\0');
    file += static_cast<char>(layout.offsetSize);
    file += static_cast<char>(layout.referenceSize);
    file += BigEndian(objects.size() + static_cast<uint64_t>(layout.objectCountDelta), 8);
    file += BigEndian(layout.top, 8);
    file += BigEndian(tableOffset + static_cast<uint64_t>(layout.tableOffsetDelta), 8);
    return file;
}

QvPlistValue Read(const std::string& bytes, std::string* problem = nullptr)
{
    return QvPlistRead(bytes.data(), bytes.size(), problem);
}

} // namespace

TEST(PlistBinary, ValuesMapAsInXml)
{
    // { "a": [1, "x", -1 (16 bytes), 2^64-1 (16 bytes), 0.5, date], "é😀": true, "a": false }
    const std::vector<std::string> objects = {
        Dict({1, 3, 1}, {2, 11, 12}),
        Ascii("a"),
        Array({4, 5, 6, 7, 8, 9, 10}),
        Utf16({0x00E9, 0xD83D, 0xDE00}),
        Int8(1),
        Ascii("x"),
        Int16(UINT64_MAX, UINT64_MAX),
        Int16(0, UINT64_MAX),
        Real(0.5),
        Date(721692800.25),
        std::string("\x11\x01\x00", 3), // 256 in two bytes
        "\x09",
        "\x08",
    };
    QvPlistValue expected = QvPlistValue::MakeDictionary();
    QvPlistValue array = QvPlistValue::MakeArray();
    for (QvPlistValue item :
         {QvPlistValue::MakeInteger(1), QvPlistValue::MakeString("x"), QvPlistValue::MakeInteger(-1),
          QvPlistValue::MakeUnsignedInteger(UINT64_MAX), QvPlistValue::MakeReal(0.5),
          QvPlistValue::MakeDate({1700000000.25}), QvPlistValue::MakeInteger(256)})
        array.array()->append(item);
    expected.dictionary()->add("a", array);
    expected.dictionary()->add("\xC3\xA9\xF0\x9F\x98\x80", QvPlistValue::MakeBoolean(true));

    std::string problem;
    const QvPlistValue value = Read(Assemble(objects), &problem);
    EXPECT_EQ(Canonical(value), Canonical(expected)) << problem;
    // -1 must stay signed and 2^64-1 unsigned, which Canonical alone would not show.
    EXPECT_EQ(value.dictionary()->get("a").array()->at(2).kind(), QvPlistKind::kInteger);
    EXPECT_EQ(value.dictionary()->get("a").array()->at(3).kind(), QvPlistKind::kUnsignedInteger);

    // Wider offsets and references, and counts past 14.
    std::vector<uint64_t> many;
    // Slot 0 is a placeholder until the twenty integers it refers to exist. The count of 20, past
    // 14, takes the extended count form, with two-byte references and four-byte offsets.
    std::vector<std::string> wide = {""};
    for (uint64_t i = 1; i <= 20; ++i) {
        many.push_back(i);
        wide.push_back(Int8(static_cast<int64_t>(i)));
    }
    wide[0] = Array(many, 2);
    const QvPlistValue wideValue = Read(Assemble(wide, {.offsetSize = 4, .referenceSize = 2}), &problem);
    ASSERT_TRUE(wideValue.isArray()) << problem;
    EXPECT_EQ(wideValue.array()->size(), 20u);
    EXPECT_EQ(*wideValue.array()->at(19).int64(), 20);
}

TEST(PlistBinary, MalformedInputsAreRefused)
{
    // A two-object baseline that must read correctly, so each corruption below is the only fault
    // in its case.
    const std::vector<std::string> good = {Array({1}), Int8(7)};
    ASSERT_TRUE(Read(Assemble(good)).isArray());

    // 257 arrays, each referring to the next, with an empty one last. limit drops the first and
    // renumbers the references, leaving exactly 256.
    std::vector<std::string> nested;
    for (uint64_t i = 0; i < 257; ++i)
        nested.push_back(i + 1 < 257 ? Array({i + 1}, 2) : Array({}));
    std::vector<std::string> limit(nested.begin() + 1, nested.end());
    for (uint64_t i = 0; i + 1 < limit.size(); ++i)
        limit[i] = Array({i + 1}, 2);
    // Two-byte offsets and references are needed because index 256 and the file size both pass
    // 255.
    const Layout wide = {.offsetSize = 2, .referenceSize = 2};

    // Every level holds two references to the next: 2^40 paths through 41 objects.
    std::vector<std::string> shared;
    for (uint64_t i = 0; i < 40; ++i)
        shared.push_back(Array({i + 1, i + 1}));
    shared.push_back(Ascii("leaf"));

    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"header only", "bplist00"},
        {"other version", Assemble(good).replace(6, 2, "01")},
        {"offset inside the trailer", Assemble(good, {.brokenObject = 1, .brokenOffset = 40})},
        {"offset past the end", Assemble(good, {.brokenObject = 1, .brokenOffset = 5000})},
        {"offset inside the header", Assemble(good, {.brokenObject = 1, .brokenOffset = 3})},
        {"reference past the table", Assemble({Array({2}), Int8(7)})},
        {"array holding itself", Assemble({Array({0})})},
        {"loop through two arrays", Assemble({Array({1}), Array({0})})},
        {"loop through a dictionary", Assemble({Dict({1}, {0}), Ascii("k")})},
        {"more objects than the table holds", Assemble(good, {.objectCountDelta = 1})},
        {"fewer objects than the table holds", Assemble(good, {.objectCountDelta = -1})},
        {"table offset moved", Assemble(good, {.tableOffsetDelta = -1})},
        {"table offset past the end", Assemble(good, {.tableOffsetDelta = 1000})},
        {"huge object count", Assemble(good, {.objectCountDelta = INT64_MAX})},
        {"offset size 0", Assemble(good, {.offsetSize = 0})},
        {"reference size 9", Assemble(good, {.referenceSize = 9})},
        {"top object past the table", Assemble(good, {.top = 2})},
        {"string longer than the input", Assemble({Marker(0x5, 1000) + "abc"})},
        {"array longer than the input", Assemble({Marker(0xA, 1u << 30)})},
        {"count of a huge size", Assemble({std::string("\x5F\x13") + BigEndian(UINT64_MAX, 8) + "a"})},
        {"malformed count marker", Assemble({std::string("\x5F\x23") + BigEndian(3, 8) + "abc"})},
        {"integer past the object area", Assemble({std::string("\x13\x00\x01", 3)})},
        {"integer of 32 bytes", Assemble({"\x15" + std::string(32, '\0')})},
        {"integer beyond 64 bits", Assemble({Int16(1, 0)})},
        {"negative beyond 64 bits", Assemble({Int16(UINT64_MAX, 1)})},
        {"integer key", Assemble({Dict({1}, {1}), Int8(1)})},
        {"array key", Assemble({Dict({1}, {2}), Array({2}), Int8(1)})},
        {"lone high surrogate", Assemble({Utf16({0xD83D, 0x0041})})},
        {"lone low surrogate", Assemble({Utf16({0xDE00})})},
        {"ASCII string above 127", Assemble({Ascii("caf\xE9")})},
        {"null object", Assemble({std::string(1, '\0')})},
        {"UID object", Assemble({"\x80\x01"})},
        {"set object", Assemble({"\xC1\x01", Int8(1)})},
        {"real of two bytes", Assemble({std::string("\x21\x00\x00", 3)})},
        {"date of four bytes", Assemble({std::string("\x32\x00\x00\x00\x00", 5)})},
        {"257 nested arrays", Assemble(nested, wide)},
        {"shared objects expanding 2^40 times", Assemble(shared)},
    };
    // A refusal must give no value and must also fill in a description of the problem.
    for (const auto& c : cases) {
        std::string problem;
        EXPECT_TRUE(Read(c.bytes, &problem).isNone()) << c.name;
        EXPECT_FALSE(problem.empty()) << c.name;
    }
    EXPECT_TRUE(Read(Assemble(limit, wide)).isArray()) << "256 nested arrays are the limit, not past it";
}
