#pragma once
// The arrimxf_ library: reads (and writes) ARRI MXF clips through call-backs that the caller
// supplies. Plain C interface: every operation returns 0 or a negative status (1 asks for
// recovery), values come back through out-arguments, a null argument gives -1. Records are
// standard-layout structs whose sizes are fixed where other code relies on them.
//
// The caller serialises arrimxf_init, arrimxf_exit, opening and closing; every other call may run
// on different handles from different threads.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ARRIMXF_STATIC_ASSERT(condition, text) static_assert(condition, text)
extern "C" {
#else
#include <stdbool.h>
#define ARRIMXF_STATIC_ASSERT(condition, text) _Static_assert(condition, text)
#endif

#define ARRIMXF_PRINTF_FORMAT(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

/* ---------------------------------------------------------------------------------------------
 * Status codes and their texts
 * ------------------------------------------------------------------------------------------- */

enum arrimxf_status
{
    ARRIMXF_OK = 0,
    ARRIMXF_RECOVERY_NEEDED = 1,
    ARRIMXF_ERR_PARAMETER = -1,
    ARRIMXF_ERR_RANGE = -2,
    ARRIMXF_ERR_ALLOCATION = -3,
    ARRIMXF_ERR_READ = -4,
    ARRIMXF_ERR_NO_MXF = -5,
    ARRIMXF_ERR_NO_MATCH = -6,
    ARRIMXF_ERR_NO_SMPTE_KEY = -7,
    ARRIMXF_ERR_BER = -8,
    ARRIMXF_ERR_INVALID_DATA = -9,
    ARRIMXF_ERR_NOT_INITIALIZED = -10,
    ARRIMXF_ERR_NOT_AVAILABLE = -11,
    ARRIMXF_ERR_NO_SPACE = -12,
    ARRIMXF_ERR_NOT_SUPPORTED = -13,
    ARRIMXF_ERR_WRONG_MODE = -14,
    ARRIMXF_ERR_INTERNAL = -15,
    ARRIMXF_ERR_BUSY = -16,
    ARRIMXF_ERR_NOT_IMPLEMENTED = -17,
    ARRIMXF_ERR_WRITE = -18,
    ARRIMXF_ERR_ALREADY_INITIALIZED = -19,
    ARRIMXF_ERR_INCOMPLETE_PACKAGE = -20
};

const char* arrimxf_strerror(long code);

/* ---------------------------------------------------------------------------------------------
 * Log channel
 * ------------------------------------------------------------------------------------------- */

/* Called with each message (at most 1,023 characters) and its level (0 errors .. 6 traces). */
typedef void (*arrimxf_log_handler_t)(const char* text, unsigned int level);

/* Sets the level when it is 0..6 and always sets the handler (null writes to standard output). */
void arrimxf_log_init(unsigned int level, arrimxf_log_handler_t handler);
void arrimxf_log(unsigned int level, const char* format, ...) ARRIMXF_PRINTF_FORMAT(2, 3);
void util_dump_hex(const void* data, uint64_t length);
void util_dump_hex_address(const void* data, uint64_t length, uint64_t address);

/* ---------------------------------------------------------------------------------------------
 * Common value records
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_rational
{
    uint32_t numerator;
    uint32_t denominator;
} arrimxf_rational_t;

/* A byte range in memory: every primitive reads inside [data, data + length) only. */
typedef struct arrimxf_range
{
    const uint8_t* data;
    uint64_t length;
} arrimxf_range_t;

/* MXF UTF-16 string: byte length, then at most 128 big-endian code units. */
typedef struct arrimxf_utf16_string
{
    uint32_t length;
    uint8_t text[256];
} arrimxf_utf16_string_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_utf16_string_t) == 260, "UTF-16 string record");

/* A colour encoding: colour primaries label, then transfer characteristic label. */
typedef struct arrimxf_color_encoding
{
    uint8_t primaries[16];
    uint8_t transfer_characteristic[16];
} arrimxf_color_encoding_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_color_encoding_t) == 32, "colour encoding record");

/* ---------------------------------------------------------------------------------------------
 * Media buffers and call-backs
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_media_buffer
{
    uint64_t position;     /* offset within its source or parent */
    uint8_t* host_address; /* null when reachable only through the copy-in call-back */
    uint32_t type;
    uint8_t address_valid;
    void* user_data; /* null: the file's user data is passed */
    uint64_t size;
} arrimxf_media_buffer_t;

typedef struct arrimxf_fileoffset
{
    int64_t offset;
    uint32_t whence; /* 1: the offset counts back from the end of the file */
} arrimxf_fileoffset_t;

typedef struct arrimxf_file_attrib
{
    uint64_t file_size;
} arrimxf_file_attrib_t;

typedef int64_t (*arrimxf_read_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t offset_in_buffer,
                                           const arrimxf_fileoffset_t* file_offset, uint64_t size, void* user_data);
typedef int64_t (*arrimxf_write_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t offset_in_buffer,
                                            const arrimxf_fileoffset_t* file_offset, uint64_t size, void* user_data);
