#pragma once
// The writing half of the arrimxf_ library: a builder that describes a clip (layout, alignments,
// call-backs, essence streams, time code, identification, metadata variants), and the clip writer
// that turns it into one OP1a file through the caller's write call-back. The library writes no
// byte itself; any flush may answer -16 until the caller hands a buffer back with
// arrimxf_notify_write_done, and the same call then continues where it stopped.

#include "mxf/ArriMxfRecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* File layouts. */
#define ARRIMXF_LAYOUT_INDEX_IN_HEADER 1u
#define ARRIMXF_LAYOUT_SINGLE_BODY 2u
#define ARRIMXF_LAYOUT_SEGMENTED 3u
#define ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX 4u
#define ARRIMXF_LAYOUT_TRIADS 5u

/* Alignment flags (word 2 of the alignment record). */
#define ARRIMXF_ALIGN_PURE_LINEAR_WRITE 0x02u
#define ARRIMXF_ALIGN_ALWAYS_MULTIPLE_MAPPINGS 0x08u
#define ARRIMXF_CP_FLAG_ALIGN_PICTURE_ESSENCE_NOT_KLV 0x10u
#define ARRIMXF_ALIGN_EXTENDED_UMID 0x80u

/* Picture container types beyond the essence types of ArriMxfRecords.h. */
#define ARRIMXF_PICTURE_CONTAINER_NONE 6u

typedef struct arrimxf_alignments
{
    uint32_t kag;               /* partition alignment (at least 1) */
    uint32_t package_alignment; /* 0: none */
    uint32_t flags;
    uint32_t reserved;
    uint32_t picture_start_alignment; /* 0: none */
    uint32_t frame_alignment;         /* 0: none */
} arrimxf_alignments_t;

/* The eleven package layout values of arrimxfb_cp_sizes, in order. */
typedef struct arrimxf_builder_cp_sizes
{
    uint32_t package_size; /* 0 when packages vary */
    uint32_t system_item_length;
    uint32_t picture_ber_size;
    uint32_t video_hdr; /* picture element head: key and length field */
    uint32_t picture_bytes;
    uint32_t picture_trailer;
    uint32_t sound_element_head; /* 20 with sound, else 0 */
    uint32_t sound_slot_size;    /* per channel */
    uint32_t sound_part_size;
    uint32_t data_part_size; /* 8,192 or 0 */
    uint32_t picture_start;
} arrimxf_builder_cp_sizes_t;

/* ---------------------------------------------------------------------------------------------
 * KLV building blocks
 * ------------------------------------------------------------------------------------------- */

/* field_size in: 0 chooses the shortest of 1, 2, 4, 8; 1, 2, 4, 5 or 8 forces it. */
int arrimxf_write_ber_length(uint8_t* out, uint64_t length, uint32_t* field_size);
/* Fill item key and BER length of a value of `length` bytes; returns 16 + BER size. */
int64_t arrimxf_write_filler_header(uint8_t* out, uint64_t length, uint32_t* field_size);
int arrimxf_fill_umid_smpte_header(uint8_t* out16);

/* ---------------------------------------------------------------------------------------------
 * Builder
 * ------------------------------------------------------------------------------------------- */

arrimxf_builder_t* arrimxf_builder_create(void);
int arrimxfb_set_partition_duration(arrimxf_builder_t* builder, uint32_t seconds);
int arrimxfb_file_layout(arrimxf_builder_t* builder, uint32_t layout);
int arrimxfb_constraints_alignments_set(arrimxf_builder_t* builder, const arrimxf_alignments_t* alignments);
int arrimxfb_callbacks(arrimxf_builder_t* builder, const arrimxf_callbacks_t* callbacks);
int arrimxfb_number_of_audio_streams_set(arrimxf_builder_t* builder, uint32_t streams, uint32_t hw_streams);
int arrimxfb_aes3_sound_essence_descriptor_set(arrimxf_builder_t* builder, uint32_t stream_index,
                                               const arrimxf_sound_essence_descriptor_t* descriptor);
int arrimxfb_number_of_data_streams_set(arrimxf_builder_t* builder, uint32_t count);
int arrimxfb_data_essence_descriptor_set(arrimxf_builder_t* builder, uint32_t stream_index,
                                         const arrimxf_data_essence_descriptor_t* descriptor);
int arrimxfb_vbe_data_set(arrimxf_builder_t* builder, uint64_t bit_rate, uint32_t value);
int arrimxfb_timecode_descriptor_set(arrimxf_builder_t* builder, const arrimxf_timecode_descriptor_t* timecode);
int arrimxfb_picture_essence_descriptor_set(arrimxf_builder_t* builder,
                                            const arrimxf_picture_essence_descriptor_t* descriptor);
