// The key-record table checked against itself structurally (not against a copy of itself): masks,
// shadowing, names, the names the library and the clip task look up, and the placeholder labels.

#include "mxf/ArriMxfReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Every key name that the library and the ARRI MXF clip task use.
const char* const kNamesInUse[] = {
    "3d_lut",
    "3d_lut_data",
    "3d_lut_data_layout",
    "3d_lut_identifier",
    "3d_lut_mesh_points_per_channel",
    "3d_lut_normalization_gain",
    "3d_lut_normalization_offset",
    "3d_lut_scaling_factor",
    "3d_lut_source_color_encoding",
    "3d_lut_target_color_encoding",
    "3d_luts",
    "aes3_audio_essence_channel_status_mode",
    "aes3_audio_essence_fixed_channel_status_data",
    "aes3_sound_essence_descriptor",
    "aes_audio_frame_wrapped_container",
    "aes_audio_frame_wrapping",
    "amwa_xml_metadata",
    "any_set_using_a_2_byte_local_tag",
    "application_name",
    "application_version_number",
    "application_version_string",
    "arri_binary_metadata_wrapping",
    "arri_color_processing_metadata_set",
    "arri_logc3",
    "arri_logc4",
    "arri_look_3d_lut_data",
    "arri_look_information",
    "arri_look_lut_design_data",
    "arri_look_video_parameters_v2",
    "arri_static_metadata_rdd18_udam_label",
    "arri_wide_gamut_3_and_d65_white",
    "arri_wide_gamut_4_and_d65_white",
    "arriraw_bayer_pattern_descriptor",
    "arriraw_essence_12_bit_coding",
    "arriraw_essence_12_bit_high_density_coding",
    "arriraw_essence_12_bit_reverse_coding",
    "arriraw_essence_13_bit_coding",
    "arriraw_essence_13_bit_high_density_coding",
    "arriraw_frame_wrapped_hde_encoded_essence_container",
    "arriraw_frame_wrapped_packed_essence_container",
    "arriraw_hde_picture_essence_coding",
    "arriraw_hde_picture_essence_container",
    "arriraw_picture_element",
    "arriraw_picture_essence_coding",
    "arriraw_picture_essence_container",
    "arriraw_picture_essence_descriptor",
    "arriraw_picture_essence_frame_wrapping",
    "arriraw_picture_essence_processing_subdescriptor",
    "aux_data_essence_container_label",
    "body_sid",
    "burst_noise_reduction_applied",
    "camera_position_and_orientation",
    "cdci_black_ref_level",
    "cdci_color_range",
    "cdci_color_siting",
    "cdci_component_depth",
    "cdci_descriptor",
    "cdci_horizontal_subsampling",
    "cdci_padding_bits",
    "cdci_reversed_byte_order",
    "cdci_vertical_subsampling",
    "cdci_white_ref_level",
    "cdl_offset",
    "cdl_power",
    "cdl_saturation",
    "cdl_slope",
    "cfa_layout",
    "cfa_order_blue_green_green_red",
    "cfa_order_green_blue_red_green",
    "cfa_order_green_red_blue_green",
    "cfa_order_none",
    "cfa_order_red_green_green_blue",
    "clip_color_processing",
    "clip_descriptive_metadata",
    "clip_descriptive_metadata_framework",
    "clip_subdescriptor",
    "color_correction_table",
    "color_correction_table_data",
    "color_encoding",
    "color_encoding_primaries_and_white_point",
    "color_encoding_transfer_function",
    "color_look_applied",
    "color_processing",
    "colorimetric_data_set_a2x",
    "colorimetric_data_set_a2x_fsnd",
    "colorimetric_data_set_a3revb",
    "colorimetric_data_set_a3revb_fsnd",
    "colorimetric_data_set_a3revc",
    "colorimetric_data_set_a3revc_fsnd",
    "colorimetric_data_set_a3x",
    "colorimetric_data_set_a4",
    "colorimetric_data_set_a4_fsnd",
    "colorimetric_data_set_a4_fsnd_etbcc",
    "colorimetric_data_set_identifier",
    "company_name",
    "container_constraints_sub_descriptor",
    "content_storage",
    "content_storage_md_set",
    "data_stream_device_subdescriptor",
    "data_stream_id",
    "data_stream_sample_rate",
    "data_stream_scheme_uri",
    "data_stream_subdescriptor",
    "descriptive_metadata",
    "descriptive_metadata_framework",
    "descriptive_metadata_media_type",
    "descriptive_metadata_name",
    "descriptive_metadata_payload",
    "descriptive_metadata_schema_uri",
    "device_creator_name",
    "device_instance_identifier",
    "device_product_name",
    "device_version",
    "dm_schemes",
    "essence_container_data",
    "essence_container_md_set",
    "essence_containers",
    "file_descriptor_essence_container",
    "file_descriptor_linked_track_id",
    "file_descriptor_sample_rate",
    "file_descriptors",
    "fill_item",
    "flip",
    "flop",
    "forward_color_correction",
    "frame_capture",
    "gamma_2_6_transfer_characteristic",
    "generation_uid",
    "generic_partition_pack",
    "generic_sequence",
    "generic_sound_essence_audio_ref_level",
    "generic_sound_essence_audio_sampling_rate",
    "generic_sound_essence_channel_count",
    "generic_sound_essence_locked_unlocked_flag",
    "generic_sound_essence_quantization_bits",
    "generic_system_item",
    "generic_track_id",
    "generic_track_number",
    "generic_track_sequence",
    "header_partition_pack",
    "hybrid_log_gamma_oetf_transfer_characteristic",
    "identification_set",
    "identifications",
    "image_checksum_type",
    "image_processing_generation_1",
    "image_processing_model",
    "image_processing_version",
    "image_sensor_characteristics",
    "index_sid",
    "index_table",
    "instance_uid",
    "interleaved_16_bit_little_endian_rgb_blue_changes_fastest",
    "inverse_color_correction",
    "is_rip_present",
    "itu_r_bt_2020_color_primaries",
    "itu_r_bt_2020_transfer_characteristic",
    "itu_r_bt_709_color_primaries",
    "itu_r_bt_709_transfer_characteristic",
    "last_modified_date",
    "lens_configuration",
    "linked_data_stream_id",
    "linked_package_uid",
    "look_file_name",
    "look_intensity",
    "look_modified",
    "look_note",
    "material_package",
    "minimum_required_image_processing_version",
    "modification_date",
    "mpeg_picture_essence_wrapping",
    "mpeg_video_b_picture_count",
    "mpeg_video_bit_rate",
    "mpeg_video_closed_gop_flag",
    "mpeg_video_coded_content_type",
    "mpeg_video_constant_b_frame_flag",
    "mpeg_video_descriptor",
    "mpeg_video_identical_gop_flag",
    "mpeg_video_low_delay_flag",
    "mpeg_video_maximum_gop_size",
    "mpeg_video_profile_and_level",
    "mpeg_video_single_sequence_flag",
    "multiple_descriptor",
    "mxf_gc_frame_wrapped_mpeg_es_videostream_0_sid",
    "mxf_live_descriptive_metadata_framework_set",
    "mxf_live_primary_stream_flag",
    "mxf_live_segment_of_interest_flag",
    "mxf_live_stream_generation_index",
    "mxf_live_streaming_mode",
    "operational_pattern",
    "operational_pattern_1a",
    "overall_sensor_dimensions",
    "p3d60_color_primaries",
    "p3d65_color_primaries",
    "p3dci_color_primaries",
    "package_creation_date",
    "package_metadata_set",
    "package_modified_date",
    "package_tracks",
    "package_uid",
    "packages",
    "partition_pack",
    "picture_descriptor",
    "picture_essence_active_format_descriptor",
    "picture_essence_aspect_ratio",
    "picture_essence_coding",
    "picture_essence_coding_equations",
    "picture_essence_color_primaries",
    "picture_essence_container_prores",
    "picture_essence_display_f2_offset",
    "picture_essence_display_height",
    "picture_essence_display_width",
    "picture_essence_display_x_offset",
    "picture_essence_display_y_offset",
    "picture_essence_element_prores",
    "picture_essence_field_dominance",
    "picture_essence_frame_layout",
    "picture_essence_image_alignment_offset",
    "picture_essence_image_end_offset",
    "picture_essence_image_start_offset",
    "picture_essence_processing_subdescriptor",
    "picture_essence_sampled_height",
    "picture_essence_sampled_width",
    "picture_essence_sampled_x_offset",
    "picture_essence_sampled_y_offset",
    "picture_essence_signal_standard",
    "picture_essence_stored_f2_offset",
    "picture_essence_stored_height",
    "picture_essence_stored_width",
    "picture_essence_transfer_characteristic",
    "picture_essence_video_line_map",
    "picture_metadata_set",
    "preface_set",
    "primer_pack",
    "product_uid",
    "random_index_pack",
    "rdd18_lens_unit_metadata_set",
    "rdd18_udam_set_identifier",
    "rectangle",
    "rectangle_height",
    "rectangle_left_offset",
    "rectangle_top_offset",
    "rectangle_width",
    "rgba_picture_essence_scanning_direction",
    "scene_color_encoding",
    "sensor_acquisition_rectangle",
    "sensor_characteristics",
    "sensor_dimensions",
    "sensor_height",
    "sensor_name",
    "sensor_pixel_pitch",
    "sensor_user_pixel_mask_active",
    "sensor_user_pixel_mask_data",
    "sensor_width",
    "smpte_generic_essence_multiple_mappings_container",
    "smpte_st_2084_transfer_characteristic",
    "source_clip",
    "source_clip_source_package_id",
    "source_clip_source_track_id",
    "source_clip_start_position",
    "source_package_descriptor",
    "static_track_dm",
    "structural_component_data_definition",
    "structural_component_duration",
    "structural_components",
    "structural_metadata_dm_segment",
    "structural_metadata_source_package_descriptor",
    "structural_metadata_timecode_component",
    "sub_descriptors",
    "supplemental_data_element",
    "supplemental_data_essence_container",
    "supplemental_data_essence_descriptor",
    "system_metadata_pack",
    "temporal_processing_applied",
    "texture_applied",
    "texture_data",
    "texture_file_name",
    "texture_gen1_processing_subdescriptor",
    "texture_gen2_processing_subdescriptor",
    "texture_image_detail",
    "texture_image_sharpness",
    "texture_noise_reduction_mode",
    "texture_noise_reduction_strength",
    "this_generation_uid",
    "timecode_component_drop_frame_flag",
    "timecode_component_rounded_timecode_base",
    "timecode_component_start_timecode",
    "timeline_edit_rate",
    "timeline_origin",
    "timeline_track",
    "toolkit_version",
    "unit_calibration_data",
    "user_defined_acquisition_metadata_set",
    "version",
    "video_rendering_version",
    "wave_audio_essence_average_bytes_per_second",
    "wave_audio_essence_sample_block_alignment",
    "white_balance_applied",
};