typedef int64_t (*arrimxf_size_callback_t)(uint64_t requested_size, void* user_data);
/* Fills the buffer's host address and returns the bytes it provided. */
typedef int64_t (*arrimxf_alloc_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t size);
typedef void (*arrimxf_release_callback_t)(arrimxf_media_buffer_t* buffer);
typedef void (*arrimxf_uuid_callback_t)(unsigned char* uuid_out16);
typedef int64_t (*arrimxf_cpyin_callback_t)(void* destination, const arrimxf_media_buffer_t* buffer,
                                            uint64_t source_offset, uint64_t length, void* user_data);
typedef int64_t (*arrimxf_cpyout_callback_t)(arrimxf_media_buffer_t* buffer, uint64_t destination_offset,
                                             const void* source, uint64_t length, void* user_data);
typedef int (*arrimxf_attrib_callback_t)(arrimxf_file_attrib_t* attributes, void* user_data);
typedef int (*arrimxf_frame_callback_t)(arrimxf_media_buffer_t* views, void* user_data, uint64_t partition_header_size);

/* The twelve call-back words, in this order. */
typedef struct arrimxf_callbacks
{
    arrimxf_read_callback_t read;
    arrimxf_write_callback_t write;
    arrimxf_size_callback_t size;
    arrimxf_alloc_callback_t alloc;
    arrimxf_release_callback_t release;
    arrimxf_uuid_callback_t uuid;
    arrimxf_cpyin_callback_t cpyin;
    arrimxf_cpyout_callback_t cpyout;
    arrimxf_attrib_callback_t get_attrib;
    arrimxf_frame_callback_t frame;
    void* user_data;
    uint64_t min_io; /* 0 is taken as 1 */
} arrimxf_callbacks_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_callbacks_t) == 12 * 8, "twelve call-back words");

/* ---------------------------------------------------------------------------------------------
 * Library frame: start, end, file and builder objects
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_file arrimxf_file_t;
typedef struct arrimxf_builder arrimxf_builder_t;
typedef struct arrimxf_cpbuffers arrimxf_cpbuffers_t;

/* Start block: six unsigned 32-bit words. */
typedef struct arrimxf_init_block
{
    uint32_t metadata_buffer_size; /* w0: per clip */
    uint32_t builder_buffer_size;  /* w1: per builder */
    uint32_t header_byte_count;    /* w2 */
    uint32_t static_mode;          /* w3: 1 = static memory plan */
    uint32_t max_clip_count;       /* w4: 1..4 (static mode) */
    uint32_t frame_count;          /* w5: longest clip the static slots hold */
} arrimxf_init_block_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_init_block_t) == 24, "six start words");

#define ARRIMXF_SCRATCH_BUFFER_SIZE 131072u

int arrimxf_init(const arrimxf_init_block_t* block);
int arrimxf_exit(void);
bool arrimxf_static_mode(void);
uint32_t arrimxf_static_state_header_byte_count_get(void);

arrimxf_file_t* arrimxf_file_alloc(arrimxf_builder_t* builder);
void arrimxf_file_free(arrimxf_file_t* file);
void arrimxf_release(arrimxf_file_t* file);
void arrimxf_close(arrimxf_file_t* file);
arrimxf_builder_t* arrimxf_builder_alloc(void);
void arrimxf_builder_free(arrimxf_builder_t* builder);
int arrimxf_builder_destroy(arrimxf_builder_t* builder);
arrimxf_cpbuffers_t* arrimxf_cpbuffers_alloc(void);
void arrimxf_cpbuffers_free(arrimxf_cpbuffers_t* buffers);

/* Stores the open mode and the alloc call-back and obtains the scratch buffer. */
int arrimxf_file_init(arrimxf_file_t* file, uint32_t mode, arrimxf_alloc_callback_t alloc);

/* ---------------------------------------------------------------------------------------------
 * Key records
 * ------------------------------------------------------------------------------------------- */

/* Value-type flags of a key record. */
#define ARRIMXF_VT_LABEL (1ull << 0)      /* 16-byte universal label */
#define ARRIMXF_VT_IDENTIFIER (1ull << 1) /* UUID, UMID or other identifier */
#define ARRIMXF_VT_BOOLEAN (1ull << 2)
#define ARRIMXF_VT_INTEGER (1ull << 3)
#define ARRIMXF_VT_SIGNED (1ull << 4)
#define ARRIMXF_VT_TIMESTAMP (1ull << 5)
#define ARRIMXF_VT_RATIONAL (1ull << 6)
#define ARRIMXF_VT_FLOAT32 (1ull << 7)
#define ARRIMXF_VT_UTF16 (1ull << 8)
#define ARRIMXF_VT_BYTES (1ull << 9)
#define ARRIMXF_VT_SET (1ull << 10) /* local set or pack */
#define ARRIMXF_VT_BATCH (1ull << 11)
#define ARRIMXF_VT_ARRAY (1ull << 12)
#define ARRIMXF_VT_REFERENCE (1ull << 13) /* strong reference(s) to other sets */
#define ARRIMXF_VT_RDD18 (1ull << 14)     /* item of an RDD 18 acquisition set */
#define ARRIMXF_VT_BER_ITEMS (1ull << 15) /* the set's items carry BER lengths */
#define ARRIMXF_VT_ENUM (1ull << 16)
#define ARRIMXF_VT_ESSENCE (1ull << 17)        /* essence element key */
#define ARRIMXF_VT_CONTAINER (1ull << 18)      /* essence container label */
#define ARRIMXF_VT_PARTITION_KIND (1ull << 62) /* a match also needs a partition kind 2..4 and status 1..4 */
#define ARRIMXF_VT_UNVERIFIED (1ull << 63)     /* placeholder label (category 0x7f): matches no real key */

