#pragma once
// The metadata half of the arrimxf_ library: header metadata and descriptor parsing, ARRI clip
// metadata, the conversions between RDD 55 and legacy records, and camera JSON.

#include "mxf/ArriMxfRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Header metadata: partition pack, preface, descriptors and subdescriptors
 * ------------------------------------------------------------------------------------------- */

int arrimxf_parse_header(arrimxf_file_t* file);
int arrimxf_parse_preface(arrimxf_file_t* file, uint8_t* content_storage_uid16);
int arrimxf_parse_metadata_partition_pack(arrimxf_file_t* file, arrimxf_range_t pack);
int arrimxf_parse_picture_essence_descriptor(arrimxf_file_t* file);
int arrimxf_parse_sound_essence_descriptor(arrimxf_file_t* file);
int arrimxf_parse_data_essence_descriptor(arrimxf_file_t* file, uint32_t index);
/* Set key, linked data stream ID, scheme URI and sample rate of a data stream subdescriptor. */
int arrimxf_data_stream_subdescriptor_common_parse(arrimxf_file_t* file, arrimxf_data_stream_t* record,
                                                   const uint8_t* set_key, arrimxf_range_t set);
int arrimxf_clip_subdescriptor_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* record, arrimxf_range_t set);
/* The sensor characteristics set (items with BER lengths when `ber_lengths`), with the sensor
 * dimensions and acquisition rectangle sets it references. */
int arrimxf_sensor_characteristics_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* record,
                                         arrimxf_range_t set, uint32_t ber_lengths);
int arrimxf_sensor_dimensions_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* record, arrimxf_range_t set);
int arrimxf_rectangle_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* record, arrimxf_range_t set);
/* The colour correction table set with Instance UID `uid16`: its data kept in the metadata buffer. */
int arrimxf_tbcc_data_set_parse(arrimxf_file_t* file, const uint8_t* uid16, arrimxf_tbcc_entry_t* entry);
int arrimxf_color_processing_parse(arrimxf_file_t* file, arrimxf_color_processing_t* record, arrimxf_range_t set);
int arrimxf_color_encoding_parse(arrimxf_file_t* file, arrimxf_color_encoding_t* record, arrimxf_range_t set);
int arrimxf_3d_lut_parse(arrimxf_file_t* file, arrimxf_lut3d_t* record, arrimxf_range_t set);
int arrimxf_tbcc_data_sets_parse(arrimxf_file_t* file, arrimxf_range_t batch, arrimxf_tbcc_list_t* list,
                                 uint32_t* reference_count);
int arrimxf_picture_essence_processing_subdescriptor_parse(arrimxf_file_t* file,
                                                           arrimxf_picture_essence_processing_subdescriptor_t* record,
                                                           arrimxf_range_t set);
int arrimxf_arriraw_image_essence_processing_subdescriptor_parse(
    arrimxf_file_t* file, arrimxf_picture_essence_processing_subdescriptor_t* record, arrimxf_range_t set);
/* The items both texture processing generations carry. */
int arrimxf_texture_processing_subdescriptor_common_parse(arrimxf_file_t* file,
                                                          arrimxf_texture_processing_subdescriptor_t* record,
                                                          arrimxf_range_t set);
int arrimxf_texture_gen1_processing_subdescriptor_parse(arrimxf_file_t* file,
                                                        arrimxf_texture_processing_subdescriptor_t* record,
                                                        arrimxf_range_t set);
int arrimxf_texture_gen2_processing_subdescriptor_parse(arrimxf_file_t* file,
                                                        arrimxf_texture_processing_subdescriptor_t* record,
                                                        arrimxf_range_t set);
/* Reserves n bytes from the end of the clip's metadata buffer; -12 when they are not free. */
int arrimxf_static_metadata_buffer_reserve(arrimxf_file_t* file, uint64_t size, uint8_t** block);
uint64_t arrimxf_metadata_buffer_size_remain(arrimxf_file_t* file);

/* ---------------------------------------------------------------------------------------------
 * ARRI clip metadata
 * ------------------------------------------------------------------------------------------- */

