// Legacy (variant 1) static metadata elements: alignment and item heads of each element, the room
// checks, 3D LUT elements sized from their converted block rather than a fixed size, and a legacy
// clip whose look and LUTs our reader gives back.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfWriterInternal.h"

#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfSubdescriptorFixture.h"
#include "mxf/support/MxfTestSupport.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mxftest;
using arrimxf::writer::LegacyElements;

constexpr uint8_t kGuard = 0xA5;

class MxfWriterLegacy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(arrimxf_metadata_convert_init(), 0);
        elements.fillTag = 0x8001;
        // Each type gets its own tag, 0x8010 + type (type 3 gets 0x8013), and the fill item uses
        // 0x8001, so every head in a block can be told apart by its first two bytes.
        for (uint32_t type = 0; type < arrimxf::writer::kLegacyElementTypes; ++type)
            elements.tags[type] = static_cast<uint16_t>(0x8010 + type);
    }
    // Pairs with the init in SetUp; the LUT conversion and JSON calls in these tests run between
    // the two.
    void TearDown() override { arrimxf_metadata_convert_exit(); }

    // Value-initialized so every offset and length starts at zero; RefusedElementsWriteNothing
    // compares it byte for byte before and after a refused call.
    LegacyElements elements{};
};

// Reads `count` bytes from `at` as one big-endian unsigned number, e.g. {0x00, 0x00, 0x0C} with
// count 3 gives 12; there is no bounds check, so callers must stay inside the block.
uint64_t Be(const std::vector<uint8_t>& bytes, uint64_t at, uint32_t count)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < count; ++i)
        value = value << 8 | bytes[at + i];
    return value;
}

// True when every byte from `from` to the end still holds kGuard; passing 0 checks the whole
// block.
bool Untouched(const std::vector<uint8_t>& bytes, uint64_t from)
{
    for (uint64_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != kGuard)
            return false;
    }
    return true;
}

// The fill is never shorter than 6 bytes, so the value lands on the first multiple of 4 at or past
// at + 12, unless at + 6 is already aligned. Tracing the rows: at 3 gives 15, rounded to 16, so
// the fill is 16 - 6 - 3 = 7; at 4 gives 16 exactly, so the fill is 6; at 2 gives 2 + 6 = 8, so
// there is no fill.
TEST_F(MxfWriterLegacy, ElementValueIsFourByteAlignedBehindAFillOfAtLeastSixBytes)
{
    struct Case
    {
        // Offset of the first written byte inside the block.
        uint64_t at;
        uint32_t type;
        // Bytes before the element head, the fill item's own 6-byte head included; 0 means no fill
        // item.
        uint64_t expectedFill;
    };
    // The value starts 6 bytes after the element head, so aligned heads start at 2 mod 4.
    const Case cases[] = {{2, 0, 0}, {3, 7, 7}, {4, 1, 6}, {5, 2, 9}, {0, 3, 6}, {1, 6, 9}, {4094, 5, 0}};
    for (const Case& c : cases) {
        // The room passed below is block.size() - at, which is 64 bytes, ample for any row.
        std::vector<uint8_t> block(c.at + 64, kGuard);
        const uint64_t length = 12;
        const int64_t head = arrimxf::writer::arrimxf_legacy_md_element_header_write(
            &elements, block.data(), c.at, block.size() - c.at, c.type, length);
        // The returned size covers the fill and the 6-byte element head only; the value bytes are
        // not counted.
        ASSERT_EQ(head, static_cast<int64_t>(c.expectedFill + 6)) << c.at;
        const uint64_t value = c.at + static_cast<uint64_t>(head);
        EXPECT_EQ(value % 4, 0u) << c.at;
        if (c.expectedFill != 0) {
            // The fill item has a 2-byte tag, 0x83 (BER long form with 3 length bytes), then the
            // length of its payload, which is the fill minus its own 6-byte head.
            EXPECT_EQ(Be(block, c.at, 2), elements.fillTag);
            EXPECT_EQ(block[c.at + 2], 0x83);
            EXPECT_EQ(Be(block, c.at + 3, 3), c.expectedFill - 6);
        }
        // The element head sits directly before the value, so it is read back from value - 6.
        EXPECT_EQ(Be(block, value - 6, 2), elements.tags[c.type]) << c.at;
        EXPECT_EQ(block[value - 4], 0x83);
        EXPECT_EQ(Be(block, value - 3, 3), length);
        // The writer records where each type's value starts and how long it is, for use after the
        // value has been filled in.
        EXPECT_EQ(elements.offset[c.type], value);
        EXPECT_EQ(elements.length[c.type], length);
        // Only heads are written; the value bytes and everything after them stay guard bytes.
        EXPECT_TRUE(Untouched(block, value)) << "the value is the caller's";
    }
}