// The labels no public register lists: placeholders until they can be checked against real clips.
const char* const kPlaceholders[] = {
    "generic_system_item",
    "arriraw_picture_essence_frame_wrapping",
    "arriraw_picture_element",
    "supplemental_data_element",
    "arriraw_picture_essence_container",
    "arriraw_hde_picture_essence_container",
    "aux_data_essence_container_label",
    "arriraw_picture_essence_coding",
    "arriraw_hde_picture_essence_coding",
    "arri_wide_gamut_3_and_d65_white",
    "arri_wide_gamut_4_and_d65_white",
    "arri_logc3",
    "arri_logc4",
    "colorimetric_data_set_a3revb",
    "colorimetric_data_set_a3revb_fsnd",
    "colorimetric_data_set_a3revc",
    "colorimetric_data_set_a3revc_fsnd",
    "colorimetric_data_set_a2x",
    "colorimetric_data_set_a2x_fsnd",
    "colorimetric_data_set_a3x",
    "colorimetric_data_set_a4",
    "colorimetric_data_set_a4_fsnd",
    "colorimetric_data_set_a4_fsnd_etbcc",
    "image_processing_generation_1",
    "image_processing_generation_2",
    "image_processing_generation_3",
    "cfa_order_green_red_blue_green",
    "cfa_order_green_blue_red_green",
    "cfa_order_blue_green_green_red",
    "cfa_order_red_green_green_blue",
    "cfa_order_none",
    "interleaved_16_bit_little_endian_rgb_blue_changes_fastest",
    "arriraw_picture_essence_descriptor",
    "arri_binary_metadata_wrapping",
    "arri_look_information",
    "arri_look_3d_lut_data",
    "arri_look_video_parameters_v2",
    "arri_look_lut_design_data",
    "amwa_xml_metadata",
    "camera_position_and_orientation",
    "lens_configuration",
    "frame_capture",
    "x_coordinate",
    "y_coordinate",
    "tilt",
    "roll",
    "z_coordinate",
    "pan",
    "coordinate_reference_system",
    "focus_distance_metric",
    "focus_distance_imperial",
    "linear_iris",
    "entrance_pupil_offset",
    "axial_nominal_focal_length",
    "axial_effective_focal_length",
    "lens_raw_encoder_focus",
    "lens_raw_encoder_iris",
    "lens_raw_encoder_focal_length",
    "motor_raw_encoder_focus",
    "motor_raw_encoder_iris",
    "motor_raw_encoder_focal_length",
    "optical_image_stabilization",
    "exposure_time",
    "averaged_frames",
    "exposure_index",
    "nd_filter_index",
    "color_temperature",
    "tint",
    "sensor_sample_rate",
    "nd_filter_density",
    "image_checksum",
    "secondary_image_checksum",
};

