#pragma once
// Inside the arrimxf_ library: the file, builder and content-package buffer records, the library
// configuration and static memory plan, and the log helpers the library's sources share. Not part
// of the public interface (the ArriMxf*.h headers).

#include "mxf/ArriMxfRecords.h"
#include "mxf/common/MxfWriterConfig.h"

#include <cstddef>
#include <cstdint>

// State flags of a file object.
constexpr uint32_t kArrimxfStateRecoveryNeeded = 1u << 0;
constexpr uint32_t kArrimxfStateRdd55 = 1u << 13;
constexpr uint32_t kArrimxfStateWriteFile = 1u << 31;

// Partition limit of a file in dynamic mode.
constexpr uint32_t kArrimxfDynamicPartitionLimit = 81920;
// Frame capacity of a builder in dynamic mode.
constexpr uint64_t kArrimxfDynamicFrameCapacity = 9830400;

struct arrimxf_cpbuffers
{
    uint8_t* data;
    uint64_t capacity;
    int32_t reference_count;
    uint32_t head_length;
    uint8_t* data_area;
    uint64_t data_area_size;
};

// Size of the content-package template work buffer of a static builder slot.
constexpr uint32_t kArrimxfBuilderWorkBufferSize = 16384;

struct arrimxf_builder
{
    // Static mode: the slot's record, pointing at the work buffer after this record; dynamic mode:
    // null until the writer allocates one (arrimxf_cpbuffers_alloc).
    arrimxf_cpbuffers_t* cpbuffers;
    arrimxf_cpbuffers_t static_cpbuffers;
    uint8_t* metadata_buffer;
    uint32_t metadata_buffer_size;
    uint8_t* builder_buffer;
    uint32_t builder_buffer_size;
    uint64_t frame_capacity;
    int32_t static_slot;                   // -1 in dynamic mode
    arrimxf::writer::BuilderConfig writer; // the clip description (zero until arrimxf_builder_create)
};

// State flags the reader sets besides the ones above.
constexpr uint32_t kArrimxfStateFirstFrameScan = 1u << 1;
constexpr uint32_t kArrimxfStateIndexEntries = 1u << 3;
constexpr uint32_t kArrimxfStateFooterMetadata = 1u << 7;
constexpr uint32_t kArrimxfStateMetadataFromFooter = 1u << 8;
constexpr uint32_t kArrimxfStateSinglePartition = 1u << 11;
constexpr uint32_t kArrimxfStateExtendedUmid = 1u << 14;
constexpr uint32_t kArrimxfStateStream = 1u << 23;

// One delta entry of an index table segment.
struct arrimxf_delta_entry
{
    uint8_t position_table_index;
    uint8_t slice;
    uint32_t element_delta;
};

// Values of one partition pack.
struct arrimxf_partition_values
{
    uint8_t kind;   // key byte 13: 2 header, 3 body, 4 footer
    uint8_t status; // key byte 14
    uint32_t kag_size;
    uint64_t this_partition;
    uint64_t previous_partition;
    uint64_t footer_partition;
    uint64_t header_byte_count;
    uint64_t index_byte_count;
    uint32_t index_sid;
    uint64_t body_offset; // essence stream offset of the partition's first essence byte
    uint32_t body_sid;
    uint64_t pack_size; // key, length field and value
    uint64_t skip;      // pack and a following fill item
};

// Everything the reading half keeps per clip.
struct arrimxf_reader
{
    // Partitions: the header's own pack, the footer's, and the one whose metadata was parsed.
    arrimxf_partition_values header_partition;
    arrimxf_partition_values footer_partition;
    arrimxf_partition_values metadata_partition;
    uint64_t metadata_partition_offset; // partition-relative
    uint64_t header_metadata_end;
    // File offset of the random index pack when the end of the file names and holds it (0: not known).
    uint64_t rip_offset;