// Types 0, 1, 2 and 7 each have a key of their own; types 3 to 6 share the 3D LUT data key and
// differ only in its last byte, which holds type - 3.
TEST_F(MxfWriterLegacy, ElementKeysFollowTheType)
{
    EXPECT_EQ(std::memcmp(arrimxf::writer::LegacyElementKey(0).ul, arrimxf_key_arri_binary_metadata_wrapping.ul, 16),
              0);
    EXPECT_EQ(std::memcmp(arrimxf::writer::LegacyElementKey(1).ul, arrimxf_key_arri_look_video_parameters_v2.ul, 16),
              0);
    EXPECT_EQ(std::memcmp(arrimxf::writer::LegacyElementKey(2).ul, arrimxf_key_arri_look_lut_design_data.ul, 16), 0);
    EXPECT_EQ(std::memcmp(arrimxf::writer::LegacyElementKey(7).ul, arrimxf_key_arri_look_information.ul, 16), 0);
    for (uint32_t type = 3; type <= 6; ++type) {
        const arrimxf_match_key_t key = arrimxf::writer::LegacyElementKey(type);
        // Only the first 15 bytes are shared; byte 15 is checked on the next line.
        EXPECT_EQ(std::memcmp(key.ul, arrimxf_key_arri_look_3d_lut_data.ul, 15), 0);
        EXPECT_EQ(key.ul[15], type - 3);
    }
}

// Each row must fail with the listed status and log message, leave the whole block as guard bytes
// and leave `elements` bit for bit as it was.
TEST_F(MxfWriterLegacy, RefusedElementsWriteNothing)
{
    struct Case
    {
        const char* name;
        uint64_t at;
        uint64_t room;
        uint32_t type;
        uint64_t length;
        int64_t status;
        const char* message;
    };
    // At offset 3 the fill is 7 bytes, which exceeds a room of 6. At offset 2 no fill is needed,
    // so 6 + 100 = 106 exceeds 105. At offset 3, a fill of 7 plus a head of 6 plus a value of 10
    // needs 23 bytes against 22. The length 0x1000000 does not fit the 3 length bytes that follow
    // 0x83, even with 2^40 bytes of room. A length near 2^64 whose sum with the head would wrap
    // must still give -12.
    const Case cases[] = {
        {"type past 7", 2, 100, 8, 4, -2, "invalid type 8"},
        {"no room for the fill", 3, 6, 0, 0, -12, "fill item does not fit, 7 > 6"},
        {"value one byte short", 2, 6 + 99, 0, 100, -12,
         "data element arri_binary_metadata_wrapping does not fit, 106 > 105"},
        {"value short after fill", 3, 7 + 6 + 9, 4, 10, -12, "data element arri_look_3d_lut_data[1] does not fit"},
        {"length past a 4-byte BER", 2, 1ull << 40, 1, 0x1000000, -12, "does not fit"},
        {"length near 2^64", 2, 1000, 2, ~uint64_t{0} - 2, -12, "does not fit"},
    };
    for (const Case& c : cases) {
        LogCapture log(0);
        std::vector<uint8_t> block(c.at + 128, kGuard);
        // A copy taken before the call, so the comparison below can prove that a refused call
        // records no offset or length.
        const LegacyElements before = elements;
        EXPECT_EQ(arrimxf::writer::arrimxf_legacy_md_element_header_write(&elements, block.data(), c.at, c.room, c.type,
                                                                          c.length),
                  c.status)
            << c.name;
        EXPECT_TRUE(log.contains(c.message)) << c.name;
        EXPECT_TRUE(Untouched(block, 0)) << c.name;
        EXPECT_EQ(std::memcmp(&before, &elements, sizeof elements), 0) << c.name;
    }
}

// A clip subdescriptor's 3D LUT: N^3 x 3 little-endian 16-bit samples.
struct Lut
{
    // Owns the sample bytes that MakeLut describes in `record`; keeping both in one struct ties
    // their lifetimes together.
    std::vector<uint8_t> samples;
    arrimxf_lut3d_t record{};
};

