// KLV primitives on hand-made byte arrays: BER lengths, key masks, searches, local sets through the
// primer pack, generation and instance selection.

#include "mxf/ArriMxfReader.h"
#include "mxf/common/MxfInternal.h"

#include "mxf/support/MxfTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mxftest;

// Hands a file back to the library with arrimxf_release, so each test's file is freed even when an
// ASSERT returns early.
struct FileDeleter
{
    void operator()(arrimxf_file_t* file) const { arrimxf_release(file); }
};
using FilePtr = std::unique_ptr<arrimxf_file_t, FileDeleter>;

// Allocates a bare file with no call-backs. The tests then set its ranges (header_metadata,
// primer, identifications) by hand instead of opening a clip.
FilePtr NewFile()
{
    return FilePtr(arrimxf_file_alloc(nullptr));
}

// Takes the key by value and returns the changed copy, so calls can nest to change two bytes of
// one UL. The index is not checked against the size.
Bytes WithByte(Bytes key, size_t index, uint8_t value)
{
    key[index] = value;
    return key;
}

TEST(MxfKlv, BerLengths)
{
    // sizeIn is the size handed in: 0 asks for a BER field, and any other value is a fixed width.
    // sizeOut is the field size reported back.
    struct Case
    {
        Bytes bytes;
        uint32_t sizeIn;
        int status;
        uint64_t length;
        uint32_t sizeOut;
    };
    // Worked cases: 0x7F is the short form, 127 in one byte. 0x83 says three bytes follow, and 00
    // 01 00 gives 256 in a 4-byte field. 0x87 takes seven bytes, the widest accepted. 0x80, 0x88
    // and 0xFF are -9. A fixed size is read big-endian as it stands, so 0x80 00 00 00 of size 4
    // gives 0x80000000 and is not read as BER. A fixed size of 9 is -2.
    const Case cases[] = {
        {{0x7F}, 0, 0, 127, 1},
        {{0x83, 0x00, 0x01, 0x00}, 0, 0, 256, 4},
        {{0x87, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}, 0, 0, 0x01020304050607, 8},
        {{0x80}, 0, -9, 0, 0},
        {{0x88, 0, 0, 0, 0, 0, 0, 0, 1}, 0, -9, 0, 0},
        {{0xFF}, 0, -9, 0, 0},
        {{0x01, 0x02}, 2, 0, 0x0102, 2},
        {{0x80, 0x00, 0x00, 0x00}, 4, 0, 0x80000000, 4},
        {{0x00}, 9, -2, 0, 0},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        // Nine bytes holds the longest field (a lead byte and eight more), so the parser can read
        // a whole field without leaving the buffer, even for the one-byte cases.
        bytes.resize(9); // the caller guarantees the whole field
        uint64_t length = 0;
        uint32_t size = c.sizeIn;
        // The lead byte is printed as an int so that a failing row can be told apart.
        EXPECT_EQ(arrimxf_parse_length(bytes.data(), &length, &size), c.status) << int(c.bytes[0]);
        if (c.status == 0) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(size, c.sizeOut);
        }
    }
    uint64_t length = 0;
    // A null data pointer is refused with -1.
    EXPECT_EQ(arrimxf_parse_length(nullptr, &length, nullptr), -1);
}