struct arrimxf_match_key;
typedef int (*arrimxf_item_reader_t)(arrimxf_file_t* file, const uint8_t* value, uint64_t length, void* out);
typedef int (*arrimxf_item_writer_t)(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer,
                                     const struct arrimxf_match_key* record);

typedef struct arrimxf_match_key
{
    uint8_t ul[16];
    uint8_t mask[16];     /* ANDed with both keys before comparing */
    uint8_t local_tag[2]; /* big-endian; 00 00 when the tag is dynamic (primer pack) */
    uint8_t padding[2];
    int32_t value_length; /* -1: variable */
    uint64_t value_type;  /* ARRIMXF_VT_ flags */
    const char* name;     /* display name, e.g. "Header Partition Pack" */
    arrimxf_item_reader_t reader;
    arrimxf_item_writer_t writer;
    const char* key_name; /* the name after arrimxf_key_, e.g. "header_partition_pack" */
} arrimxf_match_key_t;

extern const arrimxf_match_key_t* const arrimxf_known_key_list[];
extern const size_t arrimxf_known_key_count;

/* The record whose display name or key name equals the text; null when none does. */
const arrimxf_match_key_t* arrimxf_key_from_item_name_get(const char* item_name);
/* The first record (table order) that matches the label under its mask; null when none does. */
const arrimxf_match_key_t* arrimxf_key_from_ul_get(const uint8_t* ul);

/* One public record per row of the key table: arrimxf_key_header_partition_pack and so on. */
#define ARRIMXF_KEY(name, display, ul, mask, tag, length, flags) extern const arrimxf_match_key_t arrimxf_key_##name;
#include "mxf/common/MxfKeyTable.inc"
#undef ARRIMXF_KEY

/* ---------------------------------------------------------------------------------------------
 * KLV primitives
 * ------------------------------------------------------------------------------------------- */

/* length_size in: 0 = BER, 1..8 = plain big-endian field; out: the field's size. The caller
 * guarantees that the bytes hold the whole field (at most 9 bytes for BER). */
int arrimxf_parse_length(const uint8_t* bytes, uint64_t* length, uint32_t* length_size);
int arrimxf_check_key(const uint8_t* key, const arrimxf_match_key_t* record);
int arrimxf_find_section(arrimxf_file_t* file, const uint8_t** item_key, arrimxf_range_t range,
                         const arrimxf_match_key_t* record);
int arrimxf_find_section_with_len(arrimxf_file_t* file, arrimxf_range_t* value, uint32_t* length_size,
                                  arrimxf_range_t range, const arrimxf_match_key_t* record);
int arrimxf_get_local_tag(arrimxf_file_t* file, uint8_t* tag_out2, const arrimxf_match_key_t* record, bool use_primer);
int arrimxf_find_local_tag(arrimxf_file_t* file, arrimxf_range_t* value, arrimxf_range_t set, const uint8_t* tag2,
                           uint32_t length_size);
int arrimxf_find_local_tag_via_key(arrimxf_file_t* file, arrimxf_range_t* value, arrimxf_range_t set,
                                   const arrimxf_match_key_t* record, uint32_t* length_size, bool use_primer);
int arrimxf_read_local_tag_bin_via_key(arrimxf_file_t* file, void* destination, uint64_t* length, uint64_t capacity,
                                       arrimxf_range_t set, const arrimxf_match_key_t* record, uint32_t length_size,
                                       bool use_primer);
int arrimxf_read_local_tag_utf16_string_via_key(arrimxf_file_t* file, arrimxf_utf16_string_t* string,
                                                arrimxf_range_t set, const arrimxf_match_key_t* record,
                                                uint32_t length_size, bool use_primer);
int arrimxf_local_set_length_length_from_ul(const uint8_t* set_key, uint32_t* length_size);
/* Finds the primer pack in the header metadata and remembers its value. */
int arrimxf_find_primer_pack(arrimxf_file_t* file);
int arrimxf_find_tag_in_primerpack(const uint8_t** ul, const uint8_t* tag2, arrimxf_range_t primer);
/* Rewrites, in place, the tags of a set taken from another file into this file's tags. */
int arrimxf_remap_local_tags(arrimxf_file_t* file, uint8_t* set_value, uint64_t set_length,
                             arrimxf_range_t other_primer, uint32_t length_size);
int arrimxf_find_generation_uid_by_index(arrimxf_file_t* file, uint8_t* generation_uid16,
                                         arrimxf_range_t* identification_set, int64_t index);
int arrimxf_set_active_generation_index(arrimxf_file_t* file, int64_t index);
int arrimxf_find_section_of_generation_with_len(arrimxf_file_t* file, arrimxf_range_t* value, uint32_t* length_size,
                                                arrimxf_range_t range, const arrimxf_match_key_t* record,
                                                const uint8_t* generation_uid16);
int arrimxf_find_section_of_active_generation_with_len(arrimxf_file_t* file, arrimxf_range_t* value,
                                                       uint32_t* length_size, arrimxf_range_t range,
                                                       const arrimxf_match_key_t* record);
