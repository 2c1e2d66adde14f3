// Every header-metadata item that the library both writes and reads: each is given to the builder
// with a value unlike its default, written into a clip, read back through the reader, and must come
// out as it went in. A reference item is checked through the set it references.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/support/MxfMemoryClip.h"
#include "mxf/support/MxfSubdescriptorFixture.h"
#include "mxf/support/MxfWriterTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using mxfwtest::Bytes;
using mxfwtest::Picture;

// The clips the items are written in, by the picture descriptor that carries them.
enum Kind : uint32_t
{
    // The values are single bits, so one row can name several clips at once, as with kRdd55 |
    // kProRes. The test picks rows with a bitwise and.
    kRdd55 = 1,    // ARRIRAW, RDD 55 metadata: generic picture descriptor, every subdescriptor, sound, data, DM
    kProRes = 2,   // CDCI descriptor with a plain processing and a generation-1 texture subdescriptor
    kMpeg = 4,     // MPEG video descriptor
    kLegacyRaw = 8 // ARRIRAW picture essence descriptor
};

// What one side of the round trip holds: the records given to the builder, or those the reader fills.
struct Records
{
    // The given, read and default sides all use this shape, so one lambda per row extracts a value
    // from each in the same way. The pointers are borrowed. A clip without that descriptor leaves
    // them null.
    arrimxf_rational_t editRate{};
    const arrimxf_picture_essence_descriptor_t* picture = nullptr;
    const arrimxf_sound_essence_descriptor_t* sound = nullptr;
    const arrimxf_data_essence_descriptor_t* data = nullptr;
    const arrimxf_dm_list_t* dm = nullptr;
};

// Copies the object's bytes as they lie in memory. Fixed arrays such as 16-byte labels, and
// rationals, are therefore compared whole, byte for byte.
template <typename T>
Bytes Of(const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    return Bytes(bytes, bytes + sizeof value);
}

// Takes only the used bytes of the UTF-16 text, capped at the array's size. Stale bytes past
// length take no part in the comparison, and a length above the array reads no further than the
// array.
Bytes Text(const arrimxf_utf16_string_t& text)
{
    return Bytes(text.text, text.text + std::min<uint32_t>(text.length, sizeof text.text));
}