// arrimxf_check_key compares a key with a record that may mask some bytes. It returns 0 on a
// match, -7 when byte 0 of the SMPTE prefix differs, and -6 when the masked compare fails.
TEST(MxfKlv, KeyMasks)
{
    const Bytes header = Ul(arrimxf_key_header_partition_pack);
    const Bytes primer = Ul(arrimxf_key_primer_pack);
    struct Case
    {
        const char* name;
        Bytes key;
        const arrimxf_match_key_t* record;
        int status;
    };
    // The header record ignores the status byte (14) but not the kind byte (13), so a body key is
    // -6. The generic partition record takes header, body and footer kinds with status 1, 2 or 4,
    // but not status 0 or kind 5. The primer record ignores byte 7. The any-set record matches the
    // preface set but not an item key.
    const Case cases[] = {
        {"status byte masked out", WithByte(header, 14, 0x04), &arrimxf_key_header_partition_pack, 0},
        {"SMPTE header differs", WithByte(header, 0, 0x07), &arrimxf_key_header_partition_pack, -7},
        {"body partition is no header", WithByte(WithByte(header, 13, 0x03), 14, 0x04),
         &arrimxf_key_header_partition_pack, -6},
        {"primer of another registry version", WithByte(primer, 7, 0x02), &arrimxf_key_primer_pack, 0},
        {"primer is no partition pack", primer, &arrimxf_key_generic_partition_pack, -6},
        {"closed complete header", WithByte(header, 14, 0x04), &arrimxf_key_generic_partition_pack, 0},
        {"open incomplete body", WithByte(WithByte(header, 13, 0x03), 14, 0x01), &arrimxf_key_generic_partition_pack,
         0},
        {"closed footer", WithByte(WithByte(header, 13, 0x04), 14, 0x02), &arrimxf_key_generic_partition_pack, 0},
        {"status 0", header, &arrimxf_key_generic_partition_pack, -6},
        {"kind 5", WithByte(WithByte(header, 13, 0x05), 14, 0x04), &arrimxf_key_generic_partition_pack, -6},
        {"set with BER item lengths", WithByte(Ul(arrimxf_key_sensor_characteristics), 5, 0x13),
         &arrimxf_key_sensor_characteristics, 0},
        {"any set, 2-byte tags", Ul(arrimxf_key_preface_set), &arrimxf_key_any_set_using_a_2_byte_local_tag, 0},
        {"an item is no set", Ul(arrimxf_key_instance_uid), &arrimxf_key_any_set_using_a_2_byte_local_tag, -6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(arrimxf_check_key(c.key.data(), c.record), c.status) << c.name;
    // A null key is refused with -1 before any record byte is compared.
    EXPECT_EQ(arrimxf_check_key(nullptr, &arrimxf_key_fill_item), -1);

    // For a UL this returns the record it belongs to. A body key maps to the generic partition
    // record, while a header key of status 2 maps to the header record rather than the generic
    // one.
    EXPECT_EQ(arrimxf_key_from_ul_get(primer.data()), &arrimxf_key_primer_pack);
    EXPECT_EQ(arrimxf_key_from_ul_get(WithByte(WithByte(header, 13, 0x03), 14, 0x04).data()),
              &arrimxf_key_generic_partition_pack);
    EXPECT_EQ(arrimxf_key_from_ul_get(WithByte(header, 14, 0x02).data()), &arrimxf_key_header_partition_pack);
}

TEST(MxfKlv, SectionSearches)
{
    FilePtr file = NewFile();
    // A body partition pack key, with kind byte 13 set to 0x03 and status byte 14 set to 0x04.
    const Bytes body = WithByte(WithByte(Ul(arrimxf_key_header_partition_pack), 13, 0x03), 14, 0x04);
    // Three KLVs in a row: a primer, a 20-byte fill item, and the body pack with 88 bytes of 0x11.
    const Bytes bytes = Concat({Klv(Ul(arrimxf_key_primer_pack), PrimerValue({})),
                                Klv(Ul(arrimxf_key_fill_item), Bytes(20)), Klv(body, Bytes(88, 0x11))});
    // A partition-pack search does not stop on the primer pack.
    const uint8_t* key = nullptr;
    // key is set to the first byte of the matching key inside bytes, so the primer and fill item
    // were stepped over.
    ASSERT_EQ(arrimxf_find_section(file.get(), &key, Range(bytes), &arrimxf_key_generic_partition_pack), 0);
    EXPECT_EQ(Bytes(key, key + 16), body);
    arrimxf_range_t value{};
    uint32_t lengthSize = 0;
    // The value range of the match and the size of its length field: 88 fits the short BER form,
    // hence 1.
    ASSERT_EQ(arrimxf_find_section_with_len(file.get(), &value, &lengthSize, Range(bytes),
                                            &arrimxf_key_generic_partition_pack),
              0);
    EXPECT_EQ(ToBytes(value), Bytes(88, 0x11));
    EXPECT_EQ(lengthSize, 1u);

    struct Case
    {
        const char* name;
        Bytes range;
        int status;
    };
    // Each row fails a primer search. Fewer than 16 bytes, or a range that ends without the key,
    // is -6. A length past the end is -6, and so is a cut-off field (0x84 needs four more bytes
    // and only two are there). A bad BER lead byte passes the parser's -9 through. A seven-byte
    // length near 2^56 is -6, not a wrapped position.
    const Case cases[] = {
        {"15 bytes", Bytes(15, 0x06), -6},
        {"end of range", Klv(Ul(arrimxf_key_fill_item), Bytes(4)), -6},
        {"item past the end", Concat({Ul(arrimxf_key_fill_item), Ber(1000), Bytes(10)}), -6},
        {"length field cut off", Concat({Ul(arrimxf_key_fill_item), Bytes{0x84, 0x00}}), -6},
        {"bad BER", Concat({Ul(arrimxf_key_fill_item), Bytes{0x80}, Bytes(20)}), -9},
        {"BER near 2^56", Concat({Ul(arrimxf_key_fill_item), Bytes{0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}}),
         -6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            arrimxf_find_section_with_len(file.get(), &value, &lengthSize, Range(c.range), &arrimxf_key_primer_pack),
            c.status)
            << c.name;
}

// Header metadata of three identification sets and four colour processing sets, with a primer.
struct Generations
{
    // The primer pack followed by the identification and colour processing sets, as one header
    // metadata range.
    Bytes header;
    // A batch of the identification sets' instance UIDs, in order. Generation indices count
    // through this batch.
    Bytes identifications;
    // Entries 1 to 3 hold the This Generation UIDs of the three identification sets.
    Bytes generation[4];
    // Entries 1 to 3 are the identification sets' instance UIDs, and 4 to 7 are the colour
    // processing sets'.
    Bytes instance[8];
};

Generations MakeGenerations()
{
    Generations g;
    for (uint8_t i = 1; i <= 3; ++i)
        g.generation[i] = Uid(0x40 + i);
    for (uint8_t i = 0; i < 8; ++i)
        g.instance[i] = Uid(0x10 + i);
    // The primer maps 0x3C0A to Instance UID, 0x3C09 to This Generation UID, 0x0102 to Generation
    // UID and 0x8001 to Texture Applied. Every item below uses these tags, so the lookups must go
    // through this primer.
    const Bytes primer = PrimerValue({{0x3C0A, Ul(arrimxf_key_instance_uid)},
                                      {0x3C09, Ul(arrimxf_key_this_generation_uid)},
                                      {0x0102, Ul(arrimxf_key_generation_uid)},
                                      {0x8001, Ul(arrimxf_key_texture_applied)}});
    g.header = Klv(Ul(arrimxf_key_primer_pack), primer);
    for (int i = 1; i <= 3; ++i)
        g.header = Concat({g.header, Klv(Ul(arrimxf_key_identification_set),
                                         Concat({Item(0x3C0A, g.instance[i]), Item(0x3C09, g.generation[i])}))});
    // Colour processing sets: 4 with generation 1, 5 without, 6 with generation 2, 7 without.
    const Bytes processing = Ul(arrimxf_key_color_processing);
    g.header = Concat({g.header, Klv(processing, Concat({Item(0x3C0A, g.instance[4]), Item(0x0102, g.generation[1])})),
                       Klv(processing, Item(0x3C0A, g.instance[5])),
                       Klv(processing, Concat({Item(0x3C0A, g.instance[6]), Item(0x0102, g.generation[2])})),
                       Klv(processing, Concat({Item(0x3C0A, g.instance[7]), Item(0x8001, {1})}))});
    g.identifications = UidBatch({g.instance[1], g.instance[2], g.instance[3]});
    return g;
}

TEST(MxfKlv, GenerationAndInstanceSelection)
{
    const Generations g = MakeGenerations();
    FilePtr file = NewFile();
    file->header_metadata = Range(g.header);
    file->identifications = Range(g.identifications);
    // This must succeed before the dynamic tags 0x0102 and 0x8001 in the sets can be resolved.
    ASSERT_EQ(arrimxf_find_primer_pack(file.get()), 0);

    // -1 picks the last of the three identifications, so the active generation becomes index 2
    // (zero-based). Index 3 is past the end and is -2.
    ASSERT_EQ(arrimxf_set_active_generation_index(file.get(), -1), 0);
    EXPECT_EQ(file->active_generation, 2);
    EXPECT_EQ(arrimxf_set_active_generation_index(file.get(), 3), -2);
    uint8_t uid[16];
    arrimxf_range_t set{};
    // -1 gives the last identification's generation, generation[3]. Index 0 gives the first,
    // generation[1].
    ASSERT_EQ(arrimxf_find_generation_uid_by_index(file.get(), uid, &set, -1), 0);
    EXPECT_EQ(Bytes(uid, uid + 16), g.generation[3]);
    ASSERT_EQ(arrimxf_find_generation_uid_by_index(file.get(), uid, &set, 0), 0);
    EXPECT_EQ(Bytes(uid, uid + 16), g.generation[1]);
    EXPECT_EQ(arrimxf_find_generation_uid_by_index(file.get(), uid, &set, 3), -2);

    // The set of a generation; without one, the last set that has no Generation UID.
    const arrimxf_range_t all = Range(g.header);
    uint32_t lengthSize = 0;
    // Reads the Instance UID item out of a set's value with 2-byte item lengths, to tell which set
    // a search returned.
    auto instanceOf = [&](arrimxf_range_t value) {
        arrimxf_range_t instance{};
        uint32_t size = 2;
        EXPECT_EQ(arrimxf_find_local_tag_via_key(file.get(), &instance, value, &arrimxf_key_instance_uid, &size, true),
                  0);
        return ToBytes(instance);
    };
    // Given generation[2], the one colour set that carries it is returned: instance 6.
    ASSERT_EQ(arrimxf_find_section_of_generation_with_len(file.get(), &set, &lengthSize, all,
                                                          &arrimxf_key_color_processing, g.generation[2].data()),
              0);
    EXPECT_EQ(instanceOf(set), g.instance[6]);
    // The active generation is generation[3], and no colour set carries it. Both sets 5 and 7 lack
    // a Generation UID, and 7 is returned because it comes last.
    ASSERT_EQ(arrimxf_find_section_of_active_generation_with_len(file.get(), &set, &lengthSize, all,
                                                                 &arrimxf_key_color_processing),
              0);
    EXPECT_EQ(instanceOf(set), g.instance[7]);

    // Instances.
    const uint8_t* key = nullptr;
    // Searches the whole header metadata by instance UID, with nullptr accepted for the
    // length-size output. A UID that no set has is -6.
    ASSERT_EQ(arrimxf_find_set_by_instance_uid(file.get(), g.instance[5].data(), &key, nullptr, &set), 0);
    EXPECT_EQ(instanceOf(set), g.instance[5]);
    EXPECT_EQ(arrimxf_find_set_by_instance_uid(file.get(), Uid(0x7F).data(), &key, nullptr, &set), -6);
    // Two 16-byte candidate UIDs, back to back with a count of 2. The first matches nothing and
    // the second matches set 6, so the search carries on through the list.
    const Bytes candidates = Concat({Uid(0x7F), g.instance[6]});
    ASSERT_EQ(arrimxf_find_section_of_instance_with_len(file.get(), &set, &lengthSize, all,
                                                        &arrimxf_key_color_processing, 2, candidates.data()),
              0);
    EXPECT_EQ(instanceOf(set), g.instance[6]);
    // Starts true so the test can see the call write false: the colour set found uses 2-byte item
    // lengths.
    bool ber = true;
    const Bytes references = UidBatch({g.instance[2], g.instance[6]});
    // Index -1 takes the last reference in the batch, instance 6, and not the identification set
    // of instance 2.
    ASSERT_EQ(arrimxf_find_dm_by_index(file.get(), Range(references), &set, &ber, -1), 0);
    EXPECT_EQ(instanceOf(set), g.instance[6]);
    EXPECT_FALSE(ber);

    // Empty arrays have no last element.
    const Bytes none = UidBatch({});
    file->identifications = Range(none);
    EXPECT_EQ(arrimxf_find_generation_uid_by_index(file.get(), uid, &set, -1), -2);
    EXPECT_EQ(arrimxf_set_active_generation_index(file.get(), -1), -2);
    EXPECT_EQ(arrimxf_find_dm_by_index(file.get(), Range(none), &set, &ber, -1), -2);
    // A batch that declares 12-byte elements for 16-byte UIDs is -9, even for index 0.
    const Bytes wrongLength = UidBatch({Bytes(16)}, 12);
    EXPECT_EQ(arrimxf_find_dm_by_index(file.get(), Range(wrongLength), &set, &ber, 0), -9);
}

TEST(MxfKlv, LocalSetsThroughThePrimer)
{
    // Captures the library's log lines so their text can be checked after the failure cases.
    LogCapture log(0);
    const Bytes primer =
        PrimerValue({{0x3C0A, Ul(arrimxf_key_instance_uid)}, {0x8001, Ul(arrimxf_key_texture_applied)}});
    const Bytes set = Concat({Item(0x3C0A, Uid(1)), Item(0x8001, {0x01})});
    FilePtr file = NewFile();
    arrimxf_range_t value{};
    uint32_t size = 2;

    // Without a primer only static tags are known.
    EXPECT_EQ(arrimxf_find_local_tag_via_key(file.get(), &value, Range(set), &arrimxf_key_texture_applied, &size, true),
              -6);
    // The Instance UID tag is known without a primer, so this lookup succeeds even though the
    // Texture Applied lookup just above was -6.
    ASSERT_EQ(arrimxf_find_local_tag_via_key(file.get(), &value, Range(set), &arrimxf_key_instance_uid, &size, false),
              0);
    EXPECT_EQ(ToBytes(value), Uid(1));

    // With a primer set, tag 0x8001 now resolves to Texture Applied.
    file->primer = Range(primer);
    ASSERT_EQ(arrimxf_find_local_tag_via_key(file.get(), &value, Range(set), &arrimxf_key_texture_applied, &size, true),
              0);
    EXPECT_EQ(ToBytes(value), Bytes{0x01});
    uint8_t out[4];
    uint64_t length = 0;
    // With 0 passed in the length argument, the 16-byte instance UID cannot be read out, and the
    // call is -12.
    EXPECT_EQ(
        arrimxf_read_local_tag_bin_via_key(file.get(), out, &length, 0, Range(set), &arrimxf_key_instance_uid, 2, true),
        -12);
    arrimxf_utf16_string_t text{};
    // A 257-byte value under the Instance UID tag, refused as UTF-16 text with -12.
    const Bytes name = Concat({Item(0x3C0A, Bytes(257, 0x41))});
    EXPECT_EQ(
        arrimxf_read_local_tag_utf16_string_via_key(file.get(), &text, Range(name), &arrimxf_key_instance_uid, 2, true),
        -12);

    struct Case
    {
        const char* name;
        Bytes primer;
        Bytes set;
        int status;
    };
    // A primer element length of 16 instead of 18 (2-byte tag plus 16-byte UL) is -9 and logged.
    // So is a count of 3 with one element. A trailing tag with a 1-byte length is -9, and so is an
    // item length of 100 with 10 bytes left. A set without the tag is -6.
    const Case cases[] = {
        {"element length 16", PrimerValue({{0x8001, Ul(arrimxf_key_texture_applied)}}, 16), set, -9},
        {"count beyond the value", Concat({Be(3, 4), Be(18, 4), Be(0x8001, 2), Ul(arrimxf_key_texture_applied)}), set,
         -9},
        {"trailing partial item", primer, Concat({Item(0x3C0A, Uid(1)), Bytes{0x80, 0x01, 0x00}}), -9},
        {"item longer than the set", primer, Concat({Be(0x3C0A, 2), Be(100, 2), Bytes(10)}), -9},
        {"end of set", primer, Item(0x3C0A, Uid(1)), -6},
    };
    for (const Case& c : cases) {
        file->primer = Range(c.primer);
        EXPECT_EQ(
            arrimxf_find_local_tag_via_key(file.get(), &value, Range(c.set), &arrimxf_key_texture_applied, &size, true),
            c.status)
            << c.name;
    }
    EXPECT_TRUE(log.contains("detected wrong primer pack element length 16"));
    EXPECT_TRUE(log.contains("found invalid local tag length 100, remaining 10"));

    // A set in BER item lengths: a length near 2^56 is refused without reading.
    file->primer = Range(primer);
    // Tag 0x8001 with a BER length of 0x87 followed by seven 0xFF bytes, yet only 4 value bytes. A
    // size of 0 asks for BER item lengths.
    const Bytes huge = Concat({Be(0x8001, 2), Bytes{0x87, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, Bytes(4)});
    size = 0;
    EXPECT_EQ(
        arrimxf_find_local_tag_via_key(file.get(), &value, Range(huge), &arrimxf_key_texture_applied, &size, true), -9);

    // Starts at 99 so the writes are seen. The preface UL gives 2-byte lengths, byte 5 set to 0x13
    // gives 0 (BER), and 0x93 is -9.
    uint32_t lengthSize = 99;
    EXPECT_EQ(arrimxf_local_set_length_length_from_ul(arrimxf_key_preface_set.ul, &lengthSize), 0);
    EXPECT_EQ(lengthSize, 2u);
    EXPECT_EQ(
        arrimxf_local_set_length_length_from_ul(WithByte(Ul(arrimxf_key_preface_set), 5, 0x13).data(), &lengthSize), 0);
    EXPECT_EQ(lengthSize, 0u);
    EXPECT_EQ(
        arrimxf_local_set_length_length_from_ul(WithByte(Ul(arrimxf_key_preface_set), 5, 0x93).data(), &lengthSize),
        -9);
}

TEST(MxfKlv, RemapLocalTagsIntoThisFilesPrimer)
{
    const Bytes ours = PrimerValue({{0x8001, Ul(arrimxf_key_texture_applied)}, {0x3C0A, Ul(arrimxf_key_instance_uid)}});
    const Bytes theirs =
        PrimerValue({{0x8005, Ul(arrimxf_key_texture_applied)}, {0x3C0A, Ul(arrimxf_key_instance_uid)}});
    FilePtr file = NewFile();
    file->primer = Range(ours);
    Bytes set = Concat({Item(0x3C0A, Uid(2)), Item(0x8005, {0x01})});
    // The set was written under the other primer, where Texture Applied is 0x8005. Remapping
    // rewrites that tag in place to this file's 0x8001, and 0x3C0A stays as it is.
    ASSERT_EQ(arrimxf_remap_local_tags(file.get(), set.data(), set.size(), Range(theirs), 2), 0);
    EXPECT_EQ(set, Concat({Item(0x3C0A, Uid(2)), Item(0x8001, {0x01})}));

    Bytes unknown = Item(0x9999, {0x01});
    // Tag 0x9999 is not in the other primer, so it is -6. A length-size argument of 9 is -2.
    EXPECT_EQ(arrimxf_remap_local_tags(file.get(), unknown.data(), unknown.size(), Range(theirs), 2), -6);
    EXPECT_EQ(arrimxf_remap_local_tags(file.get(), unknown.data(), unknown.size(), Range(theirs), 9), -2);
}

// A header with only a preface set is variant 1. Adding a clip descriptive metadata framework set
// makes it variant 3 and sets kArrimxfStateRdd55.
TEST(MxfKlv, MetadataVariant)
{
    FilePtr file = NewFile();
    const Bytes legacy = Klv(Ul(arrimxf_key_preface_set), Item(0x3C0A, Uid(1)));
    file->header_metadata = Range(legacy);
    ASSERT_EQ(arrimxf_detect_metadata_variant(file.get()), 0);
    EXPECT_EQ(file->metadata_variant, 1u);
    const Bytes rdd55 =
        Concat({legacy, Klv(Ul(arrimxf_key_clip_descriptive_metadata_framework), Item(0x3C0A, Uid(2)))});
    file->header_metadata = Range(rdd55);
    ASSERT_EQ(arrimxf_detect_metadata_variant(file.get()), 0);
    EXPECT_EQ(file->metadata_variant, 3u);
    EXPECT_NE(file->state_flags & kArrimxfStateRdd55, 0u);
}

} // namespace
