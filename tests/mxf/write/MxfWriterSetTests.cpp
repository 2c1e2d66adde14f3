// Header-metadata sets as the writer lays them out: the MPEG video descriptor's items in their
// order, the RDD 18 acquisition metadata set that names the per-frame metadata's label, and the
// write stack through which referenced sets follow the set that references them.

#include "mxf/ArriMxfWriter.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

using mxfwtest::Bytes;
using mxfwtest::ReadBe;

// One local-set item: the 16-byte label its tag maps to in the primer, and its raw value bytes.
struct Item
{
    Bytes label;
    Bytes value;
};

// The key's 16-byte label as Bytes, comparable with Item::label.
Bytes Label(const arrimxf_match_key_t& record)
{
    return Bytes(record.ul, record.ul + 16);
}

// The items of the first set with `key` in the file's header metadata (2-byte item lengths), in
// file order, each under the label its tag has in the file's first primer pack.
std::vector<Item> FirstSetItems(const Bytes& file, const arrimxf_match_key_t& key)
{
    static const Bytes primerKey = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                    0x0d, 0x01, 0x02, 0x01, 0x01, 0x05, 0x01, 0x00};
    std::map<uint16_t, Bytes> labels;
    const auto primer = std::search(file.begin(), file.end(), primerKey.begin(), primerKey.end());
    if (primer == file.end())
        return {};
    // The primer is read as a 16-byte key and a 4-byte BER length, then at +20 the entry count and
    // at +24 the entry size; entries start at +28. Each entry is a 2-byte tag followed by a
    // 16-byte label, 18 bytes in all, so entry 2 starts at +64.
    const auto at = static_cast<uint64_t>(primer - file.begin());
    for (uint64_t i = 0, count = ReadBe(file, at + 20, 4); i < count; ++i) {
        const uint64_t entry = at + 28 + 18 * i;
        labels[static_cast<uint16_t>(ReadBe(file, entry, 2))] =
            Bytes(file.begin() + static_cast<std::ptrdiff_t>(entry + 2),
                  file.begin() + static_cast<std::ptrdiff_t>(entry + 18));
    }
    const Bytes setKey = Label(key);
    const auto found = std::search(file.begin(), file.end(), setKey.begin(), setKey.end());
    if (found == file.end())
        return {};
    const auto set = static_cast<uint64_t>(found - file.begin());
    // The set's length is read as the 4 bytes at +16 with the top byte masked off, which drops the
    // BER prefix and keeps 3 length bytes; items start at +20.
    const uint64_t end = set + 20 + (ReadBe(file, set + 16, 4) & 0xFFFFFF);
    std::vector<Item> items;
    // Each item is a 2-byte tag, a 2-byte length and the value. The loop stops once a 4-byte item
    // head no longer fits before the set's end. A tag missing from the primer gets an empty label,
    // through map::operator[].
    for (uint64_t item = set + 20; item + 4 <= end; item += 4 + ReadBe(file, item + 2, 2)) {
        const uint64_t length = ReadBe(file, item + 2, 2);
        items.push_back({labels[static_cast<uint16_t>(ReadBe(file, item, 2))],
                         Bytes(file.begin() + static_cast<std::ptrdiff_t>(item + 4),
                               file.begin() + static_cast<std::ptrdiff_t>(item + 4 + length))});
    }
    return items;
}

