/*
 * Builds one fixed set of ARRI picture subdescriptors (processing, texture, and a clip record with
 * its colour processing), writes an ARRIRAW clip whose picture descriptor points at them, and
 * checks field by field that a reader's descriptor gives them back. The records hold raw pointers
 * into vectors owned by SubdescriptorSource, so the source must outlive the write and the later
 * comparison. WriteWithSubdescriptors puts a configure step on the clip request; WriteClip runs
 * that step after the standard builder setup, so the subdescriptors are set before essence
 * configuration is closed. The Expect helpers use gtest checks and add the caller's name to every
 * failure message.
 */
#pragma once
// A picture descriptor's ARRI subdescriptors with their data, as a writer is given them, and the
// check that what a reader gives back is the same.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfWriter.h"

#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace mxfsubtest {

// Each byte is a multiplicative hash of seed and index, shifted right by 7 and truncated, so
// different seeds give different payloads that are the same on every run. For i = 0 the byte is
// seed >> 7, so every seed below 128 starts its pattern with 0. A size of 0 gives an empty vector.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>((seed + i * 2654435761u) >> 7);
    return bytes;
}

inline void Text(arrimxf_utf16_string_t& string, const char* text)
{
    // A failing ASSERT_EQ returns only from this helper, and the caller carries on with whatever
    // the string holds.
    ASSERT_EQ(arrimxf_metadata_convert_cstr_to_utf16(text, &string), 0);
}

inline void Encoding(arrimxf_color_encoding_t& encoding, const arrimxf_match_key_t& primaries,
                     const arrimxf_match_key_t& transfer)
{
    // The checks later compare 32 bytes from the start of each encoding record, so both 16-byte
    // keys must be filled here.
    std::memcpy(encoding.primaries, primaries.ul, 16);
    std::memcpy(encoding.transfer_characteristic, transfer.ul, 16);
}

// A 3D LUT of N^3 x 3 little-endian 16-bit samples for the slot its identifier names; its source
// is the camera's scene encoding, its target the named colour space.
inline void MakeLut(arrimxf_lut3d_t& lut, std::vector<uint8_t>& samples, uint16_t mesh, const char* space,
                    const char* identifier)
{
    // One entry is three 16-bit samples of 2 bytes each, so the size is mesh³ × 6: mesh 5 gives
    // 750 bytes and mesh 3 gives 162. The mesh is also the seed, so the two LUTs get different
    // bytes.
    samples = Pattern(size_t{mesh} * mesh * mesh * 6, static_cast<uint8_t>(mesh));
    // Resets the record so that every field not set below is zero.
    lut = arrimxf_lut3d_t{};
    lut.scaling_factor = 4096;
    lut.normalization_gain = 1.5f;
    lut.normalization_offset = -0.25f;
    lut.mesh_points_per_channel = mesh;
    // Points into the caller's vector, which must stay alive and must not be resized while the LUT
    // is in use.
    lut.data = samples.data();
    lut.data_length = static_cast<uint32_t>(samples.size());
    std::memcpy(lut.data_layout, arrimxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16);
    Encoding(lut.source_color_encoding, arrimxf_key_arri_wide_gamut_3_and_d65_white, arrimxf_key_arri_logc3);
    // The space name is appended to a fixed prefix and resolved by the library. If the lookup
    // fails, the assertion leaves MakeLut before the identifier is set.
    const std::string name = std::string("com.apple.proapps.colorspace.") + space;
    ASSERT_EQ(arrimxf_color_space_name_to_color_encoding(name.c_str(), name.size(), &lut.target_color_encoding), 0);
    Text(lut.identifier, identifier);
    lut.identifier_present = 1;
}

// Processing, texture and clip subdescriptors of a camera with a known sensor, two 3D LUTs and
// colour correction tables for two ND filters (the inverse list names one table twice).
struct SubdescriptorSource
{
    // The records are value-initialised, so every presence flag and count not set in the
    // constructor reads as zero.
    arrimxf_picture_essence_processing_subdescriptor_t processing{};
    arrimxf_texture_processing_subdescriptor_t texture{};
    arrimxf_clip_subdescriptor_t clip{};
    // Member initialisers run in declaration order before the constructor body, so these vectors
    // already hold their bytes when the body takes data() from them. Their lengths are 33, 71 and
    // 17 bytes.
    std::vector<uint8_t> calibration = Pattern(33, 1);
    std::vector<uint8_t> textureData = Pattern(71, 2);
    std::vector<uint8_t> mask = Pattern(17, 3);
    // Filled by MakeLut, one vector for each of the two LUTs.
    std::vector<uint8_t> lutSamples[2];
    // The forward list uses tables 0 and 1, and the inverse list uses table 2 only.
    std::vector<uint8_t> tables[3] = {Pattern(40, 4), Pattern(41, 5), Pattern(42, 6)};