    // Essence detection from the metadata partition pack.
    uint32_t picture_type;
    uint32_t sound_type;
    uint32_t dynamic_variant;
    uint8_t containers[6][16];
    uint32_t container_count;
    bool multiple_mappings;
    const arrimxf_match_key_t* picture_element_key;
    const arrimxf_match_key_t* sound_element_key;
    const arrimxf_match_key_t* data_element_key;
    const arrimxf_match_key_t* picture_descriptor_key;
    const arrimxf_match_key_t* sound_descriptor_key;
    const arrimxf_match_key_t* data_descriptor_key;
    uint32_t data_stream_count;

    // Header metadata values.
    uint32_t index_sid;
    uint32_t body_sid;
    uint8_t package_umid[32];
    bool package_umid_known;
    uint8_t creation_date[8];
    uint8_t modified_date[8];
    arrimxf_timecode_descriptor_t timecode;
    uint64_t duration;
    bool duration_known;
    arrimxf_picture_essence_descriptor_t picture;
    uint32_t sound_count;
    arrimxf_sound_essence_descriptor_t sound[ARRIMXF_MAX_SOUND_STREAMS];
    arrimxf_data_essence_descriptor_t* data[ARRIMXF_MAX_DATA_STREAMS];

    // Metadata buffer use from its end (records) and from its start (payloads).
    uint64_t metadata_used_end;
    uint64_t metadata_used_start;

    // ARRI clip metadata.
    arrimxf_dm_list_t dm;
    arrimxf_xml_metadata_t xml;
    bool xml_present;
    arrimxf_identification_list_t* identification_cache;
    uint8_t clip_generation_uid[16];
    // Legacy (variant 1) metadata: values inside the header buffer, and the header block copied
    // into a zeroed 4,096-byte record (null until the conversion made it).
    arrimxf_range_t legacy_header_block;
    arrimxf_range_t legacy_look_information;
    arrimxf_range_t legacy_lut_blocks[4];
    arrimxf_range_t legacy_video_parameters;
    arrimxf_range_t legacy_lut_design;
    arrimxf_arri_file_header_t* legacy_header;

    // Index tables.
    bool index_initialized;
    uint32_t layout;
    uint64_t constant_package_size;
    uint32_t slice_count;
    uint32_t delta_count;
    arrimxf_delta_entry deltas[ARRIMXF_MAX_DELTA_ENTRIES];
    uint64_t segment_duration;
    uint32_t index_entry_length;
    uint64_t segment_stride;
    uint64_t segment_spacing;
    uint64_t first_segment_offset; // file offset of the first segment's key
    uint64_t segment_count;
    uint64_t segments_loaded;
    uint64_t partition_segment_duration;
    uint64_t index_entry_capacity; // entries the index buffer holds
    uint64_t entries_known;        // entries filled from the file (index or package walk)

    // Package layout, learned on the first frame access.
    bool cp_known;
    uint64_t essence_start; // file offset
    uint64_t partition_overhead;
    uint32_t essence_partition;  // layout 5: 0 or 1
    uint64_t system_item_length; // picture element offset in a package
    uint32_t picture_length_size;
    uint64_t picture_header_size;
    uint64_t picture_constant_size;
    uint32_t sound_header_size;
    uint32_t sound_stride;
    uint64_t data_element_offset;
    bool has_system_item;
    arrimxf_audio_sample_sequence_t audio_sequence;
    bool audio_sequence_known;
    uint64_t estimated_package_size;
    uint64_t recovered_end; // file offset after the last package recovery found (0: none)

    // Streaming.
    bool header_seen;
    uint64_t stream_partition_header_size;
};

constexpr uint32_t kArrimxfWriteStackDepth = 32;

struct arrimxf_file
{
    arrimxf_callbacks_t callbacks;
    uint32_t open_mode;
    uint32_t state_flags;
    int32_t static_slot; // -1 in dynamic mode

    // Scratch buffer (ARRIMXF_SCRATCH_BUFFER_SIZE bytes); each buffer remembers whether the
    // caller's alloc call-back gave it, so that it goes back the same way.
    arrimxf_media_buffer_t scratch;
    uint8_t* scratch_data;
    uint64_t scratch_capacity;
    bool scratch_from_callback;

    // Header metadata: the buffer that holds it and the range of the parsed bytes.
    arrimxf_media_buffer_t header_buffer;
    bool header_from_callback;
    arrimxf_range_t header_metadata;