// Builds a 16-byte key that the record must accept: a copy of the record's label, except that
// records carrying the partition-kind value-type bit get bytes 13 and 14 overwritten with a valid
// kind and status, since their own label bytes there need not form an accepted pair.
std::vector<uint8_t> KeyOf(const arrimxf_match_key_t& record)
{
    std::vector<uint8_t> key(record.ul, record.ul + 16);
    // The generic partition pack only matches real partition kinds and statuses.
    if ((record.value_type & ARRIMXF_VT_PARTITION_KIND) != 0) {
        key[13] = 0x03; // a body partition: header partitions have their own record
        key[14] = 0x04;
    }
    return key;
}

// Two records count as equivalent when their labels and masks agree byte for byte; a lookup that
// returns an earlier record of exactly the same shape is therefore not counted as shadowing.
bool SameLabelAndMask(const arrimxf_match_key_t& a, const arrimxf_match_key_t& b)
{
    return std::memcmp(a.ul, b.ul, 16) == 0 && std::memcmp(a.mask, b.mask, 16) == 0;
}

// Each record must accept a key built from its own label, and a lookup by that key must return the
// record itself or an equivalent one, which makes the order of the table part of what is tested.
TEST(MxfKeyTable, EveryRecordIsFoundByItsOwnLabel)
{
    // Required before reading the last entry: with a count of 0, arrimxf_known_key_count - 1 would
    // wrap around as a size_t.
    ASSERT_GT(arrimxf_known_key_count, 0u);
    // Pinning the first and last entries catches a reorder that moves either record away from its
    // end of the table.
    EXPECT_EQ(arrimxf_known_key_list[0], &arrimxf_key_header_partition_pack);
    EXPECT_EQ(arrimxf_known_key_list[arrimxf_known_key_count - 1], &arrimxf_key_any_set_using_a_2_byte_local_tag);
    for (size_t i = 0; i < arrimxf_known_key_count; ++i) {
        const arrimxf_match_key_t& record = *arrimxf_known_key_list[i];
        const std::vector<uint8_t> key = KeyOf(record);
        // arrimxf_check_key returns 0 on a match; the key name is streamed so a failure names the
        // record.
        EXPECT_EQ(arrimxf_check_key(key.data(), &record), 0) << record.key_name;
        // No record with a wider mask earlier in the table shadows this one.
        const arrimxf_match_key_t* found = arrimxf_key_from_ul_get(key.data());
        // ASSERT leaves the test at once here, because the next check dereferences found.
        ASSERT_NE(found, nullptr) << record.key_name;
        EXPECT_TRUE(found == &record || SameLabelAndMask(*found, record))
            << record.key_name << " is shadowed by " << found->key_name;
    }
}

