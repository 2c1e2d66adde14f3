// The codes of the stored packet form: malformed dictionaries from user-edited files, the writers'
// refusals, the getters (with their buffer sizes) and the bridge to the user interface.

#include "foundation/PacketPlistTestSupport.h"
#include "foundation/QvPacketBridge.h"
#include "foundation/QvPacketPlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

using V = QvPlistValue;

// Builds a payload dictionary holding all five keys: Key "kSomeKey", DataType, Data, an empty
// Description and list kind 0. Helpers that change one of these entries later use set to replace
// it.
V Payload(int64_t type, V data)
{
    V payload = V::MakeDictionary();
    payload.dictionary()->add(kQvPayloadKeyKey, V::MakeString("kSomeKey"));
    payload.dictionary()->add(kQvPayloadDataTypeKey, V::MakeInteger(type));
    payload.dictionary()->add(kQvPayloadDataKey, std::move(data));
    payload.dictionary()->add(kQvPayloadDescriptionKey, V::MakeString(""));
    payload.dictionary()->add(kQvPayloadListDataTypeKey, V::MakeInteger(0));
    return payload;
}

// Takes the items by value and moves each into the array, so callers can pass temporaries.
V List(std::vector<V> items)
{
    V list = V::MakeArray();
    for (V& item : items)
        list.array()->append(std::move(item));
    return list;
}

// Makes a choice payload whose Data is 0, adds the List, and replaces the list kind 0 that Payload
// stored with `kind`.
V Choice(int64_t kind, std::vector<V> items)
{
    V payload = Payload(kQvDataTypeChoice, V::MakeInteger(0));
    payload.dictionary()->set(kQvPayloadListKey, List(std::move(items)));
    payload.dictionary()->set(kQvPayloadListDataTypeKey, V::MakeInteger(kind));
    return payload;
}

// Takes the frame key as a parameter so that cases can try an empty or over-long key.
V Packet(V frameValue, const std::string& frameKey = "kFrameType")
{
    V packet = V::MakeDictionary();
    packet.dictionary()->add(frameKey, std::move(frameValue));
    return packet;
}

V Frame(V payload)
{
    return List({std::move(payload)});
}

// Edits the payload's own dictionary in place. Callers pass good.deepCopy() because handles share
// their containers (an edit through a found payload shows in its packet), and editing `good`
// itself would change every later case.
V Edited(V payload, const std::function<void(QvPlistDictionary&)>& edit)
{
    edit(*payload.dictionary());
    return payload;
}

} // namespace