int arrimxf_read_arri_metadata_rdd55(arrimxf_file_t* file);
int arrimxf_find_xdcam_xml_metadata(arrimxf_file_t* file);
int arrimxf_read_arri_metadata(arrimxf_file_t* file);
int arrimxf_legacy_metadata_convert(arrimxf_file_t* file);
/* The legacy LUT design data block (64-byte name, then the design bytes) as the JSON of the
 * "Custom 3D LUT Design Data" set, with the converted LUT's identifier and, for the legacy LUT
 * slot `lut_index`, whether the CDL was applied; `json_length` 0 when there is nothing to add. */
int arrimxf_legacy_metadata_convert_3dlut_design(arrimxf_range_t design_data, const arrimxf_lut3d_t* lut, char* out,
                                                 uint64_t capacity, uint64_t* json_length, uint32_t lut_index);
int arrimxf_read_dm_set_add(arrimxf_file_t* file, const uint8_t* generation_uid16, const char* name,
                            const uint8_t* payload, uint32_t payload_length);
int arrimxf_get_number_of_identifications(arrimxf_file_t* file, uint32_t* count);
/* Legacy recording medium names: "CODEX Compact Drive" -> "Codex Compact Drive" by "X2X Ltd.",
 * "CFast 2.0" -> "CFast 2.0 Card"; other names stay, with no manufacturer. */
int arrimxf_recording_medium_name_map(const char* medium_type, char* type_out, size_t type_capacity,
                                      char* manufacturer_out, size_t manufacturer_capacity);

/* ---------------------------------------------------------------------------------------------
 * Metadata conversions
 * ------------------------------------------------------------------------------------------- */

#define ARRIMXF_COLOR_SPACE_2020 0x30323032u /* the four-character code "2020" */

int arrimxf_color_space_index_to_color_encoding(uint32_t index, arrimxf_color_encoding_t* encoding);
int arrimxf_color_encoding_to_color_space_index(const arrimxf_color_encoding_t* encoding, uint32_t* index);
int arrimxf_color_space_name_to_color_encoding(const char* name, size_t length, arrimxf_color_encoding_t* encoding);
/* Copies the prefixed name without terminator; the buffer needs 64 bytes. */
int arrimxf_color_encoding_to_color_space_name(const arrimxf_color_encoding_t* encoding, char* buffer, size_t* length);
/* The block holds at least 28 bytes and its own length field's worth. */
int arrimxf_lut3d_legacy_to_rdd55(const arrimxf_color_encoding_t* source_encoding, const uint8_t* legacy_block,
                                  uint32_t index, arrimxf_lut3d_t* lut);
/* The block must hold the data offset plus N x N x N x 6 bytes. */
int arrimxf_lut3d_rdd55_to_legacy(const arrimxf_lut3d_t* lut, uint32_t* index, uint8_t* legacy_block);
uint32_t arrimxf_arri_lut_data_offset_get(uint32_t name_length);
int arrimxf_look_file_information_to_rdd55(const uint8_t* information, size_t size,
                                           arrimxf_color_processing_t* processing);
/* Returns the bytes written (76 + note length) or a negative status. */
int64_t arrimxf_rdd55_to_look_file_information(const arrimxf_color_processing_t* processing, uint8_t* buffer,
                                               size_t size);
int arrimxf_aspect_ratio_from_4k_legacy(const arrimxf_arri_file_header_t* header, arrimxf_rational_t* ratio);
int arrimxf_4k_to_rdd55_descriptor(const arrimxf_arri_file_header_t* header, bool is_prores,
                                   arrimxf_picture_essence_descriptor_t* descriptor);
int arrimxf_rdd55_descriptor_to_4k(const arrimxf_picture_essence_descriptor_t* descriptor,
                                   arrimxf_arri_file_header_t* header);
int arrimxf_dynmeta_legacy_invalidate_all(arrimxf_dynmeta_legacy_t* block);
int arrimxf_dynmeta_legacy_to_dynmeta(const arrimxf_dynmeta_legacy_t* block, bool with_checksum, bool with_second_focus,
                                      arrimxf_dynamic_metadata_t* record);
