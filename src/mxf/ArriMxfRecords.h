/*
 * Declares plain C records that carry clip metadata between the library's readers and writers,
 * plus one helper that derives a picture's component depth. The picture essence descriptor reaches
 * its three ARRI subdescriptors through pointers. The clip subdescriptor embeds the color
 * processing record by value, which in turn embeds up to eight 3D LUTs and two TBCC lists.
 * Optional values sit beside a present flag, and variable-length bytes are a length plus a pointer
 * to data outside the record. Fixed-capacity arrays pair with a count, and static assertions pin
 * the byte sizes of the larger records, so a field change that moves a size fails to compile.
 */
#pragma once
// The clip records of the arrimxf_ library that reading, metadata and writing share: the picture
// descriptor with its ARRI subdescriptors, per-frame dynamic metadata, the legacy binary blocks, the
// sound, data and time code descriptors, descriptive metadata sets and identifications.

#include "mxf/ArriMxfLibrary.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Records of the picture descriptor and its ARRI subdescriptors
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_picture_essence_processing_subdescriptor
{
    uint8_t set_ul[16];
    uint8_t image_processing_model[16];
    uint8_t colorimetric_data_set[16];
    // Each *_present byte gates the field after it: the value is meaningful only when the flag is
    // non-zero, so a reader must test the flag before using flip, flop, the CFA layout or the
    // version strings.
    uint8_t flip_present;
    uint8_t flip;
    uint8_t flop_present;
    uint8_t flop;
    uint8_t cfa_layout_present;
    uint8_t cfa_layout[16];
    uint8_t unit_calibration_data_present;
    uint32_t unit_calibration_data_length;
    // The record holds only the address of the calibration bytes, and unit_calibration_data_length
    // counts them; copying the record copies the address, not the bytes.
    const uint8_t* unit_calibration_data;
    uint8_t image_processing_version_present;
    arrimxf_utf16_string_t image_processing_version;
    uint8_t minimum_required_image_processing_version_present;
    arrimxf_utf16_string_t minimum_required_image_processing_version;
} arrimxf_picture_essence_processing_subdescriptor_t;
// Any change to a field or to the size of the string type moves this total away from 616 bytes and
// stops the build.
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_picture_essence_processing_subdescriptor_t) == 616,
                      "picture essence processing subdescriptor record");

typedef struct arrimxf_texture_gen1_values
{
    uint8_t noise_reduction_mode;
    uint8_t noise_reduction_strength_present;
    // Only meaningful when noise_reduction_strength_present is non-zero; sharpness and detail
    // carry no flag and are always filled.
    float noise_reduction_strength;
    float image_sharpness;
    float image_detail;
} arrimxf_texture_gen1_values_t;

typedef struct arrimxf_texture_gen2_values
{
    uint8_t texture_file_name_present;
    arrimxf_utf16_string_t texture_file_name;
    uint32_t texture_data_length;
    // Points to texture_data_length bytes held elsewhere; the gen2 record does not contain the
    // texture data itself.
    const uint8_t* texture_data;
} arrimxf_texture_gen2_values_t;

typedef struct arrimxf_texture_processing_subdescriptor
{
    uint8_t set_ul[16]; /* tells gen1 from gen2 */
    uint8_t texture_applied;
    uint8_t temporal_processing_applied;
    uint8_t burst_noise_reduction_applied;
    // gen1 and gen2 share storage, so only the member selected by set_ul holds real values;
    // reading the other one yields the bytes of the first, reinterpreted.
    union
    {
        arrimxf_texture_gen1_values_t gen1;
        arrimxf_texture_gen2_values_t gen2;
    };
} arrimxf_texture_processing_subdescriptor_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_texture_processing_subdescriptor_t) == 304,
                      "texture processing subdescriptor record");