// Passes `space` on as a C string to the shared fixture helper.
void MakeLut(Lut& lut, uint16_t mesh, const std::string& space, const char* identifier)
{
    mxfsubtest::MakeLut(lut.record, lut.samples, mesh, space.c_str(), identifier);
}

// A 33-point LUT with a target colour-space name is larger than the 215,650 bytes of a nameless
// one; each element must be sized from its converted block so that no LUT is dropped or cut.
TEST_F(MxfWriterLegacy, LutElementsAreSizedFromTheirConvertedBlock)
{
    struct Case
    {
        uint16_t mesh;
        const char* space;
        const char* identifier;
        // The slot the identifier is expected to select; the element type is 3 + index.
        uint32_t index;
    };
    const Case cases[] = {{33, "rec1886", "arrimxf_llk_3d_lut_rec709", 0},
                          {33, "rec2100.d65.hlg", "arrimxf_llk_3d_lut_with_cdl_master", 3},
                          {17, "rec2020.d65.gamma24", "arrimxf_llk_3d_lut_with_cdl_rec709", 1},
                          {65, "rec2100.d65.pq", "arrimxf_llk_3d_lut_master", 2}};
    arrimxf_color_encoding_t source{};
    // The legacy-to-RDD 55 conversion below takes this source colour encoding, built from
    // colour-space index 2.
    ASSERT_EQ(arrimxf_color_space_index_to_color_encoding(2, &source), 0);
    for (const Case& c : cases) {
        Lut lut;
        MakeLut(lut, c.mesh, c.space, c.identifier);
        // The length of the fixed prefix (29 characters) plus the space name; for "rec1886" that
        // gives 29 + 7 = 36. The expected element size is the LUT data offset for a name of this
        // length plus the sample bytes.
        const uint64_t nameLength = std::strlen("com.apple.proapps.colorspace.") + std::strlen(c.space);
        const uint64_t expected =
            arrimxf_arri_lut_data_offset_get(static_cast<uint32_t>(nameLength)) + lut.samples.size();
        uint64_t size = 0;
        ASSERT_EQ(arrimxf::writer::LegacyLutElementSize(lut.record, &size), 0);
        EXPECT_EQ(size, expected) << c.space;
        // For a 33-point LUT the samples alone take 33^3 x 3 x 2 = 215,622 bytes, so any name on
        // top must push the size past the 215,650-byte nameless size.
        if (c.mesh == 33) {
            EXPECT_GT(size, 215650u) << "a named LUT does not fit a fixed nameless size";
        }

        // One byte short: refused before anything is written; exact: the reader's conversion
        // gives the LUT back in the slot of its identifier.
        const uint64_t at = 2;
        // The block holds the head at offset 2, whose value then starts at the aligned offset 8,
        // the element itself and 16 guard bytes of tail.
        std::vector<uint8_t> block(at + 6 + size + 16, kGuard);
        {
            LogCapture log(0);
            // The room is one byte short of head plus value, so the call must return -12 without
            // writing a byte.
            EXPECT_EQ(arrimxf::writer::LegacyLutElementWrite(&elements, block.data(), at, 6 + size - 1, lut.record),
                      -12);
            EXPECT_TRUE(Untouched(block, 0)) << c.space;
        }
        // The call returns 6 + size: at offset 2 no fill is needed.
        ASSERT_EQ(arrimxf::writer::LegacyLutElementWrite(&elements, block.data(), at, 6 + size, lut.record),
                  static_cast<int64_t>(6 + size));
        // Nothing past the element may be written.
        EXPECT_TRUE(Untouched(block, at + 6 + size));
        const uint32_t type = 3 + c.index;
        // The value starts 6 bytes after offset 2, at offset 8.
        EXPECT_EQ(elements.offset[type], at + 6);
        EXPECT_EQ(elements.length[type], size);

        // The conversion writes the samples into `back`, which is sized to the original samples;
        // data and data_length tell it where the buffer is and how much room it has.
        std::vector<uint8_t> back(lut.samples.size());
        arrimxf_lut3d_t read{};
        read.data = back.data();
        read.data_length = static_cast<uint32_t>(back.size());
        // Converts the element's value as stored in the block, taking the LUT from slot c.index.
        ASSERT_EQ(arrimxf_lut3d_legacy_to_rdd55(&source, block.data() + elements.offset[type], c.index, &read), 0);
        EXPECT_EQ(read.mesh_points_per_channel, c.mesh);
        EXPECT_EQ(read.scaling_factor, 4096u);
        EXPECT_EQ(std::memcmp(&read.target_color_encoding, &lut.record.target_color_encoding,
                              sizeof read.target_color_encoding),
                  0);
        // The sample bytes must come back identical, not merely close.
        EXPECT_EQ(back, lut.samples) << c.space;
    }
}