// Each malformed packet must give no packet and exactly its listed code. The unchanged frame is
// then shown to read, so each failure comes from its one change.
TEST(PacketPlistCodes, MalformedDictionariesGiveTheirCodes)
{
    const V good = Payload(kQvDataTypeString, V::MakeString("x"));
    const V five = V::MakeString("5");
    // A packet of one frame holding `payload`, or `good` without / with one key changed.
    const auto single = [](V payload) { return Packet(Frame(std::move(payload))); };
    const auto without = [&](const char* key) {
        return single(Edited(good.deepCopy(), [&](auto& d) { d.remove(key); }));
    };
    const auto with = [&](const char* key, V value) {
        return single(Edited(good.deepCopy(), [&](auto& d) { d.set(key, value); }));
    };
    // Makes a tags payload whose List entry is replaced with the given value.
    const auto tags = [&](V list) {
        return single(
            Edited(Payload(kQvDataTypeTags, V::MakeString("t")), [&](auto& d) { d.set(kQvPayloadListKey, list); }));
    };

    // Each case pairs a name with its packet and expected code, so a failing expectation names the
    // case.
    std::vector<std::pair<const char*, std::pair<V, QvError>>> cases;
    const auto add = [&](const char* name, V packet, QvError code) {
        cases.push_back({name, {std::move(packet), code}});
    };
    add("not a dictionary", V::MakeArray(), -11);
    add("frame value not an array", Packet(V::MakeString("x")), -10);
    add("element not a dictionary", Packet(List({V::MakeString("x")})), -4);
    add("DataType missing", without(kQvPayloadDataTypeKey), -5);
    add("DataType a string", with(kQvPayloadDataTypeKey, five), -5);
    add("DataType negative", single(Payload(-1, V::MakeString("x"))), -5);
    add("DataType a real", with(kQvPayloadDataTypeKey, V::MakeReal(2)), -5);
    // The value 1 << 32 | 2 is 4294967298. Its low 32 bits alone would be 2, a valid type, so the
    // reader must check the full width.
    add("DataType past 32 bits", single(Payload(int64_t(1) << 32 | 2, V::MakeString("x"))), -5);
    add("list kind a string", with(kQvPayloadListDataTypeKey, five), -5);
    add("list kind negative", with(kQvPayloadListDataTypeKey, V::MakeInteger(-2)), -5);
    add("Key missing", without(kQvPayloadKeyKey), -6);
    add("Key a number", with(kQvPayloadKeyKey, V::MakeInteger(1)), -6);
    add("Key empty", with(kQvPayloadKeyKey, V::MakeString("")), -35);
    // An empty key gives -35, but a 255-byte key gives its own code, -37.
    add("Key of 255 bytes", with(kQvPayloadKeyKey, V::MakeString(std::string(255, 'k'))), -37);
    add("Data missing", without(kQvPayloadDataKey), -14);
    add("text Data a number", single(Payload(kQvDataTypePath, V::MakeInteger(1))), -6);
    // The length argument keeps the NUL inside the string. Without it, the text would stop at "a".
    add("text Data holding NUL", single(Payload(kQvDataTypeString, V::MakeString(std::string("a\0b", 3)))), -6);
    add("integer Data a string", single(Payload(kQvDataTypeInteger, five)), -5);
    // 1 << 31 is 2147483648, one past the largest int32.
    add("integer Data past 32 bits", single(Payload(kQvDataTypeInteger, V::MakeInteger(int64_t(1) << 31))), -5);
    add("integer Data a real", single(Payload(kQvDataTypeInteger, V::MakeReal(1))), -5);
    add("boolean Data a number", single(Payload(kQvDataTypeBoolean, V::MakeInteger(1))), -5);
    // 1 << 63 as an unsigned value is one past the largest int64.
    add("64-bit Data past the signed range", single(Payload(kQvDataTypeLongLong, V::MakeUnsignedInteger(1ull << 63))),
        -5);
    add("size Data negative", single(Payload(kQvDataTypeULongLong, V::MakeInteger(-1))), -5);
    add("size Data a string", single(Payload(kQvDataTypeULongLong, five)), -5);
    add("Description a number", with(kQvPayloadDescriptionKey, V::MakeInteger(1)), -6);
    add("choice without List", single(Payload(kQvDataTypeChoice, V::MakeInteger(0))), -12);
    add("choice List not an array",
        single(Edited(Choice(2, {}), [](auto& d) { d.set(kQvPayloadListKey, V::MakeString("a")); })), -12);
    add("tags without List", single(Payload(kQvDataTypeTags, V::MakeString("a"))), -12);
    add("tags List not an array", tags(V::MakeString("a")), -12);
    add("string list with a number", single(Choice(kQvDataTypeString, {V::MakeString("a"), V::MakeInteger(1)})), -6);
    add("number list with a string", single(Choice(kQvDataTypeULongLong, {V::MakeInteger(1), five})), -5);
    add("number list with a negative", single(Choice(kQvDataTypeULongLong, {V::MakeInteger(-1)})), -5);
    add("list of another kind", single(Choice(3, {})), -5);
    add("tag list with a number", tags(List({V::MakeInteger(1)})), -6);
    // The getter reads doubles, as the next tests show, but a whole packet that holds one is
    // refused.
    add("type 10", single(Payload(kQvDataTypeDouble, V::MakeReal(1))), -5);
    add("type 7", single(Payload(7, V::MakeString("x"))), -5);
    // Frame keys follow the same rules as payload keys: empty gives -35, and 255 bytes gives -37.
    add("empty frame key", Packet(Frame(good.deepCopy()), ""), -35);
    add("frame key of 255 bytes", Packet(Frame(good.deepCopy()), std::string(255, 'f')), -37);

    for (const auto& [name, entry] : cases) {
        // No case expects 0, so each comparison proves the reader wrote its code.
        QvError code = 0;
        // PacketOwner frees any packet that is wrongly created.
        PacketOwner packet(QvPacketCreate(entry.first, &code));
        EXPECT_EQ(packet, nullptr) << name;
        EXPECT_EQ(code, entry.second) << name;
    }

    // The same frame, well formed, is read.
    QvError code = -1;
    PacketOwner packet(QvPacketCreate(Packet(Frame(good)), &code));
    EXPECT_NE(packet, nullptr);
    EXPECT_EQ(code, kQvNoError);
}