typedef struct arrimxf_lut3d
{
    uint32_t scaling_factor;
    float normalization_gain;
    float normalization_offset;
    uint16_t mesh_points_per_channel;
    /* In: capacity of the data buffer; out: bytes of LUT data. */
    uint32_t data_length;
    // Unlike the other data pointers this one is writable: the caller supplies the buffer, and
    // data_length changes meaning from its capacity on input to the LUT bytes filled on output.
    uint8_t* data;
    uint8_t data_layout[16];
    arrimxf_color_encoding_t source_color_encoding;
    arrimxf_color_encoding_t target_color_encoding;
    uint32_t identifier_present;
    arrimxf_utf16_string_t identifier;
} arrimxf_lut3d_t;
// Eight of these make up the lut3d array, so the LUTs alone account for 8 × 376 = 3008 bytes of
// every clip subdescriptor.
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_lut3d_t) == 376, "3D LUT record");

// Fixes the capacity of the lut3d array; lut3d_count says how many entries are in use.
#define ARRIMXF_MAX_LUT3D 8
// Sizes both the entries array and index_map of each TBCC list, 16 slots apiece.
#define ARRIMXF_MAX_TBCC 16

typedef struct arrimxf_tbcc_entry
{
    uint32_t length;
    const uint8_t* data;
} arrimxf_tbcc_entry_t;

typedef struct arrimxf_tbcc_list
{
    // Number of used slots in entries, at most ARRIMXF_MAX_TBCC.
    uint32_t entry_count;
    arrimxf_tbcc_entry_t entries[ARRIMXF_MAX_TBCC];
    uint8_t index_map[ARRIMXF_MAX_TBCC];
} arrimxf_tbcc_list_t;

typedef struct arrimxf_color_processing
{
    uint8_t white_balance_applied;
    arrimxf_color_encoding_t scene_color_encoding;
    uint8_t color_look_applied;
    uint8_t look_modified;
    // One value per color channel as in the ASC CDL, with saturation applied after; slope 1,
    // offset 0, power 1 and saturation 1 leave a pixel unchanged.
    float cdl_slope[3];
    float cdl_offset[3];
    float cdl_power[3];
    float cdl_saturation;
    // These look flags are 32-bit words, not bytes, but gate their values in the same way.
    uint32_t look_intensity_present;
    uint32_t look_intensity;
    uint32_t look_file_name_present;
    arrimxf_utf16_string_t look_file_name;
    uint32_t look_note_present;
    arrimxf_utf16_string_t look_note;
    uint32_t video_rendering_version_present;
    arrimxf_utf16_string_t video_rendering_version;
    // Number of used entries in lut3d, at most ARRIMXF_MAX_LUT3D.
    uint32_t lut3d_count;
    arrimxf_lut3d_t lut3d[ARRIMXF_MAX_LUT3D];
    uint32_t tbcc_count; /* the ND filter count */
    // The forward and inverse lists share one layout, but each keeps its own entry_count.
    arrimxf_tbcc_list_t forward_tbcc;
    arrimxf_tbcc_list_t inverse_tbcc;
} arrimxf_color_processing_t;

typedef struct arrimxf_clip_subdescriptor
{
    uint8_t set_ul[16];
    arrimxf_utf16_string_t sensor_name;
    float sensor_pixel_pitch;
    float sensor_width;
    float sensor_height;
    uint16_t acquisition_top_offset;
    uint16_t acquisition_left_offset;
    uint16_t acquisition_width;
    uint16_t acquisition_height;
    uint8_t user_pixel_mask_active;
    // Gates user_pixel_mask_length and user_pixel_mask; user_pixel_mask_active is a separate value
    // from the presence of the mask data.
    uint8_t user_pixel_mask_present;
    uint32_t user_pixel_mask_length;
    const uint8_t* user_pixel_mask;
    // Embedded by value, so this one member makes up most of the asserted 4784 bytes.
    arrimxf_color_processing_t color_processing;
    uint8_t image_checksum_type_present;
    uint8_t image_checksum_type;
    // Padding that keeps the record at the asserted size.
    uint8_t reserved[14];
} arrimxf_clip_subdescriptor_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_clip_subdescriptor_t) == 4784, "clip subdescriptor record");