// Floats of the video parameters record are stored big-endian.
float BigEndian(float value)
{
    // Swaps the bytes unconditionally, so the stored value is big-endian only on a little-endian
    // host.
    return std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(value)));
}

std::string VideoParametersJson(const arrimxf_look_video_parameters_t& parameters)
{
    // A 4096-byte buffer, trimmed below to the length the converter returns.
    std::string json(4096, '\0');
    const int64_t length = arrimxf_metadata_convert_look_video_param_to_json(&parameters, json.data(), json.size());
    EXPECT_GT(length, 0);
    // A failed conversion, reported through a length of zero or less, has already been flagged
    // above; it leaves an empty string.
    json.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return json;
}

// Linear search of the descriptive metadata sets by name. Each UTF-16 name is converted into a
// 300-byte buffer; a name whose conversion returns nonzero is skipped. Gives nullptr when no set
// matches.
const arrimxf_dm_set_t* DmSet(const arrimxf_dm_list_t& list, const char* name)
{
    for (uint32_t i = 0; i < list.count; ++i) {
        char text[300] = {};
        if (arrimxf_metadata_convert_utf16_to_cstr(&list.sets[i].name, text, sizeof text) == 0 &&
            std::strcmp(text, name) == 0)
            return &list.sets[i];
    }
    return nullptr;
}