// Every record has a display name and a key name; both must be unique across the table, a lookup
// by display name must return that record, and every name the library and clip task use must
// resolve to a record with that key name.
TEST(MxfKeyTable, NamesAreUniqueAndEveryNameInUseResolves)
{
    std::set<std::string> displayNames;
    std::set<std::string> keyNames;
    for (size_t i = 0; i < arrimxf_known_key_count; ++i) {
        const arrimxf_match_key_t& record = *arrimxf_known_key_list[i];
        // std::set::insert returns false in .second when the name is already present, so each
        // duplicate fails once, naming the repeated name.
        EXPECT_TRUE(displayNames.insert(record.name).second) << record.name;
        EXPECT_TRUE(keyNames.insert(record.key_name).second) << record.key_name;
        // Display-name uniqueness, checked above, is what makes this lookup unambiguous.
        EXPECT_EQ(arrimxf_key_from_item_name_get(record.name), &record);
    }
    for (const char* name : kNamesInUse) {
        const arrimxf_match_key_t* record = arrimxf_key_from_item_name_get(name);
        // ASSERT stops the test here, because the next line dereferences record.
        ASSERT_NE(record, nullptr) << name;
        // The lookup also accepts key names, and the record found must carry exactly the name it
        // was looked up by.
        EXPECT_STREQ(record->key_name, name);
    }
    // The same lookup finds a record by its display name, which has a different form from its key
    // name.
    EXPECT_EQ(arrimxf_key_from_item_name_get("Primer Pack"), &arrimxf_key_primer_pack);
    // Unknown names and a null pointer both give null rather than a record.
    EXPECT_EQ(arrimxf_key_from_item_name_get("no such item"), nullptr);
    EXPECT_EQ(arrimxf_key_from_item_name_get(nullptr), nullptr);
}