typedef struct arrimxf_picture_essence_descriptor
{
    uint8_t frame_layout;
    uint32_t stored_height;
    uint32_t stored_width;
    uint32_t stored_f2_offset_present;
    int32_t stored_f2_offset;
    uint32_t sampled_width;
    uint32_t sampled_height;
    uint32_t sampled_x_offset;
    uint32_t sampled_y_offset;
    uint32_t display_height;
    uint32_t display_width;
    uint32_t display_x_offset;
    uint32_t display_y_offset;
    uint32_t display_f2_offset_present;
    int32_t display_f2_offset;
    arrimxf_rational_t aspect_ratio;
    uint8_t transfer_characteristic[16];
    uint8_t picture_essence_coding[16];
    uint8_t color_primaries[16];
    uint32_t video_line_map_first;
    uint32_t video_line_map_second;
    uint8_t image_start_offset_present;
    uint32_t image_start_offset;
    uint8_t image_end_offset_present;
    uint32_t image_end_offset;
    uint32_t component_depth;
    uint8_t horizontal_subsampling;
    uint8_t vertical_subsampling;
    uint8_t coding_equations_present;
    uint8_t coding_equations[16];
    uint8_t image_alignment_offset;
    uint8_t field_dominance;
    uint8_t closed_gop;
    uint16_t maximum_gop_size;
    uint16_t b_picture_count;
    uint32_t bit_rate;
    // The three subdescriptors are held by pointer, so a plain struct copy of the descriptor
    // shares them; arrimxf_essence_subdescriptors_copy makes a deep copy.
    arrimxf_picture_essence_processing_subdescriptor_t* processing;
    arrimxf_texture_processing_subdescriptor_t* texture;
    arrimxf_clip_subdescriptor_t* clip;
    uint32_t codec_word;  /* left 0 by the parsers */
    uint8_t reserved[64]; /* the record's size is fixed for builders (272 bytes) */
} arrimxf_picture_essence_descriptor_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_picture_essence_descriptor_t) == 272, "picture essence descriptor record");
/* Sets the component depth of an ARRIRAW picture (12 or 13) from its essence coding label; other
 * codings leave it as it is. */
int arrimxf_component_depth_from_picture_essence_coding(arrimxf_picture_essence_descriptor_t* descriptor);

/* Per-frame dynamic metadata: every value with its present flag (values first, flags after). */
typedef struct arrimxf_dynamic_metadata
{
    /* camera position and orientation */
    float x_coordinate;
    float y_coordinate;
    float tilt;
    float roll;
    float z_coordinate;
    arrimxf_utf16_string_t coordinate_reference_system;
    float pan;
    /* lens configuration */
    int32_t focus_distance_metric;
    int32_t focus_distance_imperial;
    int32_t linear_iris;
    int32_t entrance_pupil_offset;
    int32_t axial_nominal_focal_length;
    int32_t axial_effective_focal_length;
    uint32_t lens_raw_encoder_focus;
    uint32_t lens_raw_encoder_iris;
    uint32_t lens_raw_encoder_focal_length;
    uint32_t motor_raw_encoder_focus;
    uint32_t motor_raw_encoder_iris;
    uint32_t motor_raw_encoder_focal_length;
    /* frame capture */
    arrimxf_rational_t exposure_time;
    uint32_t averaged_frames;
    uint32_t exposure_index;
    uint16_t nd_filter_index;
    uint16_t color_temperature;
    float tint;
    arrimxf_rational_t sensor_sample_rate;
    float nd_filter_density;
    uint32_t image_checksum;
    uint32_t secondary_image_checksum;
    uint8_t optical_image_stabilization;
    /* present flags, in the order of the values */
    uint8_t x_coordinate_present;
    uint8_t y_coordinate_present;
    uint8_t tilt_present;
    uint8_t roll_present;
    uint8_t z_coordinate_present;
    uint8_t coordinate_reference_system_present;
    uint8_t pan_present;
    uint8_t focus_distance_metric_present;
    uint8_t focus_distance_imperial_present;
    uint8_t linear_iris_present;
    uint8_t entrance_pupil_offset_present;
    uint8_t axial_nominal_focal_length_present;
    uint8_t axial_effective_focal_length_present;
    uint8_t lens_raw_encoder_focus_present;
    uint8_t lens_raw_encoder_iris_present;
    uint8_t lens_raw_encoder_focal_length_present;
    uint8_t motor_raw_encoder_focus_present;
    uint8_t motor_raw_encoder_iris_present;
    uint8_t motor_raw_encoder_focal_length_present;
    uint8_t exposure_time_present;
    uint8_t averaged_frames_present;
    uint8_t exposure_index_present;
    uint8_t nd_filter_index_present;
    uint8_t color_temperature_present;
    uint8_t tint_present;
    uint8_t sensor_sample_rate_present;
    uint8_t nd_filter_density_present;
    uint8_t image_checksum_present;
    uint8_t secondary_image_checksum_present;
    uint8_t optical_image_stabilization_present;
    /* Legacy per-frame values without an RDD 55 counterpart, carried so that a legacy block
     * converts back unchanged: bytes 188 and 189, bytes 232-239 and the block version. */
    uint8_t legacy_values_present;
    uint8_t legacy_byte_188;
    uint8_t legacy_byte_189;
    uint8_t legacy_bytes_232[8];
    uint32_t legacy_version;
    // Padding that keeps the record at the asserted 488 bytes.
    uint8_t reserved[64];
} arrimxf_dynamic_metadata_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_dynamic_metadata_t) == 488, "dynamic metadata record");