int arrimxf_dynmeta_to_dynmeta_legacy(const arrimxf_dynamic_metadata_t* record, arrimxf_dynmeta_legacy_t* block);
int arrimxf_overlay_dynamic_metadata(arrimxf_arri_file_header_t* header, const arrimxf_dynmeta_legacy_t* block);
int arrimxf_add_4k_legacy_to_dynmeta(const arrimxf_arri_file_header_t* header, arrimxf_dynamic_metadata_t* record);
int arrimxf_add_dynmeta_to_4k_legacy(const arrimxf_dynamic_metadata_t* record, arrimxf_arri_file_header_t* header);
int arrimxf_metadata_convert_cstr_to_utf16(const char* text, arrimxf_utf16_string_t* string);
int arrimxf_metadata_convert_utf16_to_cstr(const arrimxf_utf16_string_t* string, char* out, size_t capacity);
const uint8_t* arrimxf_4k_camera_clip_name_ptr(const arrimxf_arri_file_header_t* header);
size_t arrimxf_4k_camera_clip_name_size(const arrimxf_arri_file_header_t* header);
const uint8_t* arrimxf_4k_reel_name_ptr(const arrimxf_arri_file_header_t* header);
size_t arrimxf_4k_reel_name_size(const arrimxf_arri_file_header_t* header);
int arrimxf_metadata_convert_bayer_pattern_to_cfa_layout(uint32_t pattern, uint8_t* label16);
int arrimxf_metadata_convert_cfa_layout_to_bayer_pattern(const uint8_t* label16, uint32_t* pattern);

/* ---------------------------------------------------------------------------------------------
 * Camera JSON metadata
 * ------------------------------------------------------------------------------------------- */

/* Value kinds of a field descriptor. */
enum arrimxf_json_kind
{
    ARRIMXF_JSON_STRING = 0,
    ARRIMXF_JSON_INT = 1,
    ARRIMXF_JSON_INT_STRING = 2,
    ARRIMXF_JSON_RANGE = 3,
    ARRIMXF_JSON_URANGE = 4,
    ARRIMXF_JSON_BOOL = 5,
    ARRIMXF_JSON_FLOAT = 6,
    ARRIMXF_JSON_FLOAT_BE = 7,
    ARRIMXF_JSON_THOUSANDTHS = 8,
    ARRIMXF_JSON_HUE_SATURATION = 9,
    ARRIMXF_JSON_RGB = 10,
    ARRIMXF_JSON_FLOAT_FRACTION = 11,
    ARRIMXF_JSON_RATIONAL = 12,
    ARRIMXF_JSON_USER_INFO = 13
};

/* Field descriptor flags. */
#define ARRIMXF_JSON_OMIT_EMPTY 0x01u /* string: first byte 0 or 0xFF leaves the member out */
#define ARRIMXF_JSON_OMIT_ZERO 0x04u  /* kinds 1 and 2: 0 leaves the member out */
#define ARRIMXF_JSON_OPTIONAL 0x10u   /* a presence byte follows the field */

typedef struct arrimxf_json_field
{
    const char* key;
    uint32_t offset;   /* position of the field in the record */
    uint32_t capacity; /* bytes of the field (strings: including the terminator) */
    uint32_t kind;
    uint32_t flags;
} arrimxf_json_field_t;

typedef struct arrimxf_range_i32
{
    int32_t min;
    int32_t max;
} arrimxf_range_i32_t;

typedef struct arrimxf_range_u32
{
    uint32_t min;
    uint32_t max;
} arrimxf_range_u32_t;

typedef struct arrimxf_camera_device_info
{
    char camera_model[32];
    int32_t camera_serial_number;
    char camera_software_package_name[32];
} arrimxf_camera_device_info_t;