// Each row replaces the builder's descriptor through the configure callback. The descriptor items
// from the signal standard onward must then be exactly the expected list, in order, with the
// expected values.
TEST(MxfWriterSets, MpegVideoDescriptorCarriesItsItemsInOrder)
{
    mxfwtest::WriterLibrary library;
    struct Case
    {
        uint32_t height;
        uint8_t frameLayout;
        uint16_t bPictures;
        uint8_t signalStandard;
        uint8_t contentType;
        uint8_t lowDelay;
    };
    const Case cases[] = {
        {1080, 0, 2, 4, 1, 0}, // SMPTE 274M, progressive, B pictures
        {720, 1, 0, 5, 2, 1},  // SMPTE 296M, fields, no B pictures: low delay
        {576, 3, 2, 1, 3, 0},  // ITU-R BT.601, mixed fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        mxfwtest::ClipLayout spec = mxfwtest::SpecFor(mxfwtest::Picture::Mpeg2, ARRIMXF_LAYOUT_SEGMENTED, 0, 2);
        spec.height = c.height;
        // Captures the row by reference; WriteClip calls it while the row is current.
        spec.configure = [&](arrimxf_builder_t* builder) {
            // The test's builder already holds the descriptor: change what this row needs.
            arrimxf_picture_essence_descriptor_t picture{};
            std::memcpy(picture.picture_essence_coding, mxfwtest::Mpeg2Coding(), 16);
            picture.stored_width = 64;
            picture.stored_height = c.height;
            picture.aspect_ratio = {16, 9};
            picture.frame_layout = c.frameLayout;
            picture.component_depth = 10;
            picture.horizontal_subsampling = 2;
            picture.vertical_subsampling = 1;
            picture.b_picture_count = c.bPictures;
            picture.maximum_gop_size = 12;
            picture.bit_rate = 400000;
            const int status = arrimxfb_picture_essence_descriptor_set(builder, &picture);
            // The essence configuration is finished only if setting the descriptor succeeded;
            // either status goes back to the writer.
            return status != 0 ? status : arrimxfb_essence_configuration_done_trigger(builder);
        };
        mxfwtest::Sink sink;
        const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(spec, 3, sink);
        ASSERT_EQ(clip.status, 0);
        const std::vector<Item> items = FirstSetItems(clip.file, arrimxf_key_mpeg_video_descriptor);
        ASSERT_FALSE(items.empty());
        // From the signal standard on, in the writing order, with the values the writer chooses for
        // 10-bit video-range pictures.
        const std::pair<const arrimxf_match_key_t*, Bytes> expected[] = {
            {&arrimxf_key_picture_essence_signal_standard, {c.signalStandard}},
            {&arrimxf_key_picture_essence_frame_layout, {c.frameLayout}},
            {&arrimxf_key_picture_essence_video_line_map, {0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0}},
            {&arrimxf_key_picture_essence_image_alignment_offset, {0, 0, 0, 0}},
            {&arrimxf_key_picture_essence_field_dominance, {0}},
            {&arrimxf_key_picture_essence_coding, Bytes(mxfwtest::Mpeg2Coding(), mxfwtest::Mpeg2Coding() + 16)},
            {&arrimxf_key_cdci_component_depth, {0, 0, 0, 10}},
            {&arrimxf_key_cdci_horizontal_subsampling, {0, 0, 0, 2}},
            {&arrimxf_key_cdci_vertical_subsampling, {0, 0, 0, 1}},
            {&arrimxf_key_cdci_color_siting, {0}},
            {&arrimxf_key_cdci_reversed_byte_order, {0}},
            {&arrimxf_key_cdci_padding_bits, {0, 0}},
            {&arrimxf_key_cdci_black_ref_level, {0, 0, 0, 64}},
            {&arrimxf_key_cdci_white_ref_level, {0, 0, 0x03, 0xac}},
            {&arrimxf_key_cdci_color_range, {0, 0, 0x03, 0x81}},
            {&arrimxf_key_mpeg_video_single_sequence_flag, {1}},
            {&arrimxf_key_mpeg_video_constant_b_frame_flag, {0}},
            {&arrimxf_key_mpeg_video_coded_content_type, {c.contentType}},
            {&arrimxf_key_mpeg_video_low_delay_flag, {c.lowDelay}},
            {&arrimxf_key_mpeg_video_closed_gop_flag, {0}},
            {&arrimxf_key_mpeg_video_identical_gop_flag, {0}},
            {&arrimxf_key_mpeg_video_maximum_gop_size, {0, 12}},
            {&arrimxf_key_mpeg_video_b_picture_count, {0, static_cast<uint8_t>(c.bPictures)}},
            {&arrimxf_key_mpeg_video_bit_rate, {0, 0x06, 0x1a, 0x80}},
            {&arrimxf_key_mpeg_video_profile_and_level, {0x82}},
            {&arrimxf_key_picture_essence_active_format_descriptor, {0}},
        };
        // Items before the signal standard are not checked; the comparison starts at it.
        const auto first = std::find_if(items.begin(), items.end(), [](const Item& item) {
            return item.label == Label(arrimxf_key_picture_essence_signal_standard);
        });
        ASSERT_NE(first, items.end());
        // The signal standard must begin the checked tail, and nothing may follow the active
        // format descriptor. The expected bit rate 0x061a80 is the 400,000 set above, and 0x3ac
        // and 0x381 are 940 and 897.
        ASSERT_EQ(static_cast<size_t>(items.end() - first), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(first[static_cast<std::ptrdiff_t>(i)].label, Label(*expected[i].first))
                << expected[i].first->name;
            EXPECT_EQ(first[static_cast<std::ptrdiff_t>(i)].value, expected[i].second) << expected[i].first->name;
        }
    }
}

// Without a label, the clip has no acquisition metadata set. With one, the set holds exactly two
// items, the instance UID and the set identifier, and the identifier's value is the label.
TEST(MxfWriterSets, AcquisitionMetadataSetNamesTheDynamicLabel)
{
    mxfwtest::WriterLibrary library;
    static const uint8_t label[16] = {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x0d,
                                      0x0e, 0x17, 0x04, 0x04, 0x02, 0x03, 0x02, 0x01};
    mxfwtest::ClipLayout spec = mxfwtest::SpecFor(mxfwtest::Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED, 0, 3);
    mxfwtest::Sink plainSink;
    const mxfwtest::WrittenClip plain = mxfwtest::WriteClip(spec, 2, plainSink);
    ASSERT_EQ(plain.status, 0);
    // The plain clip was written with no configure callback, so the search must come back empty.
    EXPECT_TRUE(FirstSetItems(plain.file, arrimxf_key_user_defined_acquisition_metadata_set).empty());

    spec.configure = [](arrimxf_builder_t* builder) {
        // Setting the label is the only configuration this clip needs to carry the set.
        return arrimxfb_metadata_dynamic_md_udam_label_set(builder, label);
    };
    mxfwtest::Sink sink;
    const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(spec, 2, sink);
    ASSERT_EQ(clip.status, 0);
    const std::vector<Item> items = FirstSetItems(clip.file, arrimxf_key_user_defined_acquisition_metadata_set);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].label, Label(arrimxf_key_instance_uid));
    EXPECT_EQ(items[1].label, Label(arrimxf_key_rdd18_udam_set_identifier));
    EXPECT_EQ(items[1].value, Bytes(label, label + 16));
}

} // namespace