/* ---------------------------------------------------------------------------------------------
 * Legacy ARRI binary records
 * ------------------------------------------------------------------------------------------- */

#define ARRIMXF_ARRI_HEADER_SIZE 4096u
#define ARRIMXF_LEGACY_DYNMETA_SIZE 256u

/* ArriFileV3 header block: little-endian in every numeric field. */
typedef struct arrimxf_arri_file_header
{
    uint8_t bytes[ARRIMXF_ARRI_HEADER_SIZE];
} arrimxf_arri_file_header_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_arri_file_header_t) == 4096, "ArriFileV3 header record");

/* Legacy per-frame dynamic block: big-endian. */
typedef struct arrimxf_dynmeta_legacy
{
    uint8_t bytes[ARRIMXF_LEGACY_DYNMETA_SIZE];
} arrimxf_dynmeta_legacy_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_dynmeta_legacy_t) == 256, "legacy dynamic block");

/* ---------------------------------------------------------------------------------------------
 * Essence types, limits and the descriptors of sound, data and time code; descriptive metadata and
 * identifications
 * ------------------------------------------------------------------------------------------- */

/* Picture essence types; sound type 4 is AES3. */
#define ARRIMXF_PICTURE_NONE 0u
#define ARRIMXF_PICTURE_ARRIRAW 1u
#define ARRIMXF_PICTURE_ARRIRAW_HDE 2u
#define ARRIMXF_PICTURE_MPEG 3u
// ProRes takes 5 because 4 is already the AES3 sound type, and the writer uses 6 for a container
// without picture.
#define ARRIMXF_PICTURE_PRORES 5u
#define ARRIMXF_SOUND_AES3 4u

#define ARRIMXF_MAX_SOUND_STREAMS 16
#define ARRIMXF_MAX_DATA_STREAMS 2
#define ARRIMXF_MAX_DATA_SUBDESCRIPTORS 4
// Both lists hold at most ten records; the writer rejects a descriptive metadata list of more than
// ten sets with -12.
#define ARRIMXF_MAX_DM_SETS 10
#define ARRIMXF_MAX_IDENTIFICATIONS 10
#define ARRIMXF_MAX_DELTA_ENTRIES 13

/* Frame n carries base + bit (n mod cycle) of the pattern; cycle 0: no sequence. */
typedef struct arrimxf_audio_sample_sequence
{
    uint32_t base;
    uint32_t cycle;
    // With base 1601, cycle 5 and pattern 0x15 (bits 0, 2 and 4 set), frames 0 to 4 carry 1602,
    // 1601, 1602, 1601 and 1602 samples, 8008 in all, and frame 7 (7 mod 5 = 2) carries 1602.
    uint32_t pattern;
} arrimxf_audio_sample_sequence_t;

/* Timecode record: the picture sample rate first, the drop-frame flag at byte 12. */
typedef struct arrimxf_timecode_descriptor
{
    arrimxf_rational_t edit_rate;
    uint32_t rounded_base;
    uint8_t drop_frame;
    // The drop-frame byte at offset 12 plus these three bytes end at 16, so start_timecode starts
    // on an 8-byte boundary.
    uint8_t reserved[3];
    uint64_t start_timecode; /* frames */
    uint64_t duration;       /* frames, as the timecode component says */
} arrimxf_timecode_descriptor_t;