// The set of records flagged unverified must equal the kPlaceholders list exactly, and the flag
// must agree with the category byte of the label.
TEST(MxfKeyTable, PlaceholdersAreFlaggedAndMatchNoRealKey)
{
    std::set<std::string> placeholders(std::begin(kPlaceholders), std::end(kPlaceholders));
    std::set<std::string> flagged;
    for (size_t i = 0; i < arrimxf_known_key_count; ++i) {
        const arrimxf_match_key_t& record = *arrimxf_known_key_list[i];
        // The unverified bit of value_type marks a placeholder label.
        const bool unverified = (record.value_type & ARRIMXF_VT_UNVERIFIED) != 0;
        // Category byte 0x7f is unused by SMPTE: a placeholder never matches a key of a real file.
        EXPECT_EQ(record.ul[4] == 0x7F, unverified) << record.key_name;
        // Every record, placeholders included, must begin with the same four bytes, so only bytes
        // after the prefix tell labels apart.
        EXPECT_EQ(record.ul[0] == 0x06 && record.ul[1] == 0x0E && record.ul[2] == 0x2B && record.ul[3] == 0x34, true)
            << record.key_name;
        // Only flagged records are collected, by key name, for the comparison with the list below.
        if (unverified)
            flagged.insert(record.key_name);
    }
    // Set equality fails both for a flagged record missing from kPlaceholders and for a listed
    // name whose record is not flagged or absent from the table.
    EXPECT_EQ(flagged, placeholders);
}

// The labels the SMPTE registers list carry their registered values, and a key of a real file with
// one of them finds its record.
TEST(MxfKeyTable, RegisteredLabels)
{
    // Pairs each record with its label written as 32 hex digits, two per byte.
    const std::pair<const arrimxf_match_key_t*, const char*> registered[] = {
        {&arrimxf_key_arriraw_frame_wrapped_packed_essence_container, "060e2b340401010d0d01030102220100"},
        {&arrimxf_key_arriraw_frame_wrapped_hde_encoded_essence_container, "060e2b340401010d0d01030102220200"},
        {&arrimxf_key_arriraw_essence_12_bit_high_density_coding, "060e2b340401010d0401020102010201"},
        {&arrimxf_key_arriraw_essence_13_bit_high_density_coding, "060e2b340401010d0401020102010202"},
        {&arrimxf_key_p3dci_color_primaries, "060e2b340401010d04010101030a0000"},
        {&arrimxf_key_p3d60_color_primaries, "060e2b340401010d0401010103090000"},
        {&arrimxf_key_gamma_2_6_transfer_characteristic, "060e2b340401010d04010101010c0000"},
        {&arrimxf_key_data_stream_id, "060e2b340101010e0103040b00000000"},
    };
    for (const auto& [record, hex] : registered) {
        // Holds the parsed label; every one of its 16 bytes is written by the loop below.
        uint8_t ul[16];
        for (int i = 0; i < 16; ++i)
            ul[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
        // The record's stored label must match the parsed bytes exactly, all 16 compared.
        EXPECT_EQ(std::memcmp(record->ul, ul, 16), 0) << record->key_name;
        // A label with a registered value must not also carry the unverified flag.
        EXPECT_EQ(record->value_type & ARRIMXF_VT_UNVERIFIED, 0u) << record->key_name;
        // A lookup by the exact label must return this record and not an earlier record whose mask
        // also accepts it.
        EXPECT_EQ(arrimxf_key_from_ul_get(ul), record) << record->key_name;
    }
}

// Spot checks of single fields: the last label byte of the three ARRIRAW codings, one local tag
// and two value lengths.
TEST(MxfKeyTable, GivenLabels)
{
    // The three ARRIRAW codings: 12-bit, 12-bit reverse, 13-bit.
    EXPECT_EQ(arrimxf_key_arriraw_essence_12_bit_coding.ul[15], 0x01);
    // The three codings differ only in their last label byte, which must hold 1, 2 and 3 in that
    // order.
    EXPECT_EQ(arrimxf_key_arriraw_essence_12_bit_reverse_coding.ul[15], 0x02);
    EXPECT_EQ(arrimxf_key_arriraw_essence_13_bit_coding.ul[15], 0x03);
    // The two bytes of the instance UID's local tag, compared with memcmp against the record's tag
    // bytes.
    const uint8_t tag[2] = {0x3C, 0x0A};
    EXPECT_EQ(std::memcmp(arrimxf_key_instance_uid.local_tag, tag, 2), 0);
    // The generation UID record states a length of 16, while the identifications record holds -1
    // instead of a byte count.
    EXPECT_EQ(arrimxf_key_this_generation_uid.value_length, 16);
    EXPECT_EQ(arrimxf_key_identifications.value_length, -1);
}

} // namespace