// The seven-argument writer takes key, type, text, description, list, list kind and code. Here a
// null key, type 3, null text, text or description that is not valid UTF-8, and type 15 with a
// list that is a string each give their own code.
TEST(PacketPlistCodes, WritersRefuseWhatTheyCannotStore)
{
    QvError code = 0;
    const char* text = "text";
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef(nullptr, 2, text, nullptr, V(), 0, &code).isNone());
    EXPECT_EQ(code, -35);
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef("k", 3, text, nullptr, V(), 0, &code).isNone());
    EXPECT_EQ(code, -5);
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef("k", 2, nullptr, nullptr, V(), 0, &code).isNone());
    EXPECT_EQ(code, -14);
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef("k", 2, "\xC3\x28", nullptr, V(), 0, &code).isNone());
    EXPECT_EQ(code, -6);
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef("k", 2, text, "\xFF", V(), 0, &code).isNone());
    EXPECT_EQ(code, -6);
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef("k", 15, text, nullptr, V::MakeString("x"), 2, &code).isNone());
    EXPECT_EQ(code, -12);

    // A payload's text that is not UTF-8 never reaches a file.
    QvPayloadRec* bad = NewPayload(kQvDataTypeString, "kBadKey");
    // The setter takes the text. The refusal comes only when the packet is written, and the packet
    // frees the payload.
    QvPayloadSetStringData(bad, "caf\xE9");
    PacketOwner badPacket = NewPacket({NewFrame("kFrameType", {bad})});
    EXPECT_TRUE(QvPacketCreateCFDictionaryRef(badPacket.get(), &code).isNone());
    EXPECT_EQ(code, -6);

    // A text stored without its terminator, and a choice without its list.
    QvPayloadRec* unterminated = NewPayload(kQvDataTypeString, "kKey");
    // The length 3 stores "abc" without its NUL, so the writer cannot treat it as a text.
    QvPayloadSetData(unterminated, "abc", 3);
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef(unterminated, &code).isNone());
    EXPECT_EQ(code, -6);
    // Payloads that were never appended to a frame must be destroyed by hand.
    QvPayloadDestroyPayload(unterminated);
    QvPayloadRec* choice = NewPayload(kQvDataTypeChoice, "kKey");
    QvPayloadSetIntegerData(choice, 1);
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef(choice, &code).isNone());
    EXPECT_EQ(code, -12);
    QvPayloadDestroyPayload(choice);
    // An integer payload never given data is refused with -14.
    QvPayloadRec* empty = NewPayload(kQvDataTypeInteger, "kKey");
    EXPECT_TRUE(QvPayloadCreateCFDictionaryRef(empty, &code).isNone());
    EXPECT_EQ(code, -14);
    QvPayloadDestroyPayload(empty);

    // Two frames of one key: the first stays.
    QvPayloadRec* first = NewPayload(kQvDataTypeInteger, "kValueKey");
    QvPayloadSetIntegerData(first, 1);
    QvPayloadRec* second = NewPayload(kQvDataTypeInteger, "kValueKey");
    QvPayloadSetIntegerData(second, 2);
    PacketOwner twice = NewPacket({NewFrame("kSameFrameType", {first}), NewFrame("kSameFrameType", {second})});
    const V dictionary = QvPacketCreateCFDictionaryRef(twice.get(), &code);
    ASSERT_EQ(code, kQvNoError);
    // A size of 1 shows the second frame was not stored under another name either.
    EXPECT_EQ(dictionary.dictionary()->size(), 1u);
    int32_t value = 0;
    EXPECT_EQ(QvPayloadDictionaryGetIntegerData(
                  QvPacketDictionaryGetPayloadDictionary(dictionary, "kSameFrameType", "kValueKey", nullptr), &value),
              kQvNoError);
    EXPECT_EQ(value, 1);

    EXPECT_TRUE(QvPacketCreateCFDictionaryRef(nullptr, &code).isNone());
    EXPECT_EQ(code, -14);
}