int arrimxf_find_section_of_instance_with_len(arrimxf_file_t* file, arrimxf_range_t* value, uint32_t* length_size,
                                              arrimxf_range_t range, const arrimxf_match_key_t* record,
                                              uint32_t candidate_count, const uint8_t* candidate_uids16);
/* record null: any set using 2-byte local tags. */
int arrimxf_find_set_by_instance_uid(arrimxf_file_t* file, const uint8_t* instance_uid16, const uint8_t** set_key,
                                     const arrimxf_match_key_t* record, arrimxf_range_t* value);
int arrimxf_find_dm_by_index(arrimxf_file_t* file, arrimxf_range_t references, arrimxf_range_t* value,
                             bool* ber_lengths, int64_t index);
int arrimxf_detect_metadata_variant(arrimxf_file_t* file);

/* ---------------------------------------------------------------------------------------------
 * Records of the picture descriptor and its ARRI subdescriptors
 * ------------------------------------------------------------------------------------------- */

typedef struct arrimxf_picture_essence_processing_subdescriptor
{
    uint8_t set_ul[16];
    uint8_t image_processing_model[16];
    uint8_t colorimetric_data_set[16];
    uint8_t flip_present;
    uint8_t flip;
    uint8_t flop_present;
    uint8_t flop;
    uint8_t cfa_layout_present;
    uint8_t cfa_layout[16];
    uint8_t unit_calibration_data_present;
    uint32_t unit_calibration_data_length;
    const uint8_t* unit_calibration_data;
    uint8_t image_processing_version_present;
    arrimxf_utf16_string_t image_processing_version;
    uint8_t minimum_required_image_processing_version_present;
    arrimxf_utf16_string_t minimum_required_image_processing_version;
} arrimxf_picture_essence_processing_subdescriptor_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_picture_essence_processing_subdescriptor_t) == 616,
                      "picture essence processing subdescriptor record");

typedef struct arrimxf_texture_gen1_values
{
    uint8_t noise_reduction_mode;
    uint8_t noise_reduction_strength_present;
    float noise_reduction_strength;
    float image_sharpness;
    float image_detail;
} arrimxf_texture_gen1_values_t;

typedef struct arrimxf_texture_gen2_values
{
    uint8_t texture_file_name_present;
    arrimxf_utf16_string_t texture_file_name;
    uint32_t texture_data_length;
    const uint8_t* texture_data;
} arrimxf_texture_gen2_values_t;

typedef struct arrimxf_texture_processing_subdescriptor
{
    uint8_t set_ul[16]; /* tells gen1 from gen2 */
    uint8_t texture_applied;
    uint8_t temporal_processing_applied;
    uint8_t burst_noise_reduction_applied;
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
    uint8_t* data;
    uint8_t data_layout[16];
    arrimxf_color_encoding_t source_color_encoding;
    arrimxf_color_encoding_t target_color_encoding;
    uint32_t identifier_present;
    arrimxf_utf16_string_t identifier;
} arrimxf_lut3d_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_lut3d_t) == 376, "3D LUT record");

#define ARRIMXF_MAX_LUT3D 8
#define ARRIMXF_MAX_TBCC 16

typedef struct arrimxf_tbcc_entry
{
    uint32_t length;
    const uint8_t* data;
} arrimxf_tbcc_entry_t;

typedef struct arrimxf_tbcc_list
{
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
    float cdl_slope[3];
    float cdl_offset[3];
    float cdl_power[3];
    float cdl_saturation;
    uint32_t look_intensity_present;
    uint32_t look_intensity;
    uint32_t look_file_name_present;
    arrimxf_utf16_string_t look_file_name;
    uint32_t look_note_present;
    arrimxf_utf16_string_t look_note;
    uint32_t video_rendering_version_present;
    arrimxf_utf16_string_t video_rendering_version;
    uint32_t lut3d_count;
    arrimxf_lut3d_t lut3d[ARRIMXF_MAX_LUT3D];
    uint32_t tbcc_count; /* the ND filter count */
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
    uint8_t user_pixel_mask_present;
    uint32_t user_pixel_mask_length;
    const uint8_t* user_pixel_mask;
    arrimxf_color_processing_t color_processing;
    uint8_t image_checksum_type_present;
    uint8_t image_checksum_type;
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
    arrimxf_picture_essence_processing_subdescriptor_t* processing;
    arrimxf_texture_processing_subdescriptor_t* texture;
    arrimxf_clip_subdescriptor_t* clip;
    uint32_t codec_word;  /* left 0 by the parsers */
    uint8_t reserved[64]; /* the record's size is fixed for builders (272 bytes) */
} arrimxf_picture_essence_descriptor_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_picture_essence_descriptor_t) == 272, "picture essence descriptor record");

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
 * Utilities
 * ------------------------------------------------------------------------------------------- */

