#pragma once
// Inside the arrimxf_ library: the file, builder and content-package buffer records, the library
// configuration and static memory plan, and the log helpers the library's sources share. Not part
// of the public interface (ArriMxf.h).

#include "mxf/ArriMxf.h"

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
    int32_t static_slot;             // -1 in dynamic mode
};

constexpr uint32_t kArrimxfWriteStackDepth = 32;

struct arrimxf_file
{
    arrimxf_callbacks_t callbacks;
    uint32_t open_mode;
    uint32_t state_flags;
    int32_t static_slot;             // -1 in dynamic mode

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
constexpr uint64_t kBuilderAreaSize = 46792;   // builder record with its 16,384-byte work buffer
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

// Whether arrimxf_metadata_convert_init has run (and arrimxf_metadata_convert_exit not since).
bool ConversionsInitialized();

// Logs "%s: called with 0 pointer" (level 0) and gives -1.
int NullArgument(const char* function);
bool LogLevelPasses(unsigned level);

} // namespace arrimxf