    // Recovery search buffer (held only while a recovery search runs).
    arrimxf_media_buffer_t recovery_buffer;
    bool recovery_held;
    bool recovery_from_callback;

    // Writing.
    uint8_t* write_buffer;
    arrimxf_cpbuffers_t* cpbuffers;

    // Tables: carved from the static slot, or allocated in dynamic mode.
    uint32_t partition_limit;
    uint64_t* partition_offsets;
    uint32_t* partition_flags;
    uint8_t* index_buffer;
    uint64_t index_buffer_size;
    uint8_t* item_area;
    uint64_t item_area_size;
    uint8_t* metadata_buffer;
    uint64_t metadata_buffer_size;

    // Read position.
    uint64_t position;
    uint64_t run_in;
    uint64_t footer_offset;
    uint64_t file_size;
    uint32_t partition_count;

    // Header metadata structure found by the KLV primitives.
    arrimxf_range_t primer;          // value of the primer pack; data null when not found
    arrimxf_range_t identifications; // value of the preface's identifications array
    int64_t active_generation;       // -1 until set
    uint32_t metadata_variant;

    arrimxf_match_key_t write_stack[kArrimxfWriteStackDepth];
    uint32_t write_stack_count;

    // Reading half.
    arrimxf_reader reader;
};

namespace arrimxf {

// Library configuration kept by arrimxf_init (w0, w1, w2).
struct Configuration
{
    uint32_t metadataBufferSize = 0;
    uint32_t builderBufferSize = 0;
    uint32_t headerByteCount = 0;
};
const Configuration& CurrentConfiguration();

// Static memory plan.
constexpr uint32_t kStaticSlotCount = 4;
constexpr uint64_t kBuilderAreaSize = 46792; // builder record with its 16,384-byte work buffer
constexpr uint64_t kFileRecordAreaSize = 34168;
constexpr uint64_t kIndexBytesPerPartition = 1976;
constexpr uint64_t kItemAreaSize = 18000;
constexpr uint64_t kSpareBytesPerPartition = 85;
constexpr uint64_t kSlotConstantBytes = 98960;

static_assert(sizeof(arrimxf_file) <= kFileRecordAreaSize - 8, "file record must fit its slot area");
static_assert(sizeof(arrimxf_builder) + kArrimxfBuilderWorkBufferSize <= kBuilderAreaSize - 16,
              "builder record and work buffer must fit their slot area");
static_assert(alignof(arrimxf_file) <= 8 && alignof(arrimxf_builder) <= 8, "slot regions are 8-aligned");

// Slot size S = w1 + P x 2,073 + 2 x w0 + 98,960 with P = w5 / 120 + 1 (64-bit).
uint64_t StaticSlotSize(uint32_t metadataBufferSize, uint32_t builderBufferSize, uint32_t frameCount);
uint32_t StaticPartitionLimit(uint32_t frameCount);

struct StaticStateView
{
    bool staticMode;
    uint32_t maxClipCount;
    uint32_t frameCount;
    uint32_t partitionLimit;
    uint64_t slotSize;
    uint64_t bufferSize;
    const uint8_t* buffer;
};
StaticStateView StaticState();

// Matches a key against a record under its mask without logging: 0, -7 (SMPTE header differs) or
// -6. The generic partition pack also needs a partition kind 2..4 and a status 1..4.
int KeyMatch(const uint8_t* key, const arrimxf_match_key_t& record);
// The same for a key record a clip may never have set (a damaged clip): no record matches nothing.
inline int KeyMatch(const uint8_t* key, const arrimxf_match_key_t* record)
{
    return record == nullptr ? ARRIMXF_ERR_NO_MATCH : KeyMatch(key, *record);
}

// Whether arrimxf_metadata_convert_init has run (and arrimxf_metadata_convert_exit not since).
bool ConversionsInitialized();

// Logs "%s: called with 0 pointer" (level 0) and gives -1.
int NullArgument(const char* function);
bool LogLevelPasses(unsigned level);

} // namespace arrimxf