int arrimxfb_identification_set_set(arrimxf_builder_t* builder, const arrimxf_identification_t* identification);
int arrimxfb_metadata_variants_set(arrimxf_builder_t* builder, uint32_t clip_variant, uint32_t dynamic_variant);
int arrimxfb_metadata_dynamic_md_udam_label_set(arrimxf_builder_t* builder, const uint8_t* label16);
int arrimxfb_metadata_distinguished_values_flag_set(arrimxf_builder_t* builder, uint32_t on);
int arrimxfb_adopt_identification_list(arrimxf_builder_t* builder, const arrimxf_identification_list_t* list);
/* Adopts the identifications and each generation's static metadata of an open clip of an earlier
 * generation: the next clip lists them before its own and carries the old blocks. -11 in static mode. */
int arrimxfb_adopt_metadata_history(arrimxf_builder_t* builder, arrimxf_file_t* reader);
int arrimxfb_descriptive_metadata_set(arrimxf_builder_t* builder, const arrimxf_dm_list_t* list);
int arrimxfb_essence_configuration_done_trigger(arrimxf_builder_t* builder);
int arrimxfb_cp_sizes(arrimxf_builder_t* builder, arrimxf_builder_cp_sizes_t* sizes);
/* Estimated frame size of the configured builder (0 before the done trigger). */
uint64_t arrimxfb_estimated_frame_size(const arrimxf_builder_t* builder);
int arrimxfb_get_audio_header(arrimxf_builder_t* builder, uint8_t* buffer, uint32_t buffer_size, uint32_t stream_index,
                              uint32_t flags);
int arrimxfb_get_audio_trailer(arrimxf_builder_t* builder, uint8_t* buffer, uint32_t buffer_size, uint32_t stream_index,
                               uint32_t flags);
/* Frames that fit a file of `size_limit` bytes with the estimated frame size: -12 and 0 when none. */
int arrimxfb_get_remaining_frames(arrimxf_builder_t* builder, uint64_t size_limit, uint64_t* frames);
/* Frames of `frame_size` bytes that fit `rest` bytes of a segmented layout, body partitions of
 * `seconds` with their index segments (and the footer's copy with `index_repetition`, and a
 * repeated header of `header_size` per partition in layout 5): -12 and 0 when none fits. */
int arrimxf_calc_body_frames_from_size(const arrimxf_builder_t* builder, uint32_t kag, int64_t rest,
                                       uint64_t frame_size, uint32_t seconds, uint32_t index_repetition,
                                       uint64_t header_size, uint64_t* frames);
/* -10 with the missing piece logged unless the builder has its basic configuration, a layout and
 * its alignments. */
int arrimxfb_check_prerequisites(const arrimxf_builder_t* builder);
/* Accept any record given with a non-zero size (-1 otherwise). */
int arrimxfb_picture_essence_descriptor_consistency_check(const arrimxf_picture_essence_descriptor_t* descriptor,
                                                          size_t size);
int arrimxfb_timecode_descriptor_consistency_check(const arrimxf_timecode_descriptor_t* timecode, size_t size);
/* Builds the package head template when needed and completes the package (see arrimxf_add_cp_structures). */
int arrimxfb_add_cp_structures(arrimxf_builder_t* builder, arrimxf_media_buffer_t* media_buffer, uint32_t sample_count);
/* Writes one frame's dynamic metadata into the builder's package template. */
int arrimxfb_put_frame_metadata(arrimxf_builder_t* builder, const arrimxf_dynamic_metadata_t* frame_md);

/* ---------------------------------------------------------------------------------------------
 * Clip writer
 * ------------------------------------------------------------------------------------------- */

/* A package buffer handed to arrimxf_add_cp_structures: the caller's picture bytes sit at
 * picture_start (arrimxfb_cp_sizes), its sound samples at the sound element values; the writer
 * fills the structure around them and records the package size. */
typedef struct arrimxf_cp_record
{
    arrimxf_media_buffer_t buffer;
    uint32_t picture_bytes; /* this frame's picture bytes (VBE) */
    uint32_t sample_count;  /* sound samples of this frame */
    uint32_t package_size;  /* out */
    uint32_t sound_offset;  /* out: offset of the first sound element */
    int8_t temporal_offset;
    int8_t key_frame_offset;
    uint8_t flags; /* index entry flags */
    uint8_t reserved;
} arrimxf_cp_record_t;

arrimxf_file_t* arrimxf_file_create(arrimxf_builder_t* builder, const uint8_t* umid32, int* status);
arrimxf_file_t* arrimxf_stream_create(arrimxf_builder_t* builder, const uint8_t* umid32, int* status);
int arrimxf_start_clip(arrimxf_file_t* file, uint64_t reserved);
/* Where the picture bytes of the next package go and the package's size for `picture_bytes`. */
int arrimxf_cp_layout_for(arrimxf_file_t* file, uint32_t picture_bytes, uint32_t* picture_start, uint32_t* sound_start,
                          uint32_t* package_size);