TEST(PacketPlistCodes, StringGettersNeedRoomForTheTerminator)
{
    const V text = Payload(kQvDataTypeString, V::MakeString("abc"));
    // The 'z' fill shows what the getter leaves in the buffer.
    char buffer[8] = "zzzzzzz";
    // "abc" needs four bytes. With three, the getter fails and leaves an empty text rather than a
    // cut-off one.
    EXPECT_EQ(QvPayloadDictionaryGetStringData(text, buffer, 4), kQvNoError);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(QvPayloadDictionaryGetStringData(text, buffer, 3), -6);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(QvPayloadDictionaryGetStringData(text, buffer, 0), -6);

    // A path payload is refused by the string getter, so the getter checks DataType and not only
    // that Data is text.
    EXPECT_EQ(QvPayloadDictionaryGetStringData(Payload(kQvDataTypePath, V::MakeString("/a")), buffer, 8), -5);
    EXPECT_EQ(QvPayloadDictionaryGetStringData(Payload(kQvDataTypeString, V::MakeInteger(1)), buffer, 8), -6);
    // A missing Data or a missing DataType gives -14, not the type code -5.
    EXPECT_EQ(QvPayloadDictionaryGetStringData(Edited(text.deepCopy(), [](auto& d) { d.remove(kQvPayloadDataKey); }),
                                               buffer, 8),
              -14);
    EXPECT_EQ(QvPayloadDictionaryGetStringData(
                  Edited(text.deepCopy(), [](auto& d) { d.remove(kQvPayloadDataTypeKey); }), buffer, 8),
              -14);

    const V described =
        Edited(text.deepCopy(), [](auto& d) { d.set(kQvPayloadDescriptionKey, V::MakeString("/srv/x")); });
    // "/srv/x" is six characters, so seven bytes fit and six do not, just as with Data.
    EXPECT_EQ(QvPayloadDictionaryGetDescription(described, buffer, 7), kQvNoError);
    EXPECT_STREQ(buffer, "/srv/x");
    EXPECT_EQ(QvPayloadDictionaryGetDescription(described, buffer, 6), -6);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(QvPayloadDictionaryGetDescription(
                  Edited(text.deepCopy(), [](auto& d) { d.remove(kQvPayloadDescriptionKey); }), buffer, 8),
              -14);
}