typedef struct arrimxf_lens_device
{
    char lens_model[128];
    uint8_t lens_model_present;
    char lens_serial_number[128];
    uint8_t lens_serial_number_present;
    arrimxf_rational_t lens_squeeze_factor;
    uint8_t lens_squeeze_factor_present;
    arrimxf_range_i32_t limits_focus_metric;
    uint8_t limits_focus_metric_present;
    arrimxf_range_i32_t limits_focus_imperial;
    uint8_t limits_focus_imperial_present;
    arrimxf_range_i32_t limits_iris;
    uint8_t limits_iris_present;
    arrimxf_range_u32_t limits_zoom;
    uint8_t limits_zoom_present;
    char scale_raw_encoder_source[128];
    uint8_t scale_raw_encoder_source_present;
    arrimxf_range_i32_t scale_raw_encoder_limits_focus;
    uint8_t scale_raw_encoder_limits_focus_present;
    arrimxf_range_i32_t scale_raw_encoder_limits_iris;
    uint8_t scale_raw_encoder_limits_iris_present;
    arrimxf_range_i32_t scale_raw_encoder_limits_focal_length;
    uint8_t scale_raw_encoder_limits_focal_length_present;
    arrimxf_range_i32_t motor_raw_encoder_limits_focus;
    uint8_t motor_raw_encoder_limits_focus_present;
    arrimxf_range_i32_t motor_raw_encoder_limits_iris;
    uint8_t motor_raw_encoder_limits_iris_present;
    arrimxf_range_i32_t motor_raw_encoder_limits_focal_length;
    uint8_t motor_raw_encoder_limits_focal_length_present;
    float circle_of_confusion;
    uint8_t circle_of_confusion_present;
} arrimxf_lens_device_t;

typedef struct arrimxf_lens_converter
{
    char converter_model[128];
    char converter_serial_number[128];
    uint32_t focal_length_multiplier; /* thousandths */
    uint32_t light_loss_factor;       /* thousandths */
    int32_t physical_length;
} arrimxf_lens_converter_t;

typedef struct arrimxf_slate_info
{
    char camera_index[128];
    char cinematographer[128];
    uint8_t circle_take;
    char clip_name[128];
    int32_t clip_number;
    char director[128];
    char episode[128];
    char location[128];
    char production[128];
    char production_company[128];
    char reel_name[128];
    int32_t reel_number;
    char scene[128];
    char season[128];
    int32_t shooting_day;
    char take[128];
    char user_info[2][256];
} arrimxf_slate_info_t;

typedef struct arrimxf_recording_medium
{
    char medium_type[128];
    char medium_manufacturer[128];
    char medium_model_name[128];
    char medium_serial_number[128];
    int32_t medium_capacity;
    char medium_firmware_version[128];
} arrimxf_recording_medium_t;

/* Every float big-endian. */
typedef struct arrimxf_look_video_parameters
{
    uint32_t reserved[2]; /* not carried in JSON */
    float knee;
    float black_gamma;
    float gamma;
    float saturation;
    float saturation_by_hue[6]; /* red, yellow, green, cyan, blue, magenta */
    float video_slope[3];       /* r, g, b */
    float video_gamma[3];
    float video_pedestal[3];
} arrimxf_look_video_parameters_t;

typedef struct arrimxf_lut_design_data
{
    uint32_t design_key_length;
    char design_key[128];
    uint32_t design_value_length;
    uint8_t* design_value; /* owned; freed by ..._from_json_free */
    uint32_t file_name_length;
    char file_name[128];
    uint32_t id_length;
    char id[128];
    uint32_t drt_type; /* 0 none, 1 "ARRI", 2 "Custom" */
    uint8_t cdl_applied;
    uint8_t cdl_applied_present;
} arrimxf_lut_design_data_t;

typedef struct arrimxf_frameline_rect
{
    uint32_t usage; /* 0 "inactive", 1 "master", 2 "aux" */
    char name[128];
    int16_t left;
    int16_t top;
    int16_t width;
    int16_t height;
} arrimxf_frameline_rect_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_frameline_rect_t) == 140, "frame line record");