    // gen2 selects the texture subdescriptor variant with a file name and data; otherwise it
    // selects the one with noise-reduction numbers. Everything else is the same in both cases.
    explicit SubdescriptorSource(bool gen2)
    {
        std::memcpy(processing.set_ul, arrimxf_key_arriraw_picture_essence_processing_subdescriptor.ul, 16);
        std::memcpy(processing.image_processing_model, arrimxf_key_image_processing_generation_2.ul, 16);
        std::memcpy(processing.colorimetric_data_set, arrimxf_key_colorimetric_data_set_a3revc.ul, 16);
        // flop is flagged present but left 0, and the reader check only asks that its presence
        // flag reads back as 1.
        processing.flip_present = 1;
        processing.flip = 1;
        processing.flop_present = 1;
        processing.cfa_layout_present = 1;
        std::memcpy(processing.cfa_layout, arrimxf_key_cfa_order_green_red_blue_green.ul, 16);
        processing.unit_calibration_data_present = 1;
        processing.unit_calibration_data = calibration.data();
        processing.unit_calibration_data_length = static_cast<uint32_t>(calibration.size());
        processing.image_processing_version_present = 1;
        Text(processing.image_processing_version, "7.2");

        texture.texture_applied = 1;
        texture.burst_noise_reduction_applied = 1;
        // The set UL chosen here is also what ExpectSameSubdescriptors uses to pick which union
        // member to compare.
        if (gen2) {
            std::memcpy(texture.set_ul, arrimxf_key_texture_gen2_processing_subdescriptor.ul, 16);
            texture.gen2.texture_file_name_present = 1;
            Text(texture.gen2.texture_file_name, "soft grain");
            texture.gen2.texture_data = textureData.data();
            texture.gen2.texture_data_length = static_cast<uint32_t>(textureData.size());
        } else {
            std::memcpy(texture.set_ul, arrimxf_key_texture_gen1_processing_subdescriptor.ul, 16);
            texture.gen1.noise_reduction_mode = 2;
            texture.gen1.noise_reduction_strength_present = 1;
            texture.gen1.noise_reduction_strength = 2.5f;
            texture.gen1.image_sharpness = 0.5f;
            texture.gen1.image_detail = -0.25f;
        }

        Text(clip.sensor_name, "ALEV III");
        clip.sensor_pixel_pitch = 8.25f;
        clip.sensor_width = 28.25f;
        clip.sensor_height = 18.17f;
        clip.acquisition_top_offset = 4;
        clip.acquisition_left_offset = 8;
        clip.acquisition_width = 2880;
        clip.acquisition_height = 1620;
        clip.user_pixel_mask_active = 1;
        clip.user_pixel_mask_present = 1;
        clip.user_pixel_mask = mask.data();
        clip.user_pixel_mask_length = static_cast<uint32_t>(mask.size());
        clip.image_checksum_type_present = 1;
        clip.image_checksum_type = 1;

        // The scene encoding is the same pair of keys that MakeLut uses as each LUT's source
        // encoding.
        arrimxf_color_processing_t& colour = clip.color_processing;
        colour.white_balance_applied = 1;
        Encoding(colour.scene_color_encoding, arrimxf_key_arri_wide_gamut_3_and_d65_white, arrimxf_key_arri_logc3);
        colour.color_look_applied = 1;
        const float slope[3] = {1.1f, 1.0f, 0.9f};
        const float offset[3] = {0.01f, 0.0f, -0.01f};
        const float power[3] = {1.0f, 1.05f, 1.0f};
        std::memcpy(colour.cdl_slope, slope, sizeof slope);
        std::memcpy(colour.cdl_offset, offset, sizeof offset);
        std::memcpy(colour.cdl_power, power, sizeof power);
        colour.cdl_saturation = 1.2f;
        colour.look_intensity_present = 1;
        colour.look_intensity = 80;
        colour.look_file_name_present = 1;
        Text(colour.look_file_name, "warm.aml");
        colour.look_note_present = 1;
        Text(colour.look_note, "day exterior, stop down");
        colour.video_rendering_version_present = 1;
        Text(colour.video_rendering_version, "2");
        // Two LUTs: a 5-point mesh targeting rec1886 and a 3-point mesh targeting the PQ space.
        colour.lut3d_count = 2;
        MakeLut(colour.lut3d[0], lutSamples[0], 5, "rec1886", "arrimxf_llk_3d_lut_rec709");
        MakeLut(colour.lut3d[1], lutSamples[1], 3, "rec2100.d65.pq", "arrimxf_llk_3d_lut_master");
        // Two filters. Forward index_map[0] stays 0 and index_map[1] is set to 1, so each filter
        // has its own table. The inverse index_map is left all zero, so both filters resolve to
        // tables[2]; this is the table named twice.
        colour.tbcc_count = 2;
        colour.forward_tbcc.entry_count = 2;
        colour.forward_tbcc.entries[0] = {static_cast<uint32_t>(tables[0].size()), tables[0].data()};
        colour.forward_tbcc.entries[1] = {static_cast<uint32_t>(tables[1].size()), tables[1].data()};
        colour.forward_tbcc.index_map[1] = 1;
        colour.inverse_tbcc.entry_count = 1;
        colour.inverse_tbcc.entries[0] = {static_cast<uint32_t>(tables[2].size()), tables[2].data()};
    }
    // Copying is deleted because a copy's records would still point into the original's vectors.
    SubdescriptorSource(const SubdescriptorSource&) = delete;
    SubdescriptorSource& operator=(const SubdescriptorSource&) = delete;