// Boolean data must be a true boolean, so integer 1 is refused. The integer getter takes INT32_MIN
// and 300, but refuses unsigned 2147483648 with -14, where the packet reader gives -5. The double
// getter turns integer 7 into 7.0.
TEST(PacketPlistCodes, TypedGettersCheckKindAndWidth)
{
    bool flag = false;
    int32_t integer = 0;
    double real = 0;
    EXPECT_EQ(QvPayloadDictionaryGetBooleanData(Payload(5, V::MakeBoolean(true)), &flag), kQvNoError);
    EXPECT_TRUE(flag);
    EXPECT_EQ(QvPayloadDictionaryGetBooleanData(Payload(5, V::MakeInteger(1)), &flag), -5);
    EXPECT_EQ(QvPayloadDictionaryGetIntegerData(Payload(4, V::MakeInteger(INT32_MIN)), &integer), kQvNoError);
    EXPECT_EQ(integer, INT32_MIN);
    EXPECT_EQ(QvPayloadDictionaryGetIntegerData(Payload(4, V::MakeInteger(300)), &integer), kQvNoError);
    EXPECT_EQ(QvPayloadDictionaryGetIntegerData(Payload(4, V::MakeUnsignedInteger(1u << 31)), &integer), -14);
    EXPECT_EQ(QvPayloadDictionaryGetIntegerData(Payload(4, V::MakeString("1")), &integer), -14);
    EXPECT_EQ(QvPayloadDictionaryGetDoubleData(Payload(10, V::MakeInteger(7)), &real), kQvNoError);
    EXPECT_EQ(real, 7.0);
    EXPECT_EQ(QvPayloadDictionaryGetDoubleData(Payload(10, V::MakeString("7")), &real), -14);
    EXPECT_EQ(QvPayloadDictionaryGetDoubleData(V::MakeDictionary(), &real), -14);
    // An empty dictionary and an empty value both give -14.
    EXPECT_EQ(QvPayloadDictionaryGetDoubleData(V(), &real), -14);

    // Plain copies of "Data".
    V frame = List({Payload(2, V::MakeString("text")), Payload(11, V::MakeInteger(-5)),
                    Payload(12, V::MakeUnsignedInteger(UINT64_MAX)), Payload(10, V::MakeReal(0.5)),
                    Payload(5, V::MakeBoolean(true))});
    // Payload gives every entry the same Key, so each is renamed k0 to k4. Otherwise every lookup
    // would find the first one.
    for (size_t i = 0; i < frame.array()->size(); ++i)
        frame.array()->at(i).dictionary()->set(kQvPayloadKeyKey, V::MakeString("k" + std::to_string(i)));
    const V packet = Packet(frame);
    // A text comes back as an allocated block holding a pointer to an allocated copy. Both are
    // freed, the inner one first.
    auto** text = static_cast<char**>(QvPacketDictionaryCopyPayloadCData(packet, "kFrameType", "k0"));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(*text, "text");
    std::free(*text);
    std::free(text);
    // Numbers come back as 8-byte blocks of their own kind, freed with std::free.
    auto* signedNumber = static_cast<int64_t*>(QvPacketDictionaryCopyPayloadCData(packet, "kFrameType", "k1"));
    auto* size = static_cast<uint64_t*>(QvPacketDictionaryCopyPayloadCData(packet, "kFrameType", "k2"));
    auto* half = static_cast<double*>(QvPacketDictionaryCopyPayloadCData(packet, "kFrameType", "k3"));
    EXPECT_EQ(*signedNumber, -5);
    EXPECT_EQ(*size, UINT64_MAX);
    EXPECT_EQ(*half, 0.5);
    std::free(signedNumber);
    std::free(size);
    std::free(half);
    // The boolean payload has no plain copy, and a missing key gives null too.
    EXPECT_EQ(QvPacketDictionaryCopyPayloadCData(packet, "kFrameType", "k4"), nullptr);
    EXPECT_EQ(QvPacketDictionaryCopyPayloadCData(packet, "kFrameType", "missing"), nullptr);
}