int arrimxf_get_lib_version(uint32_t* major, uint32_t* minor, uint32_t* patch, uint32_t* build);
int arrimxf_version_to_string(char* buffer, size_t size);
/* Packed BCD time code (hours tens in the top nibble .. frame units in the bottom nibble). */
uint32_t arrimxf_tc_from_frames(uint32_t rate_x1000, bool drop_frame, uint64_t frames);
uint8_t arrimxf_get_st0326_rate(const arrimxf_rational_t* rate);
void arrimxf_align_offset64(uint64_t* offset, uint64_t alignment, uint64_t* remainder);
void arrimxf_align_offset32(uint32_t* offset, uint32_t alignment, uint32_t* remainder);
void arrimxf_align_size64(uint64_t* size, uint64_t alignment, uint64_t minimum_growth);
void arrimxf_align_size32(uint32_t* size, uint32_t alignment, uint32_t minimum_growth);
/* MXF timestamp: year (big-endian 16 bits), month, day, hour, minute, second, quarter-ms. */
int arrimxf_unixtime_to_timestamp(uint8_t* timestamp8, int64_t seconds_since_1970);
int arrimxf_get_uuid_linux(uint8_t* uuid16);
int arrimxf_ul_copy(uint8_t* destination16, const uint8_t* source16);
bool arrimxf_ul_identity_check(const uint8_t* a16, const uint8_t* b16);
/* "0e2b3406.xxxxxxxx.xxxxxxxx.xxxxxxxx" style text in a buffer of the calling thread. */
const char* arrimxf_ul_pretty_format(const uint8_t* ul16);
void arrimxf_utf16_string_clear(arrimxf_utf16_string_t* string);
int arrimxf_cstr_ascii_to_utf16(const char* text, arrimxf_utf16_string_t* string);
int arrimxf_utf16_to_cstr_ascii(const arrimxf_utf16_string_t* string, char* out, size_t capacity);
int arrimxf_utf16_strcmp(const arrimxf_utf16_string_t* a, const arrimxf_utf16_string_t* b);
uint64_t arrimxf_gcd(uint64_t a, uint64_t b);
int arrimxf_component_depth_from_picture_essence_coding(arrimxf_picture_essence_descriptor_t* descriptor);
/* JSON string escaping (RFC 8259). Both always terminate the output, never split an escape and
 * return -12 when the whole text did not fit; otherwise the bytes written (terminator excluded).
 * arrimxf_json_to_str reads at most `count` bytes and writes at most `count` bytes. */
int64_t arrimxf_str_to_json(char* out, const char* text, size_t capacity);
int64_t arrimxf_json_to_str(char* out, const char* text, size_t count);
int arrimxf_write_stack_push(arrimxf_file_t* file, const arrimxf_match_key_t* record);
int arrimxf_write_stack_pop(arrimxf_file_t* file, arrimxf_match_key_t* out);
/* Writes no terminator; the text takes 4 x ((length + 2) / 3) bytes. */
int arrimxf_encode_base64(const uint8_t* data, size_t length, char* text, size_t* text_length);
/* The data takes at most 3 x length / 4 + 1 bytes. */
int arrimxf_decode_base64(const char* text, size_t length, uint8_t* data, size_t* data_length);

/* ---------------------------------------------------------------------------------------------
 * Metadata conversions
 * ------------------------------------------------------------------------------------------- */

#define ARRIMXF_COLOR_SPACE_2020 0x30323032u /* the four-character code "2020" */

int arrimxf_metadata_convert_init(void);
int arrimxf_metadata_convert_exit(void);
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

/* =============================================================================================
 * Reading clips
 * =========================================================================================== */

/* Open mode bits. */
#define ARRIMXF_MODE_RECOVERY_ALLOWED 0x01u
#define ARRIMXF_MODE_CHECK_UMID 0x02u
#define ARRIMXF_MODE_KEEP_WITHOUT_METADATA 0x04u
#define ARRIMXF_MODE_SEARCH_LATER_FRAMES 0x08u
#define ARRIMXF_MODE_ALL_PARTITION_FLAGS 0x10u

/* Partition flags word (one per partition). */
#define ARRIMXF_PARTITION_PARSED 0x01u
#define ARRIMXF_PARTITION_HAS_INDEX 0x02u
#define ARRIMXF_PARTITION_HAS_METADATA 0x04u
#define ARRIMXF_PARTITION_HAS_ESSENCE 0x08u

/* Picture essence types; sound type 4 is AES3. */
#define ARRIMXF_PICTURE_NONE 0u
#define ARRIMXF_PICTURE_ARRIRAW 1u
#define ARRIMXF_PICTURE_ARRIRAW_HDE 2u
#define ARRIMXF_PICTURE_MPEG 3u
#define ARRIMXF_PICTURE_PRORES 5u
#define ARRIMXF_SOUND_AES3 4u

#define ARRIMXF_MAX_SOUND_STREAMS 16
#define ARRIMXF_MAX_DATA_STREAMS 2
#define ARRIMXF_MAX_DATA_SUBDESCRIPTORS 4
#define ARRIMXF_MAX_DM_SETS 10
#define ARRIMXF_MAX_IDENTIFICATIONS 10
#define ARRIMXF_MAX_DELTA_ENTRIES 13

/* Frame n carries base + bit (n mod cycle) of the pattern; cycle 0: no sequence. */
typedef struct arrimxf_audio_sample_sequence
{
    uint32_t base;
    uint32_t cycle;
    uint32_t pattern;
} arrimxf_audio_sample_sequence_t;

/* Timecode record: the picture sample rate first, the drop-frame flag at byte 12. */
typedef struct arrimxf_timecode_descriptor
{
    arrimxf_rational_t edit_rate;
    uint32_t rounded_base;
    uint8_t drop_frame;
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
    uint8_t sample_rate_present;
    arrimxf_rational_t sample_rate;
} arrimxf_data_stream_t;