    // Stores the addresses of this object's members, so the descriptor is usable only while the
    // source lives.
    void attach(arrimxf_picture_essence_descriptor_t& descriptor)
    {
        descriptor.processing = &processing;
        descriptor.texture = &texture;
        descriptor.clip = &clip;
    }
};

// Writes the clip of `clipRequest` with an ARRIRAW picture descriptor carrying the source's
// subdescriptors; `afterSet` runs once the builder holds them.
inline mxfwtest::WrittenClip WriteWithSubdescriptors(mxfwtest::ClipLayout clipRequest, SubdescriptorSource& source,
                                                     uint64_t frames, const std::function<void()>& afterSet = {})
{
    // Forces ARRIRAW whatever picture kind the request carried, since the subdescriptors belong to
    // an ARRIRAW descriptor.
    clipRequest.picture = mxfwtest::Picture::ArriRaw;
    // Captures by reference the by-value clipRequest, source and afterSet. All of them outlive the
    // call, because WriteClip runs this step before it returns.
    clipRequest.configure = [&](arrimxf_builder_t* builder) {
        arrimxf_picture_essence_descriptor_t picture{};
        picture.stored_width = clipRequest.width;
        picture.stored_height = clipRequest.height;
        picture.aspect_ratio = {clipRequest.width, clipRequest.height};
        std::memcpy(picture.picture_essence_coding, arrimxf_key_arriraw_essence_12_bit_coding.ul, 16);
        picture.component_depth = 12;
        source.attach(picture);
        const int status = arrimxfb_picture_essence_descriptor_set(builder, &picture);
        // afterSet runs only after the builder has accepted the descriptor.
        if (status == 0 && afterSet)
            afterSet();
        // Passes on the set failure if there is one; otherwise it returns the status of closing
        // the essence configuration.
        return status != 0 ? status : arrimxfb_essence_configuration_done_trigger(builder);
    };
    // A memory sink, so the written bytes end up in the returned clip's file.
    mxfwtest::Sink sink;
    return mxfwtest::WriteClip(clipRequest, frames, sink);
}