/* AES3 sound essence descriptor values of one stream. */
typedef struct arrimxf_sound_essence_descriptor
{
    uint8_t set_ul[16];
    arrimxf_rational_t sample_rate;
    uint32_t quantization_bits;
    uint8_t locked;
    int8_t reference_level;
    uint16_t block_align;
    uint32_t average_bytes_per_second;
    uint8_t channel_status_mode;
    // 24 bytes, the size of one AES3 channel status block of 192 bits.
    uint8_t fixed_channel_status_data[24];
    uint8_t sound_present;
    uint8_t reserved[24]; /* the record's size is fixed for builders (88 bytes) */
} arrimxf_sound_essence_descriptor_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_sound_essence_descriptor_t) == 88, "AES3 sound essence descriptor record");

typedef struct arrimxf_data_stream
{
    uint8_t set_ul[16];
    arrimxf_utf16_string_t data_scheme_uri;
    arrimxf_utf16_string_t device_creator_name;
    arrimxf_utf16_string_t device_product_name;
    arrimxf_utf16_string_t device_version;
    arrimxf_utf16_string_t device_instance_identifier;
    uint8_t linked_data_stream_id[16];
    // Gates sample_rate of this stream.
    uint8_t sample_rate_present;
    arrimxf_rational_t sample_rate;
} arrimxf_data_stream_t;

typedef struct arrimxf_data_essence_descriptor
{
    uint8_t set_ul[16];
    uint32_t linked_track_id;
    arrimxf_rational_t sample_rate;
    uint8_t essence_container[16];
    // Number of used entries in streams, at most ARRIMXF_MAX_DATA_SUBDESCRIPTORS.
    uint32_t stream_count;
    arrimxf_data_stream_t streams[ARRIMXF_MAX_DATA_SUBDESCRIPTORS];
} arrimxf_data_essence_descriptor_t;

/* One descriptive metadata set with its JSON payload (inside the clip's metadata buffer). */
typedef struct arrimxf_dm_set
{
    uint8_t generation_uid_present;
    uint8_t generation_uid[16];
    arrimxf_utf16_string_t name;
    arrimxf_utf16_string_t media_type;
    uint32_t payload_length;
    const uint8_t* payload;
    // Gates schema_uri; generation_uid_present gates generation_uid in the same way.
    uint8_t schema_uri_present;
    arrimxf_utf16_string_t schema_uri;
    uint8_t reserved[8]; /* the record's size is fixed for builders (824 bytes) */
} arrimxf_dm_set_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_dm_set_t) == 824, "descriptive metadata set record");

typedef struct arrimxf_dm_list
{
    // Number of used entries in sets; the writer rejects counts above ARRIMXF_MAX_DM_SETS with
    // -12.
    uint32_t count;
    arrimxf_dm_set_t sets[ARRIMXF_MAX_DM_SETS];
} arrimxf_dm_list_t;

typedef struct arrimxf_xml_metadata
{
    // The XML block is referenced, not copied into the record; length counts its bytes.
    const uint8_t* address;
    uint64_t length;
} arrimxf_xml_metadata_t;

typedef struct arrimxf_identification
{
    uint8_t this_generation_uid[16];
    arrimxf_utf16_string_t company_name;
    arrimxf_utf16_string_t application_name;
    // Gates the five 16-bit version parts; toolkit_version_present does the same for
    // toolkit_version.
    uint8_t application_version_present;
    uint16_t application_version[5];
    arrimxf_utf16_string_t application_version_string;
    uint8_t product_uid[16];
    // Eight bytes, the same width as the timestamps that the writer's creation and modification
    // time setters take.
    uint8_t modification_date[8];
    uint8_t toolkit_version_present;
    uint16_t toolkit_version[5];
} arrimxf_identification_t;

typedef struct arrimxf_identification_list
{
    // Number of used entries in records, at most ARRIMXF_MAX_IDENTIFICATIONS.
    uint32_t count;
    arrimxf_identification_t records[ARRIMXF_MAX_IDENTIFICATIONS];
} arrimxf_identification_list_t;

#ifdef __cplusplus
}
#endif