typedef struct arrimxf_data_essence_descriptor
{
    uint8_t set_ul[16];
    uint32_t linked_track_id;
    arrimxf_rational_t sample_rate;
    uint8_t essence_container[16];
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
    uint8_t schema_uri_present;
    arrimxf_utf16_string_t schema_uri;
    uint8_t reserved[8]; /* the record's size is fixed for builders (824 bytes) */
} arrimxf_dm_set_t;
ARRIMXF_STATIC_ASSERT(sizeof(arrimxf_dm_set_t) == 824, "descriptive metadata set record");

typedef struct arrimxf_dm_list
{
    uint32_t count;
    arrimxf_dm_set_t sets[ARRIMXF_MAX_DM_SETS];
} arrimxf_dm_list_t;

typedef struct arrimxf_xml_metadata
{
    const uint8_t* address;
    uint64_t length;
} arrimxf_xml_metadata_t;

typedef struct arrimxf_identification
{
    uint8_t this_generation_uid[16];
    arrimxf_utf16_string_t company_name;
    arrimxf_utf16_string_t application_name;
    uint8_t application_version_present;
    uint16_t application_version[5];
    arrimxf_utf16_string_t application_version_string;
    uint8_t product_uid[16];
    uint8_t modification_date[8];
    uint8_t toolkit_version_present;
    uint16_t toolkit_version[5];
} arrimxf_identification_t;

typedef struct arrimxf_identification_list
{
    uint32_t count;
    arrimxf_identification_t records[ARRIMXF_MAX_IDENTIFICATIONS];
} arrimxf_identification_list_t;

typedef struct arrimxf_index_data
{
    uint64_t offset;       /* of the content package */
    uint32_t length;       /* of the content package */
    uint32_t slice_offset; /* first slice offset of the index entry */
    int8_t temporal_offset;
    int8_t key_frame_offset;
    uint8_t flags;
    uint32_t audio_delta; /* element delta of the first sound element */
    uint32_t data_delta;  /* element delta of the first data element */
} arrimxf_index_data_t;

/* What one index table segment is sized from (the builder fills it when writing). */
typedef struct arrimxf_essence_description
{
    uint32_t element_counts[3]; /* picture, sound, data elements per package */
    uint32_t flags;             /* bit 2 set: no system item delta entry */
    uint32_t slice_count;
} arrimxf_essence_description_t;

/* Sizes of arrimxf_cp_sizes, in this order. */
enum arrimxf_cp_size_index
{
    ARRIMXF_CP_SIZE_PACKAGE = 0,         /* 0 when packages vary */
    ARRIMXF_CP_SIZE_PICTURE_LENGTH_SIZE, /* BER field of the picture element */
    ARRIMXF_CP_SIZE_PICTURE_HEADER,      /* key, length field and element-internal header */
    ARRIMXF_CP_SIZE_PICTURE,             /* constant picture size */
    ARRIMXF_CP_SIZE_PICTURE_OFFSET,      /* picture element's offset in a package */
    ARRIMXF_CP_SIZE_SYSTEM_ITEM,         /* system item length */
    ARRIMXF_CP_SIZE_COUNT
};

/* One content package split into views of its package buffer. */
typedef struct arrimxf_content_package
{
    arrimxf_media_buffer_t package;
    arrimxf_media_buffer_t picture;
    uint32_t picture_essence_length;
    arrimxf_media_buffer_t sound;
    uint32_t sound_samples;
    uint32_t sound_stride;
    uint32_t picture_end;
    arrimxf_media_buffer_t data;
    uint32_t data_size;
    uint32_t total_length; /* set by the caller; 0 when unknown */
    int8_t temporal_offset;
    int8_t key_frame_offset;
    uint8_t flags;
} arrimxf_content_package_t;

typedef struct arrimxf_recovery_result
{
    uint8_t umid[32];
    uint64_t frame_count;
} arrimxf_recovery_result_t;

/* Opening (mode: ARRIMXF_MODE_ bits). status: 0 or 1 (recovery needed) on success, else the failure. */
arrimxf_file_t* arrimxf_open(uint32_t mode, int* status, const arrimxf_callbacks_t* callbacks);
int arrimxf_synchronize(arrimxf_file_t* file, bool remember_run_in);
int arrimxf_read_init_header(arrimxf_file_t* file);
int arrimxf_parse_header(arrimxf_file_t* file);
int arrimxf_parse_preface(arrimxf_file_t* file, uint8_t* content_storage_uid16);
/* file_offset below 0 counts from the end. Bytes read, 0 at or past the end, -4, -1. */
int64_t arrimxf_file_read(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t offset_in_buffer,
                          int64_t file_offset, uint64_t size);

/* Partition packs and header metadata. */
int arrimxf_parse_partition_pack_header(arrimxf_file_t* file, arrimxf_range_t pack);
int arrimxf_parse_partition_pack_flags(arrimxf_file_t* file, arrimxf_range_t pack, uint32_t* flags);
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
/* Copies out of a caller's media buffer; the length copied or a negative status. */
int64_t arrimxf_cpyin(arrimxf_file_t* file, void* destination, const arrimxf_media_buffer_t* buffer,
                      uint64_t source_offset, uint64_t length);
/* Reserves n bytes from the end of the clip's metadata buffer; -12 when they are not free. */
int arrimxf_static_metadata_buffer_reserve(arrimxf_file_t* file, uint64_t size, uint8_t** block);
uint64_t arrimxf_metadata_buffer_size_remain(arrimxf_file_t* file);

