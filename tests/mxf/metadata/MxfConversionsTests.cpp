// Conversions between the legacy ARRI records (synthetic ArriFileV3 headers, LUT blocks, look
// information, per-frame blocks) and the RDD 55 records, and between colour encodings and names.

#include "mxf/ArriMxfMetadata.h"

#include "mxf/support/MxfTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mxftest;

// Every test here runs between init and exit. RefusedBeforeStartAndStartedOnce shows that
// conversion calls return -10 before init and a second init returns -19, so the two calls must be
// paired.
class MxfConversions : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(arrimxf_metadata_convert_init(), 0); }
    void TearDown() override { arrimxf_metadata_convert_exit(); }
};

// Writes width bytes, low byte first; PutLe(b, 12, 3, 4) stores 03 00 00 00.
void PutLe(uint8_t* bytes, size_t offset, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes width bytes, high byte first; PutBe(b, 8, 1, 4) stores 00 00 00 01.
void PutBe(uint8_t* bytes, size_t offset, uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// Reads from the highest byte down, so the first byte ends up lowest; bytes 34 12 with width 2
// give 0x1234.
uint64_t GetLe(const uint8_t* bytes, size_t offset, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = width; i > 0; --i)
        value = value << 8 | bytes[offset + i - 1];
    return value;
}

// Stores the float's bit pattern little-endian, the same way as the integer fields.
void PutLeFloat(uint8_t* bytes, size_t offset, float value)
{
    PutLe(bytes, offset, std::bit_cast<uint32_t>(value), 4);
}

// A version 3 header, little-endian, of the given camera type.
arrimxf_arri_file_header_t MakeHeader(uint32_t cameraType)
{
    // Every byte not written below stays zero.
    arrimxf_arri_file_header_t header{};
    uint8_t* b = header.bytes;
    // RefusedHeaders shows that "ARRX" here is refused as a bad magic.
    std::memcpy(b, "ARRI", 4);
    const uint8_t mark[4] = {0x78, 0x56, 0x34, 0x12};
    // Read little-endian, these bytes give 0x12345678; stored in reverse order they read as
    // 0x78563412 and the header is refused.
    std::memcpy(b + 4, mark, 4);
    // Version 3; version 2 is refused.
    PutLe(b, 12, 3, 4);
    // Camera type: the cases use 2 to 5 and 8 to 10, and 6 and 7 are refused.
    PutLe(b, 356, cameraType, 4);
    // Width 3840 here and height 2160 at 48; AspectRatio rewrites both, along with the squeeze at
    // 196.
    PutLe(b, 44, 3840, 4);
    PutLe(b, 48, 2160, 4);
    PutLeFloat(b, 196, 1.0f);
    // 3424 reads back as acquisition_width.
    PutLe(b, 60, 3424, 4);
    PutLe(b, 64, 2202, 4);
    // These 16-bit values read back as left offset 12 and top offset 34; the round trip compares
    // them as one 4-byte value at 76.
    PutLe(b, 76, 12, 2);
    PutLe(b, 78, 34, 2);
    PutLe(b, 112, 1, 4);
    // Nine floats from 0.5 to 8.5; the last one, 8.5, reads back as cdl_power[2].
    for (int i = 0; i < 9; ++i)
        PutLeFloat(b, 256 + 4 * i, 0.5f + static_cast<float>(i));
    PutLeFloat(b, 252, 1.25f);
    std::memset(b + 308, 0xFF, 4);
    b[200] = 0x08; // flip
    PutLe(b, 2520, 1, 4);
    PutLeFloat(b, 2524, 2.0f);
    PutLe(b, 2528, 1, 4);
    PutLe(b, 2076, 1, 4);
    return header;
}

// A picture descriptor with its three subdescriptor records.
struct Descriptor
{
    arrimxf_picture_essence_processing_subdescriptor_t processing{};
    arrimxf_texture_processing_subdescriptor_t texture{};
    arrimxf_clip_subdescriptor_t clip{};
    arrimxf_picture_essence_descriptor_t descriptor{};

    // Points the descriptor at the three member records, so a conversion fills them in place.
    Descriptor()
    {
        descriptor.processing = &processing;
        descriptor.texture = &texture;
        descriptor.clip = &clip;
    }
};

std::string Utf16Text(const arrimxf_utf16_string_t& string)
{
    // 130 bytes hold the 128-character look note plus its terminator.
    char text[130];
    EXPECT_EQ(arrimxf_utf16_to_cstr_ascii(&string, text, sizeof(text)), 0);
    return text;
}

// Compares a 16-byte label with a library match key.
bool Same(const uint8_t* label, const arrimxf_match_key_t& record)
{
    return std::memcmp(label, record.ul, 16) == 0;
}

TEST_F(MxfConversions, HeaderToDescriptorAndBackForEveryCameraType)
{
    struct Case
    {
        uint32_t type;
        const char* sensor;
        const arrimxf_match_key_t* colorimetry;
        // The camera type expected after converting back: type 4 returns as 5, which uses the same
        // colorimetric set.
        uint32_t typeBack;
        // Only camera type 10 maps to LogC4.
        bool logC4;
    };
    const Case cases[] = {
        {2, "ALEV III", &arrimxf_key_colorimetric_data_set_a3revc, 2, false},
        {3, "ALEV III A3X", &arrimxf_key_colorimetric_data_set_a3x, 3, false},
        {4, "ALEV III", &arrimxf_key_colorimetric_data_set_a3revc_fsnd, 5, false},
        {5, "ALEV III", &arrimxf_key_colorimetric_data_set_a3revc_fsnd, 5, false},
        {8, "ALEV III A2X", &arrimxf_key_colorimetric_data_set_a2x, 8, false},
        {9, "ALEV III A2X", &arrimxf_key_colorimetric_data_set_a2x_fsnd, 9, false},
        {10, "ALEV IV 4:3", &arrimxf_key_colorimetric_data_set_a4_fsnd, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const arrimxf_arri_file_header_t header = MakeHeader(c.type);
        Descriptor d;
        ASSERT_EQ(arrimxf_4k_to_rdd55_descriptor(&header, false, &d.descriptor), 0);
        EXPECT_EQ(Utf16Text(d.clip.sensor_name), c.sensor);
        EXPECT_TRUE(Same(d.processing.colorimetric_data_set, *c.colorimetry));
        EXPECT_TRUE(Same(d.clip.color_processing.scene_color_encoding.transfer_characteristic,
                         c.logC4 ? arrimxf_key_arri_logc4 : arrimxf_key_arri_logc3));
        EXPECT_EQ(d.clip.acquisition_top_offset, 34);
        EXPECT_EQ(d.clip.acquisition_left_offset, 12);
        EXPECT_EQ(d.clip.acquisition_width, 3424);
        EXPECT_EQ(d.clip.user_pixel_mask_active, 1);
        EXPECT_EQ(d.clip.color_processing.color_look_applied, 1);
        EXPECT_FLOAT_EQ(d.clip.color_processing.cdl_power[2], 8.5f);
        EXPECT_EQ(d.clip.image_checksum_type_present, 1); // not ProRes: type 1
        EXPECT_EQ(d.clip.image_checksum_type, 1);
        EXPECT_EQ(d.processing.flip, 1);
        EXPECT_EQ(d.processing.flop, 0);
        EXPECT_TRUE(Same(d.texture.set_ul, arrimxf_key_texture_gen1_processing_subdescriptor));
        EXPECT_EQ(d.texture.gen1.noise_reduction_strength_present, 1);
        EXPECT_EQ(d.texture.temporal_processing_applied, 1);

        // The display size is set by hand before converting back; the round trip then checks bytes
        // 44 and 48 against the 3840 by 2160 stored there.
        d.descriptor.display_width = 3840;
        d.descriptor.display_height = 2160;
        arrimxf_arri_file_header_t back{};
        ASSERT_EQ(arrimxf_rdd55_descriptor_to_4k(&d.descriptor, &back), 0);
        // Magic, byte-order mark, version, sizes and acquisition values must survive the round
        // trip.
        for (size_t offset : {0, 4, 12, 44, 48, 60, 64})
            EXPECT_EQ(GetLe(back.bytes, offset, 4), GetLe(header.bytes, offset, 4)) << "byte " << offset;
        EXPECT_EQ(GetLe(back.bytes, 76, 4), GetLe(header.bytes, 76, 4));
        // Compared with typeBack, not with the type that was written.
        EXPECT_EQ(GetLe(back.bytes, 356, 4), c.typeBack);
    }

    // Type 2 takes its processing generation from byte 236.
    arrimxf_arri_file_header_t type2 = MakeHeader(2);
    Descriptor d;
    ASSERT_EQ(arrimxf_4k_to_rdd55_descriptor(&type2, false, &d.descriptor), 0);
    EXPECT_TRUE(Same(d.processing.image_processing_model, arrimxf_key_image_processing_generation_1));
    // Moves the type-2 header to generation 2; this second call also passes true as the second
    // argument.
    PutLe(type2.bytes, 236, 2, 4);
    ASSERT_EQ(arrimxf_4k_to_rdd55_descriptor(&type2, true, &d.descriptor), 0);
    EXPECT_TRUE(Same(d.processing.image_processing_model, arrimxf_key_image_processing_generation_2));
}

TEST_F(MxfConversions, RefusedHeaders)
{
    // Collects log lines so each refusal can be matched to its message.
    LogCapture log(0);
    struct Case
    {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* line;
    };
    // Each case patches bytes into a valid type-2 header, and each must return -9 and log its
    // line. The width case stores 00 00 01 00 at 60, which reads little-endian as 65536, one past
    // the 16-bit range.
    const Case cases[] = {
        {"camera type 6", 356, {6, 0, 0, 0}, "can not handle camera type 0x6"},
        {"camera type 7", 356, {7, 0, 0, 0}, "can not handle camera type 0x7"},
        {"big-endian byte-order word", 4, {0x12, 0x34, 0x56, 0x78}, "header has invalid byte order 0x78563412"},
        {"version 2", 12, {2, 0, 0, 0}, "header has invalid version 2"},
        {"magic", 0, {'A', 'R', 'R', 'X'}, "header has invalid magic"},
        {"acquisition width beyond 16 bits", 60, {0, 0, 1, 0}, "out of range"},
    };
    for (const Case& c : cases) {
        arrimxf_arri_file_header_t header = MakeHeader(2);
        std::memcpy(header.bytes + c.offset, c.bytes.data(), c.bytes.size());
        Descriptor d;
        EXPECT_EQ(arrimxf_4k_to_rdd55_descriptor(&header, false, &d.descriptor), -9) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << c.name;
    }
    // Going back, a sensor name outside the supported ones is refused.
    Descriptor unknownSensor;
    ASSERT_EQ(arrimxf_cstr_ascii_to_utf16("ALEV V", &unknownSensor.clip.sensor_name), 0);
    arrimxf_arri_file_header_t header{};
    EXPECT_EQ(arrimxf_rdd55_descriptor_to_4k(&unknownSensor.descriptor, &header), -9);
    EXPECT_TRUE(log.contains("can not handle sensor 'ALEV V'"));
    // A known sensor paired with another sensor's colorimetric set (ALEV III with the A2X set) is
    // refused too.
    Descriptor wrongSet;
    ASSERT_EQ(arrimxf_cstr_ascii_to_utf16("ALEV III", &wrongSet.clip.sensor_name), 0);
    std::memcpy(wrongSet.processing.colorimetric_data_set, arrimxf_key_colorimetric_data_set_a2x.ul, 16);
    EXPECT_EQ(arrimxf_rdd55_descriptor_to_4k(&wrongSet.descriptor, &header), -9);
    EXPECT_TRUE(log.contains("no matching colorimetric data set"));
}

TEST_F(MxfConversions, AspectRatio)
{
    struct Case
    {
        const char* name;
        uint32_t width;
        uint32_t height;
        float squeeze;
        int status;
        uint32_t numerator;
        uint32_t denominator;
    };
    // The ratio is width times squeeze over height, reduced: 2880 x 1.3 / 2160 = 3744 / 2160 =
    // 26/15, and 3840 x 2 / 2160 = 32/9. NaN, negative or huge squeezes, a zero height and a
    // product past 32 bits are refused.
    const Case cases[] = {
        {"16:9 spherical", 3840, 2160, 1.0f, 0, 16, 9}, {"2x anamorphic", 3840, 2160, 2.0f, 0, 32, 9},
        {"1.3x", 2880, 2160, 1.3f, 0, 26, 15},          {"NaN", 3840, 2160, NAN, -9, 0, 0},
        {"negative", 3840, 2160, -1.0f, -9, 0, 0},      {"huge", 3840, 2160, 1e30f, -9, 0, 0},
        {"zero height", 3840, 0, 1.0f, -9, 0, 0},       {"beyond 32 bits", 0xFFFFFFFF, 7, 1.5f, -9, 0, 0},
    };
    for (const Case& c : cases) {
        arrimxf_arri_file_header_t header = MakeHeader(2);
        PutLe(header.bytes, 44, c.width, 4);
        PutLe(header.bytes, 48, c.height, 4);
        PutLeFloat(header.bytes, 196, c.squeeze);
        arrimxf_rational_t ratio{};
        EXPECT_EQ(arrimxf_aspect_ratio_from_4k_legacy(&header, &ratio), c.status) << c.name;
        // The ratio is checked only on success.
        if (c.status == 0) {
            EXPECT_EQ(ratio.numerator, c.numerator) << c.name;
            EXPECT_EQ(ratio.denominator, c.denominator) << c.name;
        }
    }
}

// A legacy LUT block: big-endian header, the colour-space name, then N^3 x 3 samples.
std::vector<uint8_t> MakeLutBlock(uint16_t mesh, const std::string& name)
{
    // The library gives the sample offset for a name length, so the samples sit where the reader
    // looks for them.
    const uint32_t dataOffset = arrimxf_arri_lut_data_offset_get(static_cast<uint32_t>(name.size()));
    // Mesh 33 gives 33^3 x 3 = 107,811 samples, or 215,622 bytes, the size LegacyLutBlocks
    // expects.
    const size_t samples = size_t{mesh} * mesh * mesh * 3;
    std::vector<uint8_t> block(dataOffset + samples * 2);
    // The block's own length covers the whole block.
    PutBe(block.data(), 0, block.size(), 4);
    std::memcpy(block.data() + 4, "KOLA", 4);
    PutBe(block.data(), 8, 1, 4);
    // 4096 reads back as scaling_factor, and the 1.5 below as normalization_gain.
    PutBe(block.data(), 12, 4096, 4);
    PutBe(block.data(), 16, std::bit_cast<uint32_t>(1.5f), 4);
    PutBe(block.data(), 20, std::bit_cast<uint32_t>(-0.25f), 4);
    // The mesh size and the name length are stored as 16-bit values, and the name starts at byte
    // 28.
    PutBe(block.data(), 24, mesh, 2);
    PutBe(block.data(), 26, name.size(), 2);
    std::memcpy(block.data() + 28, name.data(), name.size());
    for (size_t i = 0; i < samples; ++i)
        PutBe(block.data(), dataOffset + 2 * i, (i * 2654435761u) & 0xFFFF, 2);
    return block;
}

TEST_F(MxfConversions, LegacyLutBlocks)
{
    const std::vector<uint8_t> block = MakeLutBlock(33, "com.apple.proapps.colorspace.rec1886");
    arrimxf_color_encoding_t source{};
    // The source encoding for colour space index 2.
    ASSERT_EQ(arrimxf_color_space_index_to_color_encoding(2, &source), 0);

    std::vector<uint8_t> samples(215622);
    arrimxf_lut3d_t lut{};
    lut.data = samples.data();
    // One byte short of the 215,622 bytes the samples need, which returns -12.
    lut.data_length = static_cast<uint32_t>(samples.size() - 1);
    EXPECT_EQ(arrimxf_lut3d_legacy_to_rdd55(&source, block.data(), 1, &lut), -12);
    lut.data_length = static_cast<uint32_t>(samples.size());
    ASSERT_EQ(arrimxf_lut3d_legacy_to_rdd55(&source, block.data(), 1, &lut), 0);
    EXPECT_EQ(lut.data_length, 215622u);
    EXPECT_EQ(lut.mesh_points_per_channel, 33);
    EXPECT_EQ(lut.scaling_factor, 4096u);
    EXPECT_FLOAT_EQ(lut.normalization_gain, 1.5f);
    // The identifier and the target encoding come from the rec1886 name and the index 1 passed in.
    EXPECT_EQ(Utf16Text(lut.identifier), "arrimxf_llk_3d_lut_with_cdl_rec709");
    EXPECT_TRUE(
        Same(lut.target_color_encoding.transfer_characteristic, arrimxf_key_itu_r_bt_709_transfer_characteristic));
    // "com.apple.proapps.colorspace.rec1886" is 36 characters long.
    const uint32_t dataOffset = arrimxf_arri_lut_data_offset_get(36);
    EXPECT_EQ(samples[0], block[dataOffset + 1]); // little-endian now
    EXPECT_EQ(samples[1], block[dataOffset]);

    // And back: the same block.
    std::vector<uint8_t> back(block.size(), 0xEE);
    uint32_t index = 99;
    // The 99 is overwritten with the index 1 that was given on the way in.
    ASSERT_EQ(arrimxf_lut3d_rdd55_to_legacy(&lut, &index, back.data()), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(back, block);

    // The block's own length must cover name and samples; the name must be known.
    LogCapture log(0);
    std::vector<uint8_t> shortBlock = block;
    // The block now claims one byte less than its name and samples need.
    PutBe(shortBlock.data(), 0, block.size() - 1, 4);
    EXPECT_EQ(arrimxf_lut3d_legacy_to_rdd55(&source, shortBlock.data(), 1, &lut), -9);
    std::vector<uint8_t> longName = block;
    // A name length of 0xFFFF runs past the block.
    PutBe(longName.data(), 26, 0xFFFF, 2);
    EXPECT_EQ(arrimxf_lut3d_legacy_to_rdd55(&source, longName.data(), 1, &lut), -9);
    const std::vector<uint8_t> unknown = MakeLutBlock(2, "rec");
    // Restores the buffer size for a block with a 2-point mesh whose name, "rec", is not a known
    // colour space.
    lut.data_length = static_cast<uint32_t>(samples.size());
    EXPECT_EQ(arrimxf_lut3d_legacy_to_rdd55(&source, unknown.data(), 0, &lut), -9);
    EXPECT_TRUE(log.contains("failed to map target color space"));

    arrimxf_lut3d_t noIdentifier = lut;
    // Writing back needs the identifier and the expected data layout; a block missing either is
    // refused.
    noIdentifier.identifier_present = 0;
    EXPECT_EQ(arrimxf_lut3d_rdd55_to_legacy(&noIdentifier, &index, back.data()), -9);
    arrimxf_lut3d_t wrongLayout = lut;
    wrongLayout.data_layout[0] = 0;
    EXPECT_EQ(arrimxf_lut3d_rdd55_to_legacy(&wrongLayout, &index, back.data()), -9);
}

TEST_F(MxfConversions, LookFileInformation)
{
    LogCapture log(0);
    arrimxf_color_processing_t processing{};
    // 76 zero bytes make the smallest block, with a note length of 0; one byte less is refused.
    std::vector<uint8_t> information(76);
    ASSERT_EQ(arrimxf_look_file_information_to_rdd55(information.data(), information.size(), &processing), 0);
    EXPECT_EQ(processing.look_note_present, 0u);
    EXPECT_TRUE(Same(processing.scene_color_encoding.primaries, arrimxf_key_arri_wide_gamut_3_and_d65_white));
    // A null block of length 0 is accepted.
    EXPECT_EQ(arrimxf_look_file_information_to_rdd55(nullptr, 0, &processing), 0);
    EXPECT_EQ(arrimxf_look_file_information_to_rdd55(information.data(), 75, &processing), -9);

    // A note of 200 characters is kept as the 128 the record holds.
    const std::string note(200, 'n');
    information.resize(76 + note.size());
    // The note length is big-endian at 74, and the note starts at 76.
    PutBe(information.data(), 74, note.size(), 2);
    std::memcpy(information.data() + 76, note.data(), note.size());
    ASSERT_EQ(arrimxf_look_file_information_to_rdd55(information.data(), information.size(), &processing), 0);
    EXPECT_EQ(processing.look_note_present, 1u);
    EXPECT_EQ(Utf16Text(processing.look_note), std::string(128, 'n'));
    EXPECT_TRUE(log.contains("look note length 200 too big, cutting to 128"));
    std::vector<uint8_t> written(300, 0xEE);
    // Writing returns the number of bytes used: 76 + 128 = 204.
    EXPECT_EQ(arrimxf_rdd55_to_look_file_information(&processing, written.data(), written.size()), 76 + 128);
    // Rebuilds the big-endian length from bytes 74 and 75, giving 128.
    EXPECT_EQ(GetLe(written.data(), 74, 1) << 8 | written[75], 128u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(written.data()) + 76, 128), std::string(128, 'n'));
    // 150 bytes is less than the 204 needed, which returns -12.
    EXPECT_EQ(arrimxf_rdd55_to_look_file_information(&processing, written.data(), 150), -12);
    processing.look_note_present = 0;
    // Without a note, only the 76 fixed bytes are written.
    EXPECT_EQ(arrimxf_rdd55_to_look_file_information(&processing, written.data(), 76), 76);

    // A note length beyond the block.
    EXPECT_EQ(arrimxf_look_file_information_to_rdd55(information.data(), 100, &processing), -9);
}

TEST_F(MxfConversions, ColourSpaceNamesAndIndexes)
{
    const std::string prefix = "com.apple.proapps.colorspace.";
    // Each pair is a name as read and as written back; the dci.* forms are read as aliases of the
    // p3.* names.
    const std::pair<const char*, const char*> names[] = {
        {"rec1886", "rec1886"},
        {"p3.d65.gamma26", "p3.d65.gamma26"},
        {"dci.d65.gamma26", "p3.d65.gamma26"},
        {"rec2100.d65.pq", "rec2100.d65.pq"},
        {"rec2100.d65.hlg", "rec2100.d65.hlg"},
        {"rec2020.d65.gamma24", "rec2020.d65.gamma24"},
        {"p3.dci.gamma26", "p3.dci.gamma26"},
        {"dci.p3.gamma26", "p3.dci.gamma26"},
        {"p3.d60.gamma26", "p3.d60.gamma26"},
        {"dci.d60.gamma26", "p3.d60.gamma26"},
    };
    for (const auto& [read, written] : names) {
        // Each name is tried with and without the prefix, and is always written back with it.
        for (const std::string& name : {std::string(read), prefix + read}) {
            arrimxf_color_encoding_t encoding{};
            ASSERT_EQ(arrimxf_color_space_name_to_color_encoding(name.data(), name.size(), &encoding), 0) << name;
            char buffer[64];
            size_t length = 0;
            ASSERT_EQ(arrimxf_color_encoding_to_color_space_name(&encoding, buffer, &length), 0);
            EXPECT_EQ(std::string(buffer, length), prefix + written) << name;
        }
    }
    // Partial names, an empty name and the prefix alone are all refused.
    for (const std::string bad :
         {"rec", "rec18866", "", "com.apple.proapps.colorspace.", "com.apple.proapps.colorspace.p3"}) {
        arrimxf_color_encoding_t encoding{};
        EXPECT_EQ(arrimxf_color_space_name_to_color_encoding(bad.data(), bad.size(), &encoding), -9) << bad;
    }

    // These indexes survive the round trip through an encoding.
    for (uint32_t index : {0u, 1u, 2u, 6u, 7u, ARRIMXF_COLOR_SPACE_2020}) {
        arrimxf_color_encoding_t encoding{};
        ASSERT_EQ(arrimxf_color_space_index_to_color_encoding(index, &encoding), 0);
        uint32_t back = 99;
        ASSERT_EQ(arrimxf_color_encoding_to_color_space_index(&encoding, &back), 0);
        EXPECT_EQ(back, index);
    }
    LogCapture log(2);
    arrimxf_color_encoding_t encoding{};
    // The unknown index 5 is still accepted; it falls back to LogC3 and logs a warning.
    ASSERT_EQ(arrimxf_color_space_index_to_color_encoding(5, &encoding), 0);
    EXPECT_TRUE(Same(encoding.transfer_characteristic, arrimxf_key_arri_logc3));
    EXPECT_TRUE(log.contains("color space index 0x5 unknown, defaulting to LOGC_WIDEGAMUT"));
    // BT.709 primaries with the HLG transfer still map to index 7, with a warning.
    std::memcpy(encoding.primaries, arrimxf_key_itu_r_bt_709_color_primaries.ul, 16);
    std::memcpy(encoding.transfer_characteristic, arrimxf_key_hybrid_log_gamma_oetf_transfer_characteristic.ul, 16);
    uint32_t index = 0;
    ASSERT_EQ(arrimxf_color_encoding_to_color_space_index(&encoding, &index), 0);
    EXPECT_EQ(index, 7u);
    EXPECT_TRUE(log.contains("with HLG OETF transfer characteristic, assuming 2100_HLG anyways"));
}

TEST_F(MxfConversions, BayerPatternsAndCfaLayouts)
{
    const std::pair<const char*, const arrimxf_match_key_t*> rows[] = {
        {"GRBG", &arrimxf_key_cfa_order_green_red_blue_green},
        {"GBRG", &arrimxf_key_cfa_order_green_blue_red_green},
        {"BGGR", &arrimxf_key_cfa_order_blue_green_green_red},
        {"RGGB", &arrimxf_key_cfa_order_red_green_green_blue},
        {"MONO", &arrimxf_key_cfa_order_none},
    };
    for (const auto& [letters, layout] : rows) {
        // The four letters read little-endian as a 32-bit code, so the first 'G' of "GRBG" is the
        // lowest byte.
        const uint32_t code = static_cast<uint32_t>(GetLe(reinterpret_cast<const uint8_t*>(letters), 0, 4));
        uint8_t label[16];
        ASSERT_EQ(arrimxf_metadata_convert_bayer_pattern_to_cfa_layout(code, label), 0);
        EXPECT_TRUE(Same(label, *layout)) << letters;
        uint32_t back = 0;
        ASSERT_EQ(arrimxf_metadata_convert_cfa_layout_to_bayer_pattern(label, &back), 0);
        EXPECT_EQ(back, code);
    }
    uint8_t label[16];
    // An unknown code is accepted and maps to RGGB.
    ASSERT_EQ(arrimxf_metadata_convert_bayer_pattern_to_cfa_layout(0x12345678, label), 0);
    EXPECT_TRUE(Same(label, arrimxf_key_cfa_order_red_green_green_blue));
    uint32_t pattern = 0;
    // A label that is not a CFA layout is refused.
    EXPECT_EQ(arrimxf_metadata_convert_cfa_layout_to_bayer_pattern(arrimxf_key_fill_item.ul, &pattern), -9);
}

TEST_F(MxfConversions, LegacyDynamicBlocks)
{
    arrimxf_dynmeta_legacy_t empty{};
    // Marks every field absent, so converting the block sets no present flag.
    ASSERT_EQ(arrimxf_dynmeta_legacy_invalidate_all(&empty), 0);
    arrimxf_dynamic_metadata_t record{};
    ASSERT_EQ(arrimxf_dynmeta_legacy_to_dynmeta(&empty, true, false, &record), 0);
    EXPECT_EQ(record.image_checksum_present, 0);
    EXPECT_EQ(record.exposure_time_present, 0);
    EXPECT_EQ(record.sensor_sample_rate_present, 0);
    EXPECT_EQ(record.tilt_present, 0);
    EXPECT_EQ(record.lens_raw_encoder_focus_present, 0);
    EXPECT_EQ(record.secondary_image_checksum_present, 0);

    arrimxf_dynmeta_legacy_t block = empty;
    uint8_t* b = block.bytes;
    // The legacy block stores its values big-endian.
    PutBe(b, 0, 0x11223344, 4);
    PutBe(b, 32, 0xAABBCCDD, 4);
    PutBe(b, 36, 1, 4);
    // 20833 becomes an exposure time of 20833/1000000.
    PutBe(b, 80, 20833, 4);
    // 24.0f becomes 24000/1000.
    PutBe(b, 96, std::bit_cast<uint32_t>(24.0f), 4);
    PutBe(b, 164, 2500, 4);
    PutBe(b, 172, 47000, 4);
    PutBe(b, 176, 1234, 2);
    PutBe(b, 184, 4321, 2);
    b[188] = 7;
    b[189] = 9;
    PutBe(b, 224, 0xFF83, 4); // -12.5 degrees
    PutBe(b, 228, 30, 4);
    PutBe(b, 232, 0x0102030405060708, 8);
    PutBe(b, 252, 0x00020000, 4);
    record = {};
    ASSERT_EQ(arrimxf_dynmeta_legacy_to_dynmeta(&block, true, false, &record), 0);
    EXPECT_EQ(record.image_checksum, 0x11223344u);
    EXPECT_EQ(record.secondary_image_checksum, 0xAABBCCDDu);
    EXPECT_EQ(record.exposure_time.numerator, 20833u);
    EXPECT_EQ(record.exposure_time.denominator, 1000000u);
    EXPECT_EQ(record.sensor_sample_rate.numerator, 24000u);
    EXPECT_EQ(record.sensor_sample_rate.denominator, 1000u);
    EXPECT_FLOAT_EQ(record.tilt, -12.5f);
    EXPECT_FLOAT_EQ(record.roll, 3.0f);
    EXPECT_EQ(record.focus_distance_metric, 2500);
    EXPECT_EQ(record.lens_raw_encoder_focus, 1234u);
    EXPECT_EQ(record.lens_raw_encoder_iris_present, 0);

    // And back: the same block, absent markers included.
    arrimxf_dynmeta_legacy_t back{};
    // Converting back rebuilds the block byte for byte, including the absent markers that
    // invalidate_all wrote.
    ASSERT_EQ(arrimxf_dynmeta_to_dynmeta_legacy(&record, &back), 0);
    EXPECT_EQ(std::memcmp(back.bytes, block.bytes, sizeof(block.bytes)), 0);

    // The second focus field.
    PutBe(b, 200, 3000, 4);
    PutBe(b, 204, 118, 4);
    record = {};
    // With the first flag false, the checksum at byte 0 is not taken; the second focus field fills
    // both the metric and the imperial distance.
    ASSERT_EQ(arrimxf_dynmeta_legacy_to_dynmeta(&block, false, true, &record), 0);
    EXPECT_EQ(record.focus_distance_metric, 3000);
    EXPECT_EQ(record.focus_distance_imperial, 118);
    EXPECT_EQ(record.image_checksum_present, 0);

    // Over a header: little-endian there.
    arrimxf_arri_file_header_t header = MakeHeader(5);
    // The overlay writes the values into the header little-endian at the header's own offsets,
    // such as the checksum at 312 and the exposure value at 396.
    ASSERT_EQ(arrimxf_overlay_dynamic_metadata(&header, &block), 0);
    EXPECT_EQ(GetLe(header.bytes, 312, 4), 0x11223344u);
    EXPECT_EQ(GetLe(header.bytes, 336, 4), 0xAABBCCDDu);
    EXPECT_EQ(GetLe(header.bytes, 396, 4), 20833u);
    EXPECT_EQ(GetLe(header.bytes, 952, 2), 1234u);
    EXPECT_EQ(GetLe(header.bytes, 956, 2), 0xFFFFu);
    EXPECT_EQ(header.bytes[988], 7);
    EXPECT_EQ(GetLe(header.bytes, 100, 4), 0x01020304u);
}

TEST_F(MxfConversions, HeaderValuesOfFrameCapture)
{
    // The ND filter index expected for each ND type from 0 to 5; type 6 leaves the index absent.
    const uint16_t ndIndexOfType[] = {0, 1, 1, 2, 3, 3};
    for (uint16_t type = 0; type <= 6; ++type) {
        arrimxf_arri_file_header_t header = MakeHeader(5);
        PutLe(header.bytes, 92, 5600, 2);
        PutLeFloat(header.bytes, 96, -1.5f);
        PutLe(header.bytes, 116, 800, 4);
        PutLe(header.bytes, 904, type, 2);
        // 1200 reads back as a density of 1.2.
        PutLe(header.bytes, 906, 1200, 2);
        PutLe(header.bytes, 416, 23976, 4);
        header.bytes[884] = 1;
        arrimxf_dynamic_metadata_t record{};
        ASSERT_EQ(arrimxf_add_4k_legacy_to_dynmeta(&header, &record), 0);
        EXPECT_EQ(record.color_temperature, 5600);
        EXPECT_FLOAT_EQ(record.tint, -1.5f);
        EXPECT_EQ(record.exposure_index, 800u);
        EXPECT_EQ(record.sensor_sample_rate.numerator, 23976u);
        if (type < 6) {
            EXPECT_EQ(record.nd_filter_index, ndIndexOfType[type]);
            EXPECT_FLOAT_EQ(record.nd_filter_density, 1.2f);
        } else {
            EXPECT_EQ(record.nd_filter_index_present, 0);
        }
    }
    // Imperial lens: the focus distance moves to the imperial field.
    arrimxf_arri_file_header_t header = MakeHeader(5);
    arrimxf_dynamic_metadata_t record{};
    record.focus_distance_metric = 120;
    record.focus_distance_metric_present = 1;
    ASSERT_EQ(arrimxf_add_4k_legacy_to_dynmeta(&header, &record), 0);
    EXPECT_EQ(record.focus_distance_imperial, 120);
    EXPECT_EQ(record.focus_distance_metric_present, 0);

    struct NdCase
    {
        uint32_t cameraType;
        uint16_t word780;
        uint16_t index;
        uint16_t type;
    };
    // The ND type written at 904 depends on the camera type, the word at 780 and the index; 0xFFFF
    // is written where no type fits, for example camera 2 with index 2, or with index 1 when the
    // word is 3.
    const NdCase ndCases[] = {
        {5, 0, 0, 0},      {5, 0, 1, 2}, {2, 4, 1, 1},  {2, 0xFFFF, 1, 1}, {2, 3, 1, 0xFFFF}, {8, 0, 2, 3},
        {2, 0, 2, 0xFFFF}, {4, 0, 3, 4}, {10, 0, 3, 5}, {9, 0, 3, 0xFFFF}, {5, 0, 4, 0xFFFF},
    };
    for (const NdCase& c : ndCases) {
        arrimxf_arri_file_header_t out = MakeHeader(c.cameraType);
        PutLe(out.bytes, 780, c.word780, 2);
        arrimxf_dynamic_metadata_t values{};
        values.nd_filter_index = c.index;
        values.nd_filter_index_present = 1;
        values.exposure_index = 1600;
        values.exposure_index_present = 1;
        ASSERT_EQ(arrimxf_add_dynmeta_to_4k_legacy(&values, &out), 0);
        EXPECT_EQ(GetLe(out.bytes, 904, 2), c.type) << c.cameraType << " " << c.word780 << " " << c.index;
        // The exposure index 1600 is written at 116 in every case.
        EXPECT_EQ(GetLe(out.bytes, 116, 4), 1600u);
    }
}

TEST_F(MxfConversions, ClipAndReelNames)
{
    // In a zeroed header, the clip name is the 34 bytes at 1723 and the reel name the 11 bytes at
    // 1712.
    arrimxf_arri_file_header_t header{};
    EXPECT_EQ(arrimxf_4k_camera_clip_name_ptr(&header), header.bytes + 1723);
    EXPECT_EQ(arrimxf_4k_camera_clip_name_size(&header), 34u);
    EXPECT_EQ(arrimxf_4k_reel_name_ptr(&header), header.bytes + 1712);
    EXPECT_EQ(arrimxf_4k_reel_name_size(&header), 11u);
    // With 0xFF as the first byte of each, the getters switch to 24 bytes at 1688 and 8 bytes at
    // 1272.
    header.bytes[1723] = 0xFF;
    header.bytes[1712] = 0xFF;
    EXPECT_EQ(arrimxf_4k_camera_clip_name_ptr(&header), header.bytes + 1688);
    EXPECT_EQ(arrimxf_4k_camera_clip_name_size(&header), 24u);
    EXPECT_EQ(arrimxf_4k_reel_name_ptr(&header), header.bytes + 1272);
    EXPECT_EQ(arrimxf_4k_reel_name_size(&header), 8u);
}

// A plain TEST, so nothing has called init yet; it ends with exit, so later tests start from the
// stopped state.
TEST(MxfConversionsLifecycle, RefusedBeforeStartAndStartedOnce)
{
    LogCapture log(2);
    arrimxf_utf16_string_t string{};
    EXPECT_EQ(arrimxf_metadata_convert_cstr_to_utf16("x", &string), -10);
    EXPECT_EQ(arrimxf_metadata_convert_exit(), -10);
    ASSERT_EQ(arrimxf_metadata_convert_init(), 0);
    // A second init is refused with -19 and logged; the first init stays in effect, as the next
    // call shows.
    EXPECT_EQ(arrimxf_metadata_convert_init(), -19);
    EXPECT_TRUE(log.contains("arrimxf_metadata_convert_init: has already been initialized"));
    EXPECT_EQ(arrimxf_metadata_convert_cstr_to_utf16("x", &string), 0);
    EXPECT_EQ(arrimxf_metadata_convert_exit(), 0);
}

} // namespace