Bytes Blob(const uint8_t* data, uint32_t length)
{
    // A null pointer yields no bytes whatever the length, so a blob the reader left absent
    // compares as empty.
    return data != nullptr ? Bytes(data, data + length) : Bytes();
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    // Lets a row fold a presence flag together with its value, or several fields together, so a
    // change in any part shows up in the comparison.
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

const arrimxf_picture_essence_descriptor_t& P(const Records& r)
{
    // These accessors dereference without checks. They are reached only for rows whose kind says
    // the set exists. The default records point at zeroed sets, so the accessors also have
    // something to read there. Only the first LUT, data stream and DM set are inspected.
    return *r.picture;
}
const arrimxf_picture_essence_processing_subdescriptor_t& Proc(const Records& r)
{
    return *r.picture->processing;
}
const arrimxf_texture_processing_subdescriptor_t& Tex(const Records& r)
{
    return *r.picture->texture;
}
const arrimxf_clip_subdescriptor_t& Clip(const Records& r)
{
    return *r.picture->clip;
}
const arrimxf_color_processing_t& Colour(const Records& r)
{
    return r.picture->clip->color_processing;
}
const arrimxf_lut3d_t& Lut(const Records& r)
{
    return r.picture->clip->color_processing.lut3d[0];
}
const arrimxf_data_stream_t& Stream(const Records& r)
{
    return r.data->streams[0];
}
const arrimxf_dm_set_t& Dm(const Records& r)
{
    return r.dm->sets[0];
}

Bytes Encoding(const arrimxf_color_encoding_t& encoding)
{
    // Both labels of a colour encoding, 16 bytes each, are joined, so losing either one shows.
    return Join({Blob(encoding.primaries, 16), Blob(encoding.transfer_characteristic, 16)});
}

// The table each filter's reference resolves to, filter by filter.
Bytes Tables(const arrimxf_tbcc_list_t& list, uint32_t filters)
{
    // Each filter is resolved through index_map, so both the filter-to-entry mapping and the table
    // bytes must survive the round trip. A filter that read back pointing at another entry changes
    // the sequence wherever the two entries differ.
    Bytes all;
    for (uint32_t filter = 0; filter < filters; ++filter) {
        const arrimxf_tbcc_entry_t& entry = list.entries[list.index_map[filter]];
        const Bytes table = Blob(entry.data, entry.length);
        all.insert(all.end(), table.begin(), table.end());
    }
    return all;
}

struct Row
{
    // One catalogue entry: the clip kinds it applies to, the item's key, and how to pull the
    // item's value out of a Records. The same function is applied to the given, read and default
    // records.
    uint32_t kind;
    const arrimxf_match_key_t* item;
    std::function<Bytes(const Records&)> value;
};

const std::vector<Row>& CatalogueRows()
{
    // Built once, on first use. A key may appear more than once when the same item lives in
    // several sets, as file_descriptor_sample_rate does for the clip's edit rate and for the data
    // descriptor. Rows for the sound, data and DM records are marked for RDD 55 only, because only
    // that clip configures them.
    static const std::vector<Row> rows = {
        // File and picture essence descriptor items.
        {kRdd55, &arrimxf_key_file_descriptor_sample_rate, [](const Records& r) { return Of(r.editRate); }},
        {kRdd55, &arrimxf_key_picture_essence_stored_width, [](const Records& r) { return Of(P(r).stored_width); }},
        {kRdd55, &arrimxf_key_picture_essence_stored_height, [](const Records& r) { return Of(P(r).stored_height); }},
        {kRdd55, &arrimxf_key_picture_essence_stored_f2_offset,
         [](const Records& r) {
             // Optional items are compared together with their presence flag. An item that reads
             // back with the flag cleared fails even if the value field happens to match.
             return Join({Of(P(r).stored_f2_offset_present), Of(P(r).stored_f2_offset)});
         }},
        {kRdd55, &arrimxf_key_picture_essence_sampled_width, [](const Records& r) { return Of(P(r).sampled_width); }},
        {kRdd55, &arrimxf_key_picture_essence_sampled_height, [](const Records& r) { return Of(P(r).sampled_height); }},
        {kRdd55, &arrimxf_key_picture_essence_display_height, [](const Records& r) { return Of(P(r).display_height); }},
        {kRdd55, &arrimxf_key_picture_essence_display_width, [](const Records& r) { return Of(P(r).display_width); }},
        {kRdd55, &arrimxf_key_picture_essence_display_x_offset,
         [](const Records& r) { return Of(P(r).display_x_offset); }},
        {kRdd55, &arrimxf_key_picture_essence_display_y_offset,
         [](const Records& r) { return Of(P(r).display_y_offset); }},
        {kRdd55, &arrimxf_key_picture_essence_display_f2_offset,
         [](const Records& r) {
             return Join({Of(P(r).display_f2_offset_present), Of(P(r).display_f2_offset)});
         }},
        {kRdd55, &arrimxf_key_picture_essence_aspect_ratio, [](const Records& r) { return Of(P(r).aspect_ratio); }},
        {kRdd55, &arrimxf_key_picture_essence_image_start_offset,
         [](const Records& r) {
             return Join({Of(P(r).image_start_offset_present), Of(P(r).image_start_offset)});
         }},
        {kRdd55, &arrimxf_key_picture_essence_image_end_offset,
         [](const Records& r) {
             return Join({Of(P(r).image_end_offset_present), Of(P(r).image_end_offset)});
         }},
        {kRdd55, &arrimxf_key_picture_essence_coding, [](const Records& r) { return Of(P(r).picture_essence_coding); }},
        {kRdd55, &arrimxf_key_picture_essence_frame_layout, [](const Records& r) { return Of(P(r).frame_layout); }},
        {kRdd55, &arrimxf_key_picture_essence_video_line_map,
         [](const Records& r) {
             // The line map is checked as the pair of its two entries, 21 and 584 in the input.
             return Join({Of(P(r).video_line_map_first), Of(P(r).video_line_map_second)});
         }},
        {kRdd55, &arrimxf_key_picture_essence_transfer_characteristic,
         [](const Records& r) { return Of(P(r).transfer_characteristic); }},
        {kRdd55, &arrimxf_key_picture_essence_color_primaries,
         [](const Records& r) { return Of(P(r).color_primaries); }},
        {kRdd55, &arrimxf_key_sub_descriptors,
         [](const Records& r) {
             // sub_descriptors is a reference list, so it is judged by what the reader finds at
             // its targets: the set labels of the processing and texture subdescriptors and the
             // clip subdescriptor's sensor name.
             return Join({Of(Proc(r).set_ul), Of(Tex(r).set_ul), Text(Clip(r).sensor_name)});
         }},
        {kProRes, &arrimxf_key_cdci_component_depth, [](const Records& r) { return Of(P(r).component_depth); }},
        {kProRes, &arrimxf_key_picture_essence_coding_equations,
         [](const Records& r) {
             return Join({Of(P(r).coding_equations_present), Of(P(r).coding_equations)});
         }},
        {kProRes, &arrimxf_key_cdci_horizontal_subsampling,
         [](const Records& r) { return Of(P(r).horizontal_subsampling); }},
        {kProRes, &arrimxf_key_cdci_vertical_subsampling,
         [](const Records& r) { return Of(P(r).vertical_subsampling); }},
        {kMpeg, &arrimxf_key_picture_essence_image_alignment_offset,
         [](const Records& r) { return Of(P(r).image_alignment_offset); }},
        {kMpeg, &arrimxf_key_picture_essence_field_dominance,
         [](const Records& r) { return Of(P(r).field_dominance); }},
        {kMpeg, &arrimxf_key_mpeg_video_closed_gop_flag, [](const Records& r) { return Of(P(r).closed_gop); }},
        {kMpeg, &arrimxf_key_mpeg_video_maximum_gop_size, [](const Records& r) { return Of(P(r).maximum_gop_size); }},
        {kMpeg, &arrimxf_key_mpeg_video_b_picture_count, [](const Records& r) { return Of(P(r).b_picture_count); }},
        {kMpeg, &arrimxf_key_mpeg_video_bit_rate, [](const Records& r) { return Of(P(r).bit_rate); }},
        {kLegacyRaw, &arrimxf_key_rgba_picture_essence_scanning_direction,
         [](const Records& r) {
             // In the legacy ARRIRAW clip, the scanning direction is judged by the processing
             // record's flip and flop values, without their presence flags.
             return Bytes{Proc(r).flip, Proc(r).flop};
         }},
        {kLegacyRaw, &arrimxf_key_arriraw_bayer_pattern_descriptor,
         [](const Records& r) { return Of(Proc(r).cfa_layout); }},
        // Sound and data descriptors.
        {kRdd55, &arrimxf_key_generic_sound_essence_quantization_bits,
         [](const Records& r) { return Of(r.sound->quantization_bits); }},
        {kRdd55, &arrimxf_key_file_descriptor_linked_track_id,
         [](const Records& r) { return Of(r.data->linked_track_id); }},
        {kRdd55, &arrimxf_key_file_descriptor_sample_rate, [](const Records& r) { return Of(r.data->sample_rate); }},
        {kRdd55, &arrimxf_key_file_descriptor_essence_container,
         [](const Records& r) { return Of(r.data->essence_container); }},
        {kRdd55, &arrimxf_key_linked_data_stream_id,
         [](const Records& r) { return Of(Stream(r).linked_data_stream_id); }},
        {kRdd55, &arrimxf_key_data_stream_scheme_uri, [](const Records& r) { return Text(Stream(r).data_scheme_uri); }},
        {kRdd55, &arrimxf_key_data_stream_sample_rate,
         [](const Records& r) {
             return Join({Of(Stream(r).sample_rate_present), Of(Stream(r).sample_rate)});
         }},
        {kRdd55, &arrimxf_key_device_creator_name,
         [](const Records& r) { return Text(Stream(r).device_creator_name); }},
        {kRdd55, &arrimxf_key_device_product_name,
         [](const Records& r) { return Text(Stream(r).device_product_name); }},
        {kRdd55, &arrimxf_key_device_version, [](const Records& r) { return Text(Stream(r).device_version); }},
        {kRdd55, &arrimxf_key_device_instance_identifier,
         [](const Records& r) { return Text(Stream(r).device_instance_identifier); }},
        // Processing subdescriptors: the ARRIRAW form, and the plain form of the ProRes clip.
        {kRdd55 | kProRes, &arrimxf_key_image_processing_model,
         [](const Records& r) { return Of(Proc(r).image_processing_model); }},
        {kRdd55 | kProRes, &arrimxf_key_colorimetric_data_set_identifier,
         [](const Records& r) { return Of(Proc(r).colorimetric_data_set); }},
        {kRdd55 | kProRes, &arrimxf_key_flip,
         [](const Records& r) {
             // The presence flag comes first, then the value, so losing either one changes the
             // bytes.
             return Bytes{Proc(r).flip_present, Proc(r).flip};
         }},
        {kRdd55 | kProRes, &arrimxf_key_flop,
         [](const Records& r) {
             return Bytes{Proc(r).flop_present, Proc(r).flop};
         }},
        {kRdd55, &arrimxf_key_image_processing_version,
         [](const Records& r) { return Text(Proc(r).image_processing_version); }},
        {kRdd55, &arrimxf_key_minimum_required_image_processing_version,
         [](const Records& r) { return Text(Proc(r).minimum_required_image_processing_version); }},
        {kRdd55, &arrimxf_key_cfa_layout, [](const Records& r) { return Of(Proc(r).cfa_layout); }},
        {kRdd55, &arrimxf_key_unit_calibration_data,
         [](const Records& r) { return Blob(Proc(r).unit_calibration_data, Proc(r).unit_calibration_data_length); }},
        // Texture subdescriptors: generation 2 in the RDD 55 clip, generation 1 in the ProRes clip.
        {kRdd55 | kProRes, &arrimxf_key_texture_applied, [](const Records& r) { return Of(Tex(r).texture_applied); }},
        {kRdd55 | kProRes, &arrimxf_key_temporal_processing_applied,
         [](const Records& r) { return Of(Tex(r).temporal_processing_applied); }},
        {kRdd55 | kProRes, &arrimxf_key_burst_noise_reduction_applied,
         [](const Records& r) { return Of(Tex(r).burst_noise_reduction_applied); }},
        {kProRes, &arrimxf_key_texture_noise_reduction_mode,
         [](const Records& r) { return Of(Tex(r).gen1.noise_reduction_mode); }},
        {kProRes, &arrimxf_key_texture_noise_reduction_strength,
         [](const Records& r) { return Of(Tex(r).gen1.noise_reduction_strength); }},
        {kProRes, &arrimxf_key_texture_image_sharpness,
         [](const Records& r) { return Of(Tex(r).gen1.image_sharpness); }},
        {kProRes, &arrimxf_key_texture_image_detail, [](const Records& r) { return Of(Tex(r).gen1.image_detail); }},
        {kRdd55, &arrimxf_key_texture_file_name, [](const Records& r) { return Text(Tex(r).gen2.texture_file_name); }},
        {kRdd55, &arrimxf_key_texture_data,
         [](const Records& r) { return Blob(Tex(r).gen2.texture_data, Tex(r).gen2.texture_data_length); }},
        // Clip subdescriptor, sensor characteristics, sensor dimensions, rectangle.
        {kRdd55, &arrimxf_key_image_sensor_characteristics, [](const Records& r) { return Text(Clip(r).sensor_name); }},
        {kRdd55, &arrimxf_key_clip_color_processing, [](const Records& r) { return Of(Colour(r).cdl_saturation); }},
        {kRdd55, &arrimxf_key_image_checksum_type, [](const Records& r) { return Of(Clip(r).image_checksum_type); }},
        {kRdd55, &arrimxf_key_sensor_name, [](const Records& r) { return Text(Clip(r).sensor_name); }},
        {kRdd55, &arrimxf_key_sensor_pixel_pitch, [](const Records& r) { return Of(Clip(r).sensor_pixel_pitch); }},
        {kRdd55, &arrimxf_key_overall_sensor_dimensions,
         [](const Records& r) {
             return Join({Of(Clip(r).sensor_width), Of(Clip(r).sensor_height)});
         }},
        {kRdd55, &arrimxf_key_sensor_acquisition_rectangle,
         [](const Records& r) {
             return Join({Of(Clip(r).acquisition_width), Of(Clip(r).acquisition_height)});
         }},
        {kRdd55, &arrimxf_key_sensor_user_pixel_mask_active,
         [](const Records& r) { return Of(Clip(r).user_pixel_mask_active); }},
        {kRdd55, &arrimxf_key_sensor_user_pixel_mask_data,
         [](const Records& r) { return Blob(Clip(r).user_pixel_mask, Clip(r).user_pixel_mask_length); }},
        {kRdd55, &arrimxf_key_sensor_width, [](const Records& r) { return Of(Clip(r).sensor_width); }},
        {kRdd55, &arrimxf_key_sensor_height, [](const Records& r) { return Of(Clip(r).sensor_height); }},
        {kRdd55, &arrimxf_key_rectangle_top_offset,
         [](const Records& r) { return Of(Clip(r).acquisition_top_offset); }},
        {kRdd55, &arrimxf_key_rectangle_left_offset,
         [](const Records& r) { return Of(Clip(r).acquisition_left_offset); }},
        {kRdd55, &arrimxf_key_rectangle_width, [](const Records& r) { return Of(Clip(r).acquisition_width); }},
        {kRdd55, &arrimxf_key_rectangle_height, [](const Records& r) { return Of(Clip(r).acquisition_height); }},
        // Colour processing, colour encoding, 3D LUT, colour correction table.
        {kRdd55, &arrimxf_key_white_balance_applied,
         [](const Records& r) { return Of(Colour(r).white_balance_applied); }},
        {kRdd55, &arrimxf_key_scene_color_encoding,
         [](const Records& r) { return Encoding(Colour(r).scene_color_encoding); }},
        {kRdd55, &arrimxf_key_color_look_applied, [](const Records& r) { return Of(Colour(r).color_look_applied); }},
        {kRdd55, &arrimxf_key_look_modified, [](const Records& r) { return Of(Colour(r).look_modified); }},
        {kRdd55, &arrimxf_key_cdl_slope, [](const Records& r) { return Of(Colour(r).cdl_slope); }},
        {kRdd55, &arrimxf_key_cdl_offset, [](const Records& r) { return Of(Colour(r).cdl_offset); }},
        {kRdd55, &arrimxf_key_cdl_power, [](const Records& r) { return Of(Colour(r).cdl_power); }},
        {kRdd55, &arrimxf_key_cdl_saturation, [](const Records& r) { return Of(Colour(r).cdl_saturation); }},
        {kRdd55, &arrimxf_key_look_intensity, [](const Records& r) { return Of(Colour(r).look_intensity); }},
        {kRdd55, &arrimxf_key_look_file_name, [](const Records& r) { return Text(Colour(r).look_file_name); }},
        {kRdd55, &arrimxf_key_look_note, [](const Records& r) { return Text(Colour(r).look_note); }},
        {kRdd55, &arrimxf_key_video_rendering_version,
         [](const Records& r) { return Text(Colour(r).video_rendering_version); }},
        {kRdd55, &arrimxf_key_3d_luts,
         [](const Records& r) {
             // The LUT list is judged by its count followed by each LUT's identifier in order. A
             // dropped, extra or reordered LUT changes the bytes.
             Bytes all = Of(Colour(r).lut3d_count);
             for (uint32_t i = 0; i < Colour(r).lut3d_count; ++i) {
                 const Bytes id = Text(Colour(r).lut3d[i].identifier);
                 all.insert(all.end(), id.begin(), id.end());
             }
             return all;
         }},
        {kRdd55, &arrimxf_key_forward_color_correction,
         [](const Records& r) { return Tables(Colour(r).forward_tbcc, Colour(r).tbcc_count); }},
        {kRdd55, &arrimxf_key_inverse_color_correction,
         [](const Records& r) { return Tables(Colour(r).inverse_tbcc, Colour(r).tbcc_count); }},
        {kRdd55, &arrimxf_key_color_encoding_primaries_and_white_point,
         [](const Records& r) { return Of(Colour(r).scene_color_encoding.primaries); }},
        {kRdd55, &arrimxf_key_color_encoding_transfer_function,
         [](const Records& r) { return Of(Colour(r).scene_color_encoding.transfer_characteristic); }},
        {kRdd55, &arrimxf_key_3d_lut_scaling_factor, [](const Records& r) { return Of(Lut(r).scaling_factor); }},
        {kRdd55, &arrimxf_key_3d_lut_normalization_gain,
         [](const Records& r) { return Of(Lut(r).normalization_gain); }},
        {kRdd55, &arrimxf_key_3d_lut_normalization_offset,
         [](const Records& r) { return Of(Lut(r).normalization_offset); }},
        {kRdd55, &arrimxf_key_3d_lut_mesh_points_per_channel,
         [](const Records& r) { return Of(Lut(r).mesh_points_per_channel); }},
        {kRdd55, &arrimxf_key_3d_lut_data, [](const Records& r) { return Blob(Lut(r).data, Lut(r).data_length); }},
        {kRdd55, &arrimxf_key_3d_lut_data_layout, [](const Records& r) { return Of(Lut(r).data_layout); }},
        {kRdd55, &arrimxf_key_3d_lut_source_color_encoding,
         [](const Records& r) { return Encoding(Lut(r).source_color_encoding); }},
        {kRdd55, &arrimxf_key_3d_lut_target_color_encoding,
         [](const Records& r) { return Encoding(Lut(r).target_color_encoding); }},
        {kRdd55, &arrimxf_key_3d_lut_identifier, [](const Records& r) { return Text(Lut(r).identifier); }},
        {kRdd55, &arrimxf_key_color_correction_table_data,
         [](const Records& r) {
             // Only the first forward entry's raw table data is checked here.
             const arrimxf_tbcc_entry_t& entry = Colour(r).forward_tbcc.entries[0];
             return Blob(entry.data, entry.length);
         }},
        // Descriptive metadata framework and set.
        {kRdd55, &arrimxf_key_descriptive_metadata, [](const Records& r) { return Of(r.dm->count); }},
        {kRdd55, &arrimxf_key_descriptive_metadata_name, [](const Records& r) { return Text(Dm(r).name); }},
        {kRdd55, &arrimxf_key_descriptive_metadata_media_type, [](const Records& r) { return Text(Dm(r).media_type); }},
        {kRdd55, &arrimxf_key_descriptive_metadata_payload,
         [](const Records& r) { return Blob(Dm(r).payload, Dm(r).payload_length); }},
        {kRdd55, &arrimxf_key_descriptive_metadata_schema_uri,
         [](const Records& r) { return Join({Of(Dm(r).schema_uri_present), Text(Dm(r).schema_uri)}); }},
    };
    return rows;
}

// The builder's input for one kind of clip, kept alive while the clip is written.
struct Input
{
    // Every value is chosen to differ from a zeroed record, so that the default check in the test
    // can pass. The fixture source is built with true only for the RDD 55 clip. The coding label
    // and depth depend on the kind: 13 for both ARRIRAW clips, 12 for ProRes and 8 for MPEG. Only
    // MPEG gets the GOP and bit-rate fields.
    explicit Input(Kind kind) : source(kind == kRdd55)
    {
        picture.stored_width = 64;
        picture.stored_height = 32;
        picture.stored_f2_offset_present = 1;
        picture.stored_f2_offset = -3;
        picture.sampled_width = 60;
        picture.sampled_height = 30;
        picture.display_width = 56;
        picture.display_height = 28;
        picture.display_x_offset = 2;
        picture.display_y_offset = 1;
        picture.display_f2_offset_present = 1;
        picture.display_f2_offset = 5;
        picture.aspect_ratio = {16, 9};
        picture.image_start_offset_present = 1;
        picture.image_start_offset = 7;
        picture.image_end_offset_present = 1;
        picture.image_end_offset = 9;
        picture.frame_layout = 1;
        picture.video_line_map_first = 21;
        picture.video_line_map_second = 584;
        std::memcpy(picture.transfer_characteristic, arrimxf_key_gamma_2_6_transfer_characteristic.ul, 16);
        std::memcpy(picture.color_primaries, arrimxf_key_p3dci_color_primaries.ul, 16);
        picture.horizontal_subsampling = 2;
        picture.vertical_subsampling = 2;
        picture.coding_equations_present = 1;
        // Only bytes 0 and 15 of the coding equations label are set. That is enough to make it
        // differ from the zeroed default.
        picture.coding_equations[0] = 0x06;
        picture.coding_equations[15] = 0x11;
        if (kind == kRdd55 || kind == kLegacyRaw) {
            std::memcpy(picture.picture_essence_coding, arrimxf_key_arriraw_essence_13_bit_coding.ul, 16);
            picture.component_depth = 13;
        } else if (kind == kProRes) {
            std::memcpy(picture.picture_essence_coding, mxfwtest::ProResCoding(), 16);
            picture.component_depth = 12;
        } else {
            std::memcpy(picture.picture_essence_coding, mxfwtest::Mpeg2Coding(), 16);
            picture.component_depth = 8;
            picture.image_alignment_offset = 3;
            picture.field_dominance = 2;
            picture.closed_gop = 1;
            picture.maximum_gop_size = 15;
            picture.b_picture_count = 2;
            picture.bit_rate = 400000;
        }

        // These fixture fields are set for every kind, so the rows that check them see values away
        // from the reader's defaults.
        source.processing.flop = 1;
        source.processing.minimum_required_image_processing_version_present = 1;
        mxfsubtest::Text(source.processing.minimum_required_image_processing_version, "7.0");
        source.texture.temporal_processing_applied = 1;
        source.clip.color_processing.look_modified = 1;
        // The RDD 55 clip gets its subdescriptors through the fixture's attach. ProRes gets
        // processing and texture, the legacy clip gets only processing, and MPEG gets none. This
        // matches the rows each kind selects.
        if (kind == kRdd55) {
            source.attach(picture);
        } else if (kind == kProRes) {
            // The plain processing form: no CFA layout, calibration or versions.
            std::memcpy(source.processing.set_ul, arrimxf_key_picture_essence_processing_subdescriptor.ul, 16);
            source.processing.cfa_layout_present = 0;
            source.processing.unit_calibration_data_present = 0;
            source.processing.image_processing_version_present = 0;
            source.processing.minimum_required_image_processing_version_present = 0;
            // The picture now points into source, so this Input has to stay where it is until the
            // clip is written.
            picture.processing = &source.processing;
            picture.texture = &source.texture;
        } else if (kind == kLegacyRaw) {
            picture.processing = &source.processing;
        }

        // The test copies quantization_bits into the layout's soundBits, so the layout and the
        // descriptor agree on 20 bits.
        sound.sample_rate = {48000, 1};
        sound.quantization_bits = 20;
        sound.locked = 1;

        data.linked_track_id = 5;   // timecode, picture and two sound tracks before it
        data.sample_rate = {25, 1}; // the clip's edit rate
        std::memcpy(data.essence_container, arrimxf_key_supplemental_data_essence_container.ul, 16);
        data.stream_count = 1;
        arrimxf_data_stream_t& stream = data.streams[0];
        std::memcpy(stream.set_ul, arrimxf_key_data_stream_device_subdescriptor.ul, 16);
        // Only bytes 0 and 15 of the linked stream identifier are set, which makes it differ from
        // a zeroed one.
        stream.linked_data_stream_id[0] = 0x5d;
        stream.linked_data_stream_id[15] = 0x01;
        mxfsubtest::Text(stream.data_scheme_uri, "urn:catalogue:rdd55");
        stream.sample_rate_present = 1;
        stream.sample_rate = {24000, 1001};
        mxfsubtest::Text(stream.device_creator_name, "Creator");
        mxfsubtest::Text(stream.device_product_name, "Product");
        mxfsubtest::Text(stream.device_version, "3.1");
        mxfsubtest::Text(stream.device_instance_identifier, "serial 42");

        dm.count = 1;
        mxfsubtest::Text(dm.sets[0].name, "Camera Device");
        mxfsubtest::Text(dm.sets[0].media_type, "application/json");
        // The payload pointer refers into the payload string member. Its length is taken from the
        // same string, so the two always agree.
        dm.sets[0].payload = reinterpret_cast<const uint8_t*>(payload.data());
        dm.sets[0].payload_length = static_cast<uint32_t>(payload.size());
        dm.sets[0].schema_uri_present = 1;
        mxfsubtest::Text(dm.sets[0].schema_uri, "https://example.org/schema/json/camera/device/v1-0-0");
    }
    // Copying is deleted because picture and dm hold pointers into this object's own source and
    // payload members. A copy would keep pointing at the original.
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The edit rate 25/1 is what get_framerate should report. It also equals the data descriptor's
    // sample rate set above.
    Records records() const { return {{25, 1}, &picture, &sound, &data, &dm}; }

    mxfsubtest::SubdescriptorSource source;
    arrimxf_picture_essence_descriptor_t picture{};
    arrimxf_sound_essence_descriptor_t sound{};
    arrimxf_data_essence_descriptor_t data{};
    std::string payload = R"({"cameraType":"catalogue"})";
    arrimxf_dm_list_t dm{};
};

// Builder steps that give the clip the input's records.
int Configure(arrimxf_builder_t* builder, Kind kind, Input& input)
{
    // The picture descriptor is set for every kind. Sound streams 0 and 1, data stream 0 and the
    // DM list are set for RDD 55 only. Each step runs only while status is 0, so the first failure
    // is returned and the configuration-done trigger, which comes last, is skipped.
    int status = arrimxfb_picture_essence_descriptor_set(builder, &input.picture);
    for (uint32_t stream = 0; status == 0 && kind == kRdd55 && stream < 2; ++stream)
        status = arrimxfb_aes3_sound_essence_descriptor_set(builder, stream, &input.sound);
    if (status == 0 && kind == kRdd55)
        status = arrimxfb_data_essence_descriptor_set(builder, 0, &input.data);
    if (status == 0 && kind == kRdd55)
        status = arrimxfb_descriptive_metadata_set(builder, &input.dm);
    return status != 0 ? status : arrimxfb_essence_configuration_done_trigger(builder);
}

TEST(MxfCatalogue, EveryItemWrittenAndReadComesBackAsGiven)
{
    // For each kind, a clip is written, read back from memory, and each selected row's value is
    // compared across the given, read and default records.
    const mxfwtest::WriterLibrary library;
    struct Clip
    {
        Kind kind;
        Picture picture;
        uint32_t sound;
        uint32_t variant;
    };
    // Sound counts match Configure: two AES3 streams for RDD 55 and none elsewhere.
    const Clip clips[] = {
        {kRdd55, Picture::ArriRaw, 2, 3},
        {kProRes, Picture::ProRes, 0, 3},
        {kMpeg, Picture::Mpeg2, 0, 2},
        {kLegacyRaw, Picture::ArriRaw, 0, 2},
    };
    // These zeroed records stand for what a reader holds when an item is lost. The default
    // picture's subdescriptor pointers are aimed at zeroed sets so the accessors can dereference
    // them. The const_cast is needed only because those fields are non-const pointers; the row
    // lambdas only read through them.
    const arrimxf_picture_essence_descriptor_t noPicture{};
    const arrimxf_picture_essence_processing_subdescriptor_t noProcessing{};
    const arrimxf_texture_processing_subdescriptor_t noTexture{};
    const arrimxf_clip_subdescriptor_t noClip{};
    const arrimxf_sound_essence_descriptor_t noSound{};
    const arrimxf_data_essence_descriptor_t noData{};
    const arrimxf_dm_list_t noDm{};
    arrimxf_picture_essence_descriptor_t defaults = noPicture;
    defaults.processing = const_cast<arrimxf_picture_essence_processing_subdescriptor_t*>(&noProcessing);
    defaults.texture = const_cast<arrimxf_texture_processing_subdescriptor_t*>(&noTexture);
    defaults.clip = const_cast<arrimxf_clip_subdescriptor_t*>(&noClip);
    // The default edit rate is 0/0.
    const Records none{{0, 0}, &defaults, &noSound, &noData, &noDm};

    for (const Clip& c : clips) {
        SCOPED_TRACE(c.kind);
        // The Input lives in the loop body, so it outlives WriteClip, which calls the configure
        // lambda that captures it by reference.
        Input input(c.kind);
        mxfwtest::ClipLayout spec = mxfwtest::SpecFor(c.picture, ARRIMXF_LAYOUT_SEGMENTED, c.sound, c.variant);
        spec.soundBits = input.sound.quantization_bits;
        spec.configure = [&](arrimxf_builder_t* builder) { return Configure(builder, c.kind, input); };
        mxfwtest::Sink sink;
        const mxfwtest::WrittenClip clip = mxfwtest::WriteClip(spec, 3, sink);
        ASSERT_EQ(clip.status, 0);

        // The written bytes are opened in memory. If opening fails, the reader's status is printed
        // with the assertion.
        mxftest::MemoryClip reader(clip.file);
        ASSERT_NE(
            reader.open(ARRIMXF_MODE_RECOVERY_ALLOWED | ARRIMXF_MODE_CHECK_UMID | ARRIMXF_MODE_KEEP_WITHOUT_METADATA),
            nullptr)
            << reader.status();
        Records read;
        uint32_t frameLayout = 0;
        uint32_t dropFrame = 0;
        // The frame layout and drop-frame outputs are not compared. Only the edit rate enters the
        // read records.
        ASSERT_EQ(arrimxf_get_framerate(reader.file(), &read.editRate, &frameLayout, &dropFrame), 0);
        arrimxf_picture_essence_descriptor_t* picture = nullptr;
        ASSERT_EQ(arrimxf_picture_essence_descriptor_get(reader.file(), &picture), 0);
        read.picture = picture;
        arrimxf_sound_essence_descriptor_t* sound = nullptr;
        // Only the RDD 55 clip carries sound, data and DM. For the other kinds those read pointers
        // stay null, and none of their rows reads them.
        if (c.kind == kRdd55) {
            ASSERT_EQ(arrimxf_aes3_sound_essence_descriptor_get(reader.file(), 0, &sound), 0);
            read.sound = sound;
            arrimxf_data_essence_descriptor_t* data = nullptr;
            ASSERT_EQ(arrimxf_data_essence_descriptor_get(reader.file(), 0, &data), 0);
            read.data = data;
            ASSERT_EQ(arrimxf_descriptive_metadata_get(reader.file(), &read.dm), 0);
        }
        const Records given = input.records();
        for (const Row& row : CatalogueRows()) {
            // Rows not selected for this clip's kind are skipped.
            if ((row.kind & c.kind) == 0)
                continue;
            SCOPED_TRACE(row.item->key_name);
            const Bytes in = row.value(given);
            // A value that equals the reader's default would not show a lost item.
            ASSERT_NE(in, row.value(none)) << "the input leaves " << row.item->key_name << " at its default";
            // The read value must equal the given one byte for byte. EXPECT is used here so every
            // differing row is reported in one run.
            EXPECT_EQ(row.value(read), in);
        }
    }
}

} // namespace