/* ARRI clip metadata. */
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

/* Index tables and frame location. */
int arrimxf_init_index_access(arrimxf_file_t* file);
int arrimxf_parse_index_segment(arrimxf_file_t* file, arrimxf_range_t segment);
/* The number of segments loaded, or a negative status. */
int64_t arrimxf_load_index_segment(arrimxf_file_t* file, uint64_t first, uint64_t last, uint8_t* destination);
int arrimxf_init_cp_internals(arrimxf_file_t* file);
int arrimxf_prepare_index_entry(arrimxf_file_t* file, uint64_t frame);
int arrimxf_get_cp_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* offset);
int arrimxf_get_cp_offset_nocheck(arrimxf_file_t* file, uint64_t frame, uint64_t* offset);
int arrimxf_get_cp_length(arrimxf_file_t* file, uint64_t frame, uint64_t* length);
int arrimxf_get_video_frame_span(arrimxf_file_t* file, uint64_t frame, uint64_t* offset, uint64_t* size);
int arrimxf_check_smp_cont_count(arrimxf_file_t* file, uint64_t frame, arrimxf_range_t view);
int arrimxf_check_pms_umid(arrimxf_file_t* file, uint64_t frame, arrimxf_range_t view);
int arrimxf_umid_get(arrimxf_file_t* file, arrimxf_range_t view, uint8_t* umid32, uint32_t* umid_length,
                     uint64_t* set_length);
int arrimxf_compare_package_umid_with_file_umid(const uint8_t* clip_umid32, const uint8_t* package_umid32);

/* Reading getters. */
int arrimxf_get_duration(arrimxf_file_t* file, uint64_t* frames);
int arrimxf_edit_unit_size(arrimxf_file_t* file, uint64_t* bytes);
int arrimxf_cp_sizes(arrimxf_file_t* file, uint64_t* sizes /* ARRIMXF_CP_SIZE_COUNT */);
int arrimxf_get_video_relative_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* offset);
int arrimxf_get_audio_relative_offset(arrimxf_file_t* file, uint64_t frame, uint32_t stream, uint64_t* offset);
int arrimxf_get_audio_frame_span(arrimxf_file_t* file, uint64_t frame, uint32_t stream, uint64_t* offset,
                                 uint64_t* size);
int arrimxf_get_audio_samples(arrimxf_file_t* file, uint64_t frame, uint32_t* samples);
int arrimxf_setup_audio_sample_sequence(arrimxf_audio_sample_sequence_t* sequence,
                                        const arrimxf_rational_t* sample_rate, const arrimxf_rational_t* edit_rate);
int arrimxf_audio_sample_sequence_get(arrimxf_file_t* file, arrimxf_audio_sample_sequence_t* sequence);
uint32_t arrimxf_audio_channel_offset(const arrimxf_audio_sample_sequence_t* sequence, uint32_t bits_per_sample,
                                      uint32_t alignment);
int arrimxf_get_index_data(arrimxf_file_t* file, uint64_t frame, arrimxf_index_data_t* data);
int arrimxf_get_index_entry(arrimxf_file_t* file, uint64_t frame, const uint8_t** entry);
int arrimxf_picture_essence_descriptor_get(arrimxf_file_t* file, arrimxf_picture_essence_descriptor_t** descriptor);
int arrimxf_number_of_audio_streams_get(arrimxf_file_t* file, uint32_t* count);
int arrimxf_number_of_data_streams_get(arrimxf_file_t* file, uint32_t* count);
int arrimxf_aes3_sound_essence_descriptor_get(arrimxf_file_t* file, uint32_t stream,
                                              arrimxf_sound_essence_descriptor_t** descriptor);
int arrimxf_data_essence_descriptor_get(arrimxf_file_t* file, uint32_t stream,
                                        arrimxf_data_essence_descriptor_t** descriptor);
int arrimxf_timecode_descriptor_get(arrimxf_file_t* file, arrimxf_timecode_descriptor_t** descriptor);
int arrimxf_metadata_variants_get(arrimxf_file_t* file, uint32_t* clip_variant, uint32_t* dynamic_variant);
int arrimxf_clip_xml_metadata_get(arrimxf_file_t* file, const arrimxf_xml_metadata_t** xml);
int arrimxf_descriptive_metadata_get(arrimxf_file_t* file, const arrimxf_dm_list_t** list);
/* Fills at most `capacity` records; -12 when the clip has more. */
int arrimxf_identifications_get(arrimxf_file_t* file, arrimxf_identification_t* records, uint32_t capacity,
                                uint32_t* count);