inline bool SameText(const arrimxf_utf16_string_t& a, const arrimxf_utf16_string_t& b)
{
    // Compares the length fields, then compares `length` bytes of text.
    return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

inline bool SameBytes(const uint8_t* data, uint64_t length, const std::vector<uint8_t>& expected)
{
    // A zero length matches an empty expectation even when data is null. Any other length needs
    // non-null data with equal bytes.
    return length == expected.size() &&
           (length == 0 || (data != nullptr && std::memcmp(data, expected.data(), length) == 0));
}

inline void ExpectSameLut(const arrimxf_lut3d_t& read, const arrimxf_lut3d_t& given, const std::string& name)
{
    // Exact float equality is used; the gain 1.5 and offset -0.25 set by MakeLut are exactly
    // representable.
    EXPECT_EQ(read.scaling_factor, given.scaling_factor) << name;
    EXPECT_EQ(read.normalization_gain, given.normalization_gain) << name;
    EXPECT_EQ(read.normalization_offset, given.normalization_offset) << name;
    EXPECT_EQ(read.mesh_points_per_channel, given.mesh_points_per_channel) << name;
    EXPECT_EQ(std::memcmp(read.data_layout, given.data_layout, 16), 0) << name;
    EXPECT_EQ(std::memcmp(&read.source_color_encoding, &given.source_color_encoding, 32), 0) << name;
    EXPECT_EQ(std::memcmp(&read.target_color_encoding, &given.target_color_encoding, 32), 0) << name;
    EXPECT_EQ(read.identifier_present != 0, given.identifier_present != 0) << name;
    EXPECT_TRUE(SameText(read.identifier, given.identifier)) << name;
    // The given samples are copied into a vector so that SameBytes can be reused. given.data must
    // be non-null whenever its length is nonzero.
    EXPECT_TRUE(
        SameBytes(read.data, read.data_length, std::vector<uint8_t>(given.data, given.data + given.data_length)))
        << name;
}

// The table a filter's reference resolves to.
inline std::vector<uint8_t> Table(const arrimxf_tbcc_list_t& list, uint32_t filter)
{
    // The filter selects an index_map slot, and that slot selects the entry. Neither index is
    // range-checked, so filter must lie within index_map.
    const arrimxf_tbcc_entry_t& entry = list.entries[list.index_map[filter]];
    // An entry with null data gives an empty vector, so two unset entries compare equal.
    return entry.data != nullptr ? std::vector<uint8_t>(entry.data, entry.data + entry.length) : std::vector<uint8_t>();
}

inline void ExpectSameSubdescriptors(const arrimxf_picture_essence_descriptor_t& read, const SubdescriptorSource& given,
                                     const std::string& name)
{
    // ASSERT_NE leaves this function at the first missing subdescriptor, because the lines that
    // follow dereference it.
    ASSERT_NE(read.processing, nullptr) << name;
    const arrimxf_picture_essence_processing_subdescriptor_t& p = *read.processing;
    EXPECT_EQ(std::memcmp(p.set_ul, given.processing.set_ul, 16), 0) << name;
    EXPECT_EQ(std::memcmp(p.image_processing_model, given.processing.image_processing_model, 16), 0) << name;
    EXPECT_EQ(std::memcmp(p.colorimetric_data_set, given.processing.colorimetric_data_set, 16), 0) << name;
    EXPECT_EQ(p.flip, given.processing.flip) << name;
    EXPECT_EQ(p.flop_present, 1) << name;
    EXPECT_EQ(std::memcmp(p.cfa_layout, given.processing.cfa_layout, 16), 0) << name;
    EXPECT_TRUE(SameBytes(p.unit_calibration_data, p.unit_calibration_data_length, given.calibration)) << name;
    EXPECT_TRUE(SameText(p.image_processing_version, given.processing.image_processing_version)) << name;

    ASSERT_NE(read.texture, nullptr) << name;
    const arrimxf_texture_processing_subdescriptor_t& t = *read.texture;
    EXPECT_EQ(std::memcmp(t.set_ul, given.texture.set_ul, 16), 0) << name;
    // These expected values are fixed because the source sets them the same way for both
    // generations; temporal_processing_applied is never set, so it must read back 0.
    EXPECT_EQ(t.texture_applied, 1) << name;
    EXPECT_EQ(t.temporal_processing_applied, 0) << name;
    EXPECT_EQ(t.burst_noise_reduction_applied, 1) << name;
    // The branch follows the source's set UL. A reader that returned the other generation is
    // already caught by the set_ul check above.
    if (std::memcmp(given.texture.set_ul, arrimxf_key_texture_gen2_processing_subdescriptor.ul, 16) == 0) {
        EXPECT_TRUE(SameText(t.gen2.texture_file_name, given.texture.gen2.texture_file_name)) << name;
        EXPECT_TRUE(SameBytes(t.gen2.texture_data, t.gen2.texture_data_length, given.textureData)) << name;
    } else {
        EXPECT_EQ(t.gen1.noise_reduction_mode, 2) << name;
        EXPECT_EQ(t.gen1.noise_reduction_strength, 2.5f) << name;
        EXPECT_EQ(t.gen1.image_sharpness, 0.5f) << name;
        EXPECT_EQ(t.gen1.image_detail, -0.25f) << name;
    }

    ASSERT_NE(read.clip, nullptr) << name;
    const arrimxf_clip_subdescriptor_t& c = *read.clip;
    const arrimxf_clip_subdescriptor_t& g = given.clip;
    EXPECT_TRUE(SameText(c.sensor_name, g.sensor_name)) << name;
    EXPECT_EQ(c.sensor_pixel_pitch, g.sensor_pixel_pitch) << name;
    EXPECT_EQ(c.sensor_width, g.sensor_width) << name;
    EXPECT_EQ(c.sensor_height, g.sensor_height) << name;
    EXPECT_EQ(c.acquisition_top_offset, g.acquisition_top_offset) << name;
    EXPECT_EQ(c.acquisition_left_offset, g.acquisition_left_offset) << name;
    EXPECT_EQ(c.acquisition_width, g.acquisition_width) << name;
    EXPECT_EQ(c.acquisition_height, g.acquisition_height) << name;
    EXPECT_EQ(c.user_pixel_mask_active, 1) << name;
    EXPECT_TRUE(SameBytes(c.user_pixel_mask, c.user_pixel_mask_length, given.mask)) << name;
    EXPECT_EQ(c.image_checksum_type_present, 1) << name;
    EXPECT_EQ(c.image_checksum_type, g.image_checksum_type) << name;

    const arrimxf_color_processing_t& r = c.color_processing;
    const arrimxf_color_processing_t& e = g.color_processing;
    EXPECT_EQ(r.white_balance_applied, 1) << name;
    EXPECT_EQ(r.color_look_applied, 1) << name;
    // look_modified is never set on the source, so the reader must report 0.
    EXPECT_EQ(r.look_modified, 0) << name;
    EXPECT_EQ(std::memcmp(&r.scene_color_encoding, &e.scene_color_encoding, 32), 0) << name;
    EXPECT_EQ(std::memcmp(r.cdl_slope, e.cdl_slope, sizeof r.cdl_slope), 0) << name;
    EXPECT_EQ(std::memcmp(r.cdl_offset, e.cdl_offset, sizeof r.cdl_offset), 0) << name;
    EXPECT_EQ(std::memcmp(r.cdl_power, e.cdl_power, sizeof r.cdl_power), 0) << name;
    EXPECT_EQ(r.cdl_saturation, e.cdl_saturation) << name;
    EXPECT_EQ(r.look_intensity, e.look_intensity) << name;
    EXPECT_TRUE(SameText(r.look_file_name, e.look_file_name)) << name;
    EXPECT_TRUE(SameText(r.look_note, e.look_note)) << name;
    EXPECT_TRUE(SameText(r.video_rendering_version, e.video_rendering_version)) << name;
    // The counts are asserted equal before the loop, so every index is valid in both lists.
    ASSERT_EQ(r.lut3d_count, e.lut3d_count) << name;
    for (uint32_t i = 0; i < r.lut3d_count; ++i)
        ExpectSameLut(r.lut3d[i], e.lut3d[i], name + " LUT " + std::to_string(i));
    ASSERT_EQ(r.tbcc_count, e.tbcc_count) << name;
    // Compares the tables that each filter resolves to, not the entry lists. With this source,
    // both inverse lookups must give the bytes of tables[2].
    for (uint32_t filter = 0; filter < r.tbcc_count; ++filter) {
        EXPECT_EQ(Table(r.forward_tbcc, filter), Table(e.forward_tbcc, filter)) << name << " filter " << filter;
        EXPECT_EQ(Table(r.inverse_tbcc, filter), Table(e.inverse_tbcc, filter)) << name << " filter " << filter;
    }
}

} // namespace mxfsubtest