int arrimxf_add_cp_structures(arrimxf_file_t* file, arrimxf_cp_record_t* record, uint32_t sample_count);
/* After arrimxf_add_cp_structures: the frame's dynamic metadata into the package (RDD 55 data area,
 * or the legacy block of variant 1); only present values are written. */
int arrimxf_put_frame_metadata(arrimxf_file_t* file, arrimxf_cp_record_t* record,
                               const arrimxf_dynamic_metadata_t* frame_md);
int arrimxf_add_frame(arrimxf_file_t* file, arrimxf_cp_record_t* record, uint64_t* offset);
int arrimxf_finalize_clip(arrimxf_file_t* file, uint64_t* file_size);
int arrimxf_notify_write_done(arrimxf_file_t* file, arrimxf_media_buffer_t* media_buffer);
int arrimxf_get_remaining_frames(arrimxf_file_t* file, uint64_t size_limit, uint64_t* frames);
int arrimxf_creation_time(arrimxf_file_t* file, const uint8_t* timestamp8);
int arrimxf_modification_time(arrimxf_file_t* file, const uint8_t* timestamp8);
int arrimxf_clip_xml_metadata_set(arrimxf_file_t* file, const arrimxf_xml_metadata_t* block);
/* Replaces the clip's descriptive metadata sets before the clip starts (payloads copied into the
 * handle): -12 above 10 sets or when the payloads do not fit, -9 once started. */
int arrimxf_descriptive_metadata_set(arrimxf_file_t* file, const arrimxf_dm_list_t* list);
/* The clip UMID (kind 0), the source package's (1: byte 16 plus one) or the packages' (2: also byte
 * 12 = 0x33 with extended UMIDs); -2 for another kind. */
int arrimxf_write_umid(arrimxf_file_t* file, uint8_t* out32, uint32_t kind);
/* The offset of the first sound element in the package of `record` (its picture bytes), stored in
 * record->sound_offset: from a write handle, or from the builder's package layout. */
int arrimxf_frame_audio_offset(arrimxf_file_t* file, arrimxf_cp_record_t* record);
int arrimxf_frame_audio_offset_from_cpd(const arrimxf_builder_t* builder, arrimxf_cp_record_t* record);
int arrimxf_get_uuid(arrimxf_file_t* file, uint8_t* out16);

/* MXF-Live values of a streaming clip, written in its header metadata. */
typedef struct arrimxf_streaming_md
{
    uint8_t segment_of_interest;
    uint8_t primary_stream;
    uint8_t streaming_mode;
    uint8_t reserved;
    uint32_t stream_generation_index;
} arrimxf_streaming_md_t;

/* The values are kept by reference: they must stay valid while header metadata is written. */
typedef struct arrimxf_streaming_md_record
{
    const arrimxf_streaming_md_t* values;
    uint64_t value;
} arrimxf_streaming_md_record_t;

/* Streaming handles only (-14 otherwise); a record with null values turns MXF-Live off. */
int arrimxf_set_streaming_md(arrimxf_file_t* file, const arrimxf_streaming_md_record_t* record);

/* Partition packs, index table segments (the window advances by the bytes written). */
int64_t arrimxf_write_partition_header(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint32_t kind,
                                       uint64_t this_offset, uint64_t header_bytes, uint64_t index_bytes,
                                       bool carries_essence);
int64_t arrimxf_write_its(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer);

/* What the writer recorded of the file it wrote: partition packs in file order and the footer. */
typedef struct arrimxf_written_partition
{
    uint64_t this_partition;
    uint64_t previous_partition;
    uint64_t footer_partition;
    uint64_t header_byte_count;
    uint64_t index_byte_count;
    uint32_t index_sid;
    uint32_t body_sid;
    uint32_t kag;
    uint8_t kind;
    uint8_t status;
} arrimxf_written_partition_t;

/* Copies up to `capacity` records of the partitions written so far; `count` gets their number. */
int arrimxf_written_partitions_get(arrimxf_file_t* file, arrimxf_written_partition_t* records, uint32_t capacity,
                                   uint32_t* count);

/* Deep-copies the descriptor's subdescriptors and their data into `area` (filled from its end
 * downward) and points the copy at them; `space` gets the bytes used. -12 when they do not fit. */
int arrimxf_essence_subdescriptors_copy(const arrimxf_picture_essence_descriptor_t* descriptor,
                                        arrimxf_picture_essence_descriptor_t* copy, uint8_t* area, uint64_t size,
                                        uint64_t* space);

/* The header-metadata writer of a handle: local sets that a set references are pushed on the
 * handle's write stack (arrimxf_write_stack_push) while it is written, and follow it. */
typedef struct arrimxf_set_writer arrimxf_set_writer_t;
/* Pops the set on top of the write stack and writes it whole (key, length, Instance UID, items)
 * through `writer`, followed by the sets it pushes in turn; 0 also when the stack is empty. */
int arrimxf_write_stack_process(arrimxf_file_t* file, arrimxf_set_writer_t* writer);

#ifdef __cplusplus
}
#endif