int arrimxf_identification_list_get(arrimxf_file_t* file, uint32_t unused, arrimxf_identification_list_t* list);
int arrimxf_identification_set_get(arrimxf_file_t* file, uint32_t index, const arrimxf_identification_t** record);
int arrimxf_ul_from_item_name_get(uint8_t* ul16, const char* item_name);
bool arrimxf_ul_by_item_name_check(const uint8_t* ul16, const char* item_name);
int arrimxf_media_buffer_address_set(arrimxf_media_buffer_t* buffer, uint8_t* address);
int arrimxf_media_buffer_address_invalidate(arrimxf_media_buffer_t* buffer);
int arrimxf_media_buffer_offset(arrimxf_media_buffer_t* view, const arrimxf_media_buffer_t* source, uint64_t offset);
/* The bytes provided, or a negative status. */
int64_t arrimxf_media_alloc(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t size);
void arrimxf_media_release(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer);
int arrimxf_index_buffer_init(arrimxf_file_t* file, uint64_t expected_frames);
/* Bytes of one index table segment. */
uint64_t arrimxf_calc_its_length(const arrimxf_essence_description_t* description, uint64_t segment_duration);
/* Frames in a partition of `seconds` seconds at the rate; 0 for a null or zero rate. */
uint64_t arrimxf_calc_segment_duration(const arrimxf_rational_t* edit_rate, uint32_t seconds);
bool arrimxf_layout_is_segmented(uint32_t layout);
bool arrimxf_layout_has_index_repetition(uint32_t layout);

/* Content packages, per-frame metadata and clip values. */
int arrimxf_get_cp_data(arrimxf_file_t* file, uint64_t frame, arrimxf_content_package_t* package);
int arrimxf_get_cp_dyn_metadata(arrimxf_file_t* file, const arrimxf_content_package_t* package,
                                arrimxf_dynamic_metadata_t* record);
int arrimxf_get_frame_dyn_metadata(arrimxf_file_t* file, uint64_t frame, arrimxf_dynamic_metadata_t* record);
int arrimxf_dyn_metadata(arrimxf_file_t* file, arrimxf_range_t range, arrimxf_dynamic_metadata_t* record);
int arrimxf_get_cp_metadata_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* offset, uint64_t* length);
/* The value must have the record's length (1, 2, 4, 8, 16 or 32 bytes). */
int arrimxf_read_item(const uint8_t* value, uint64_t length, const arrimxf_match_key_t* record, void* out);
int arrimxf_get_essence_types(arrimxf_file_t* file, uint32_t* picture_type, uint32_t* sound_type);
int arrimxf_get_file_layout(arrimxf_file_t* file, uint32_t* layout);
int arrimxf_get_framerate(arrimxf_file_t* file, arrimxf_rational_t* edit_rate, uint32_t* frame_layout,
                          uint32_t* drop_frame);
int arrimxf_get_start_timecode(arrimxf_file_t* file, uint64_t* frames);
int arrimxf_get_clip_umid(arrimxf_file_t* file, uint8_t* umid32);
int arrimxf_get_last_modified_time(arrimxf_file_t* file, uint8_t* timestamp8);
int arrimxf_get_creation_date(arrimxf_file_t* file, uint8_t* timestamp8);
int arrimxf_get_last_frame_before_offset(arrimxf_file_t* file, uint64_t file_offset, uint64_t* frame);
int arrimxf_get_essence_partition_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* partition_offset,
                                         uint64_t* overhead);
int arrimxf_copy_to_scratch_aligned(arrimxf_file_t* file, const arrimxf_media_buffer_t* buffer, uint64_t offset,
                                    uint64_t size, uint64_t* lead);

/* Scans the content package in `range`, the bytes at file offset `position` (from its system
 * metadata pack when the range holds one): continuity count against `expected_frame` (negative:
 * none), package UMID (open mode bit 2), picture, sound and data elements up to the start of the
 * next package. `sound_size` gets the value bytes of the first sound element, `package_size` the
 * package's bytes. 0; -20 when the end of the file cuts the package; -6, -7, -8, -9, -4. */
int arrimxf_recovery_scan_current_frame(arrimxf_file_t* file, uint64_t position, arrimxf_range_t range,
                                        int64_t expected_frame, uint64_t* sound_size, uint64_t* package_size);
/* The item at the start of `range` must match `key`: the distance to the item after it, a following
 * fill item included; without a fill item the next key must match `next_key` (null: the sound key
 * after a sound element, else the system metadata pack). A key status, or -20 when the range cuts
 * the item. */
int64_t arrimxf_check_skip_item(arrimxf_file_t* file, arrimxf_range_t range, const arrimxf_match_key_t* key,
                                const arrimxf_match_key_t* next_key);

/* Frame counting and recovery. */
int arrimxf_count_frames(arrimxf_file_t* file, uint64_t* frames);
int arrimxf_attempt_recovery(arrimxf_file_t* file, arrimxf_recovery_result_t* result);
int arrimxf_apply_recovery(arrimxf_file_t* file, const arrimxf_recovery_result_t* result);

/* Streaming reader: buffers in stream order, the header first, then one package per buffer. */
arrimxf_file_t* arrimxf_stream_init(uint32_t mode, int* status, uint64_t unused0, uint64_t unused1, uint64_t unused2,
                                    uint64_t unused3, arrimxf_read_callback_t read, arrimxf_write_callback_t write,
                                    arrimxf_size_callback_t size, arrimxf_alloc_callback_t alloc,
                                    arrimxf_release_callback_t release, arrimxf_uuid_callback_t uuid,
                                    arrimxf_cpyin_callback_t cpyin, arrimxf_cpyout_callback_t cpyout,
                                    arrimxf_attrib_callback_t get_attrib, arrimxf_frame_callback_t frame,
                                    void* user_data, uint64_t min_io);
int arrimxf_stream_feed(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t size);
int arrimxf_parse_init_header(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer);
int arrimxf_stream_init_cp_internals(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer);

#ifdef __cplusplus
}
#endif