TEST(PacketPlistCodes, PlainValuesAreMadeOnlyFromTextsAndNumbers)
{
    // A number comes back as the 8 bytes of its own kind, a text as a pointer to its copy.
    struct NumberCase
    {
        const char* name;
        V value;
        uint64_t bits;
    } numbers[] = {
        {"signed", V::MakeInteger(-5), uint64_t(int64_t(-5))},
        {"unsigned", V::MakeUnsignedInteger(UINT64_MAX), UINT64_MAX},
        {"real", V::MakeReal(0.5), 0x3FE0000000000000u},
    };
    for (const NumberCase& c : numbers) {
        SCOPED_TRACE(c.name);
        QvError code = -1;
        void* block = CreateCDataFromCFData(c.value, &code);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(code, kQvNoError);
        uint64_t bits = 0;
        // memcpy reads the block without assuming anything about its alignment or type.
        std::memcpy(&bits, block, sizeof bits);
        EXPECT_EQ(bits, c.bits);
        std::free(block);
    }

    QvError code = -1;
    auto** text = static_cast<char**>(CreateCDataFromCFData(V::MakeString("A001C001"), &code));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(code, kQvNoError);
    EXPECT_STREQ(*text, "A001C001");
    std::free(*text);
    std::free(text);

    // Anything else has no plain form; a text holding a NUL byte would come back cut short.
    struct RefusalCase
    {
        const char* name;
        V value;
        QvError expected;
    } refusals[] = {
        {"boolean", V::MakeBoolean(true), -5},
        {"data", V::MakeData({1, 2}), -5},
        {"array", List({V::MakeInteger(1)}), -5},
        {"dictionary", V::MakeDictionary(), -5},
        {"none", V(), -5},
        {"text with NUL", V::MakeString(std::string("A001\0C001", 9)), -6},
    };
    for (const RefusalCase& c : refusals) {
        SCOPED_TRACE(c.name);
        // The code is reset to 0 for each case, so each comparison sees only that case's code.
        code = 0;
        EXPECT_EQ(CreateCDataFromCFData(c.value, &code), nullptr);
        EXPECT_EQ(code, c.expected);
    }
}

TEST(PacketPlistCodes, LookupsAndSweepGiveTheirCodes)
{
    V first = Payload(2, V::MakeString("a"));
    V second = Payload(2, V::MakeString("b"));
    second.dictionary()->set(kQvPayloadKeyKey, V::MakeString("kOtherKey"));
    // The first payload keeps Key "kSomeKey" and the second is renamed "kOtherKey", so the two
    // lookups below find different payloads.
    const V packet = Packet(List({first, second}));
    QvError code = -1;

    // The payload dictionary itself: an edit through it is seen in the packet dictionary.
    V found = QvPacketDictionaryGetPayloadDictionary(packet, "kFrameType", "kOtherKey", &code);
    EXPECT_EQ(code, kQvNoError);
    found.dictionary()->set(kQvPayloadDataKey, V::MakeString("edited"));
    // Reading "edited" back through the packet shows the lookup returns a handle on the same
    // storage, not a copy.
    EXPECT_EQ(*QvPacketDictionaryGetPayloadCFData(packet, "kFrameType", "kOtherKey", &code).string(), "edited");

    // A bad element placed before the match stops the search there, with -9 for a non-dictionary
    // and -35 for a missing Key. An empty array and a frame with no match both give -28, and a
    // frame that is not an array gives -10.
    const struct
    {
        const char* name;
        V frame;
        QvError code;
    } lookups[] = {
        {"empty array", V::MakeArray(), -28},
        {"no match", List({first}), -28},
        {"element not a dictionary", List({V::MakeInteger(1), second}), -9},
        {"element without Key", List({Edited(first.deepCopy(), [](auto& d) { d.remove(kQvPayloadKeyKey); }), second}),
         -35},
        {"not an array", V::MakeString("x"), -10},
    };
    for (const auto& lookup : lookups) {
        EXPECT_TRUE(QvFrameArrayGetPayloadDictionary(lookup.frame, "kOtherKey", &code).isNone()) << lookup.name;
        EXPECT_EQ(code, lookup.code) << lookup.name;
    }
    EXPECT_TRUE(QvPacketDictionaryGetPayloadDictionary(packet, "kMissingFrameType", "kOtherKey", &code).isNone());
    EXPECT_EQ(code, -10);
    // A payload found by Key but lacking Data gives -9.
    EXPECT_TRUE(QvFrameArrayGetPayloadCFData(
                    List({Edited(first.deepCopy(), [](auto& d) { d.remove(kQvPayloadDataKey); })}), "kSomeKey", &code)
                    .isNone());
    EXPECT_EQ(code, -9);

    EXPECT_TRUE(QvPacketDictionaryContainsAccessPath(packet, "kFrameType", "kSomeKey", &code));
    EXPECT_EQ(code, kQvNoError);
    EXPECT_FALSE(QvPacketDictionaryContainsAccessPath(packet, "kFrameType", "kNoSuchKey", &code));
    EXPECT_EQ(code, kQvNoError);
    // A missing frame also gives false. Only the code -10 tells it apart from a missing key.
    EXPECT_FALSE(QvPacketDictionaryContainsAccessPath(packet, "kMissingFrameType", "kSomeKey", &code));
    EXPECT_EQ(code, -10);

    const QvSweepVisitor stopAtOther = [](const V&, const std::string& key, void*) -> QvError {
        return key == "kOtherKey" ? 77 : kQvNoError;
    };
    // Sweep passes the visitor's nonzero result back. A missing frame gives 102, and a bad element
    // gives 51, codes that differ from the lookups' codes for the same faults.
    EXPECT_EQ(Sweep(packet, "kFrameType", stopAtOther, nullptr), 77);
    EXPECT_EQ(Sweep(packet, "kMissingFrameType", stopAtOther, nullptr), 102);
    EXPECT_EQ(Sweep(Packet(V::MakeArray()), "kFrameType", stopAtOther, nullptr), kQvNoError);
    EXPECT_EQ(Sweep(Packet(List({V::MakeInteger(1)})), "kFrameType", stopAtOther, nullptr), 51);
    EXPECT_EQ(Sweep(Packet(List({Edited(first.deepCopy(), [](auto& d) { d.remove(kQvPayloadKeyKey); })})), "kFrameType",
                    stopAtOther, nullptr),
              51);
}