// A legacy clip keeps its look in the ARRI colour processing metadata set: the header block, the
// look note, the video parameters, the LUT design data and each 3D LUT come back from our reader
// as given, the 33-point LUT with a long target colour-space name included.
TEST(MxfWriterLegacyClip, ReadsBackEveryLutAndTheLook)
{
    using namespace mxfwtest;
    WriterLibrary library;
    // `false` selects the first-generation texture subdescriptor, the same mapping the round-trip
    // rows use.
    auto source = std::make_unique<mxfsubtest::SubdescriptorSource>(false);
    arrimxf_color_processing_t& colour = source->clip.color_processing;
    // Slot 0 gets the 33-point CDL master LUT with the long HLG name; slot 1 gets a 5-point rec709
    // LUT.
    mxfsubtest::MakeLut(colour.lut3d[0], source->lutSamples[0], 33, "rec2100.d65.hlg",
                        "arrimxf_llk_3d_lut_with_cdl_master");
    mxfsubtest::MakeLut(colour.lut3d[1], source->lutSamples[1], 5, "rec1886", "arrimxf_llk_3d_lut_rec709");

    arrimxf_look_video_parameters_t parameters{};
    // The record holds its floats in stored, big-endian order, so each value is swapped before it
    // goes in.
    parameters.knee = BigEndian(0.875f);
    parameters.black_gamma = BigEndian(-0.125f);
    parameters.gamma = BigEndian(0.45f);
    parameters.saturation = BigEndian(1.25f);
    for (int i = 0; i < 6; ++i)
        parameters.saturation_by_hue[i] = BigEndian(1.0f + 0.125f * static_cast<float>(i));
    for (int i = 0; i < 3; ++i) {
        parameters.video_slope[i] = BigEndian(1.0f - 0.0625f * static_cast<float>(i));
        parameters.video_gamma[i] = BigEndian(0.5f);
        parameters.video_pedestal[i] = BigEndian(0.015625f * static_cast<float>(i));
    }
    const std::vector<uint8_t> designValue = mxfsubtest::Pattern(300, 9);
    arrimxf_lut_design_data_t design{};
    std::strcpy(design.design_key, "Night Exterior");
    // "Night Exterior" is 14 characters long.
    design.design_key_length = 14;
    design.design_value = const_cast<uint8_t*>(designValue.data());
    design.design_value_length = static_cast<uint32_t>(designValue.size());
    std::strcpy(design.id, "arrimxf_llk_3d_lut_rec709");
    design.id_length = static_cast<uint32_t>(std::strlen(design.id));
    std::string designJson(4096, '\0');
    const int64_t designLength =
        arrimxf_metadata_convert_lut_design_data_to_json(&design, designJson.data(), designJson.size());
    ASSERT_GT(designLength, 0);
    designJson.resize(static_cast<size_t>(designLength));

    // The reader is expected to report clip variant 1 for this request.
    ClipLayout clipRequest = SpecFor(Picture::ArriRaw, ARRIMXF_LAYOUT_SEGMENTED, 0, 1);
    // One set named as our reader names it, one by its schema path.
    clipRequest.dm = {{"ARRI Video Parameters Gen2", VideoParametersJson(parameters)},
                      {"urn:test/schema/json/camera/processing/custom_lut3d_design/v1-1-0", designJson}};
    // Writes 3 frames, with the subdescriptor source supplying the clip metadata and the LUTs.
    const WrittenClip clip = mxfsubtest::WriteWithSubdescriptors(clipRequest, *source, 3);
    ASSERT_EQ(clip.status, 0);

    mxftest::MemoryClip memory(clip.file);
    arrimxf_file_t* reader = memory.open(ARRIMXF_MODE_RECOVERY_ALLOWED);
    ASSERT_NE(reader, nullptr) << memory.status();
    uint32_t clipVariant = 0;
    uint32_t dynamicVariant = 0;
    ASSERT_EQ(arrimxf_metadata_variants_get(reader, &clipVariant, &dynamicVariant), 0);
    // Variant 1 is the legacy layout whose elements the tests above check.
    EXPECT_EQ(clipVariant, 1u);
    arrimxf_picture_essence_descriptor_t* picture = nullptr;
    ASSERT_EQ(arrimxf_picture_essence_descriptor_get(reader, &picture), 0);
    ASSERT_NE(picture->clip, nullptr);
    // The header block carries the sensor and the acquisition rectangle.
    EXPECT_TRUE(mxfsubtest::SameText(picture->clip->sensor_name, source->clip.sensor_name));
    EXPECT_EQ(picture->clip->acquisition_width, source->clip.acquisition_width);
    EXPECT_EQ(picture->clip->acquisition_top_offset, source->clip.acquisition_top_offset);

    const arrimxf_color_processing_t& read = picture->clip->color_processing;
    EXPECT_TRUE(mxfsubtest::SameText(read.look_note, colour.look_note));
    // Legacy LUTs come back in slot order: rec709 (slot 0) before the CDL master (slot 3).
    ASSERT_EQ(read.lut3d_count, 2u);
    // The reader's first LUT is the rec709 one, which was given second.
    mxfsubtest::ExpectSameLut(read.lut3d[0], colour.lut3d[1], "5-point LUT");
    mxfsubtest::ExpectSameLut(read.lut3d[1], colour.lut3d[0], "33-point LUT");

    const arrimxf_dm_list_t* list = nullptr;
    ASSERT_EQ(arrimxf_descriptive_metadata_get(reader, &list), 0);
    // This set was written under the same name the reader reports.
    const arrimxf_dm_set_t* video = DmSet(*list, "ARRI Video Parameters Gen2");
    ASSERT_NE(video, nullptr);
    arrimxf_look_video_parameters_t readParameters{};
    // The payload is JSON text of payload_length bytes, so the length is passed explicitly.
    ASSERT_EQ(arrimxf_metadata_convert_look_video_param_from_json(
                  &readParameters, reinterpret_cast<const char*>(video->payload), video->payload_length),
              0);
    // A byte compare of the records, so the round trip must keep every float's exact bit pattern,
    // including the swapped byte order.
    EXPECT_EQ(std::memcmp(&readParameters, &parameters, sizeof parameters), 0);
    // This set was written under its schema path but is looked up under the name the reader gives
    // it.
    const arrimxf_dm_set_t* designSet = DmSet(*list, "Custom 3D LUT Design Data");
    ASSERT_NE(designSet, nullptr);
    arrimxf_lut_design_data_t readDesign{};
    ASSERT_EQ(arrimxf_metadata_convert_lut_design_data_from_json(
                  &readDesign, reinterpret_cast<const char*>(designSet->payload), designSet->payload_length),
              0);
    EXPECT_EQ(std::string(readDesign.design_key, readDesign.design_key_length), "Night Exterior");
    EXPECT_TRUE(mxfsubtest::SameBytes(readDesign.design_value, readDesign.design_value_length, designValue));
    // Releases what from_json allocated for the design record.
    arrimxf_metadata_convert_lut_design_data_from_json_free(&readDesign);
}

} // namespace
