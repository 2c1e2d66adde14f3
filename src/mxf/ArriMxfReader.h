#pragma once
// Reading clips with the arrimxf_ library: opening, KLV primitives, index tables and frame location,
// getters, content packages with their per-frame metadata, and the streaming reader.

#include "mxf/ArriMxfRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Records of reading
 * ------------------------------------------------------------------------------------------- */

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

/* ---------------------------------------------------------------------------------------------
 * Opening, partition packs and media buffers
 * ------------------------------------------------------------------------------------------- */

/* Opening (mode: ARRIMXF_MODE_ bits). status: 0 or 1 (recovery needed) on success, else the failure. */
arrimxf_file_t* arrimxf_open(uint32_t mode, int* status, const arrimxf_callbacks_t* callbacks);
int arrimxf_synchronize(arrimxf_file_t* file, bool remember_run_in);
int arrimxf_read_init_header(arrimxf_file_t* file);
/* file_offset below 0 counts from the end. Bytes read, 0 at or past the end, -4, -1. */
int64_t arrimxf_file_read(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t offset_in_buffer,
                          int64_t file_offset, uint64_t size);

/* Partition packs. */
int arrimxf_parse_partition_pack_header(arrimxf_file_t* file, arrimxf_range_t pack);
int arrimxf_parse_partition_pack_flags(arrimxf_file_t* file, arrimxf_range_t pack, uint32_t* flags);

/* Copies out of a caller's media buffer; the length copied or a negative status. */
int64_t arrimxf_cpyin(arrimxf_file_t* file, void* destination, const arrimxf_media_buffer_t* buffer,
                      uint64_t source_offset, uint64_t length);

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
 * Index tables, frame location and getters
 * ------------------------------------------------------------------------------------------- */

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
/* Bytes of one index table segment. */
uint64_t arrimxf_calc_its_length(const arrimxf_essence_description_t* description, uint64_t segment_duration);
/* Frames in a partition of `seconds` seconds at the rate; 0 for a null or zero rate. */
uint64_t arrimxf_calc_segment_duration(const arrimxf_rational_t* edit_rate, uint32_t seconds);
bool arrimxf_layout_is_segmented(uint32_t layout);
bool arrimxf_layout_has_index_repetition(uint32_t layout);

/* ---------------------------------------------------------------------------------------------
 * Content packages, per-frame metadata and clip values
 * ------------------------------------------------------------------------------------------- */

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

/* ---------------------------------------------------------------------------------------------
 * Streaming reader: buffers in stream order, the header first, then one package per buffer
 * ------------------------------------------------------------------------------------------- */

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