TEST(PacketPlistCodes, BridgeConvertsBothWays)
{
    QvError code = -1;
    // A null packet gives -14, as with the writer.
    EXPECT_TRUE(QvPacketCreateNSDictionary(nullptr, &code).isNone());
    EXPECT_EQ(code, -14);

    // A failing conversion gives no dictionary, only the writer's code.
    QvPayloadRec* bad = NewPayload(kQvDataTypeTags, "kTagsKey");
    QvPayloadSetStringData(bad, "tags");
    PacketOwner failing = NewPacket({NewFrame("kFrameType", {bad})});
    EXPECT_TRUE(QvPacketCreateNSDictionary(failing.get(), &code).isNone());
    // The bridge gives the writer's code for a tags payload without a list.
    EXPECT_EQ(code, -12);

    QvPayloadRec* payload = NewPayload(kQvDataTypeString, "kPresetNameKey");
    QvPayloadSetStringData(payload, "Day 1");
    PacketOwner packet = NewPacket({NewFrame("kPresetFrameType", {payload})});
    const V dictionary = QvPacketCreateNSDictionary(packet.get(), &code);
    ASSERT_EQ(code, kQvNoError);
    EXPECT_EQ(*QvPacketDictionaryGetPayloadNSData(dictionary, "kPresetFrameType", "kPresetNameKey", &code).string(),
              "Day 1");
    const V array = dictionary.dictionary()->get("kPresetFrameType");
    // Looking up through the frame array and through the packet dictionary gives the same
    // container.
    EXPECT_TRUE(QvFrameArrayGetPayloadNSDictionary(array, "kPresetNameKey", &code)
                    .isSameContainer(QvPacketDictionaryGetPayloadNSDictionary(dictionary, "kPresetFrameType",
                                                                              "kPresetNameKey", nullptr)));
    EXPECT_EQ(*QvFrameArrayGetPayloadNSData(array, "kPresetNameKey", &code).string(), "Day 1");
    // The key is 16 bytes and holds a NUL. It is not matched, so keys are compared by their whole
    // length and not as C strings.
    EXPECT_TRUE(QvFrameArrayGetPayloadNSDictionary(array, std::string("kPresetNameKey\0x", 16), &code).isNone());
    EXPECT_EQ(code, -28);

    PacketOwner back(QvPacketCreate(dictionary, &code));
    ASSERT_EQ(code, kQvNoError);
    // Converting back must give a packet equal to the original in every field.
    ExpectSamePackets(packet.get(), back.get());
}