/* JSON string escaping (RFC 8259). Both always terminate the output, never split an escape and
 * return -12 when the whole text did not fit; otherwise the bytes written (terminator excluded).
 * arrimxf_json_to_str reads at most `count` bytes and writes at most `count` bytes. */
int64_t arrimxf_str_to_json(char* out, const char* text, size_t capacity);
int64_t arrimxf_json_to_str(char* out, const char* text, size_t count);
int64_t arrimxf_json_serialize(const void* record, char* buffer, size_t size, const arrimxf_json_field_t* table,
                               size_t count);
int arrimxf_json_deserialize(const char* json, size_t length, void* record, const arrimxf_json_field_t* table,
                             size_t count);
/* Writes one member ("\n\t\"key\" : value"); the value is read as the kind's field. */
int64_t arrimxf_json_token_write(char* buffer, size_t size, const char* key, uint32_t kind, const void* value);
/* The value after the string token `key` among `window` tokens (jsmntok_t) from `first` (of `count`): a
 * signed or unsigned integer (0x and leading-0 prefixes taken) or a float. -6 when the key is not
 * there, -9 for a value text of 32 characters or more or one that is no such number, -1 for null
 * pointers or a window past the tokens. */
int arrimxf_json_parse_long_be(const char* json, const void* tokens, const char* key, int64_t* out, int first,
                               int window, int count);
int arrimxf_json_parse_ulong(const char* json, const void* tokens, const char* key, uint64_t* out, int first,
                             int window, int count);
int arrimxf_json_parse_float_be(const char* json, const void* tokens, const char* key, float* out, int first,
                                int window, int count);

int64_t arrimxf_metadata_convert_dev_info_to_json(const arrimxf_camera_device_info_t* record, char* buffer,
                                                  size_t size);
int arrimxf_metadata_convert_dev_info_from_json(arrimxf_camera_device_info_t* record, const char* json, size_t length);
int64_t arrimxf_metadata_convert_lensdata_to_json(const arrimxf_lens_device_t* record, char* buffer, size_t size);
int arrimxf_metadata_convert_lensdata_from_json(arrimxf_lens_device_t* record, const char* json, size_t length);
int64_t arrimxf_metadata_convert_lensconverter_to_json(const arrimxf_lens_converter_t* record, char* buffer,
                                                       size_t size);
int arrimxf_metadata_convert_lensconverter_from_json(arrimxf_lens_converter_t* record, const char* json, size_t length);
int64_t arrimxf_metadata_convert_rec_slate_to_json(const arrimxf_slate_info_t* record, char* buffer, size_t size);
int arrimxf_metadata_convert_rec_slate_from_json(arrimxf_slate_info_t* record, const char* json, size_t length);
int64_t arrimxf_metadata_convert_rec_medium_to_json(const arrimxf_recording_medium_t* record, char* buffer,
                                                    size_t size);
int arrimxf_metadata_convert_rec_medium_from_json(arrimxf_recording_medium_t* record, const char* json, size_t length);
int64_t arrimxf_metadata_convert_look_video_param_to_json(const arrimxf_look_video_parameters_t* record, char* buffer,
                                                          size_t size);
int arrimxf_metadata_convert_look_video_param_from_json(arrimxf_look_video_parameters_t* record, const char* json,
                                                        size_t length);
int64_t arrimxf_metadata_convert_lut_design_data_to_json(const arrimxf_lut_design_data_t* record, char* buffer,
                                                         size_t size);
int arrimxf_metadata_convert_lut_design_data_from_json(arrimxf_lut_design_data_t* record, const char* json,
                                                       size_t length);
void arrimxf_metadata_convert_lut_design_data_from_json_free(arrimxf_lut_design_data_t* record);
int64_t arrimxf_metadata_convert_frameline_to_json(const char* file_name, const arrimxf_frameline_rect_t* rects,
                                                   size_t count, char* buffer, size_t size);
int arrimxf_metadata_convert_frameline_from_json(char* file_name, size_t file_name_size,
                                                 arrimxf_frameline_rect_t* rects, size_t rect_count, size_t* count,
                                                 const char* json, size_t length);

#ifdef __cplusplus
}
#endif
