// Library-wide start and end with the static memory plan and the conversions' start and end, and
// the file, builder and content-package buffer objects.
//
// The static plan lays slot k at k x S in one buffer, and that buffer is one anonymous private
// mapping: fresh pages read as zero, so nothing is written and nothing becomes resident at start. A
// released slot goes back to zero through madvise.

#include "mxf/ArriMxfLibrary.h"
#include "mxf/common/MxfInternal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Upper bound on the whole static buffer: arrimxf_init rejects a plan whose slot size times clip
// count reaches 2^32 bytes, so every offset into the buffer fits 32 bits.
constexpr uint64_t kStaticTotalLimit = 1ull << 32;
// Frames per partition in the static plan: StaticPartitionLimit gives frameCount / 120 + 1
// partitions, so 1,000 frames give 9 and 119 frames give 1.
constexpr uint32_t kPartitionFramesDivisor = 120;

// Offsets (from the start of the static buffer) of one slot's regions. Each region starts on an
// 8-byte boundary; the few bytes this costs come out of the slot's spare bytes.
struct SlotLayout
{
    // Record and its 16,384-byte work buffer share the first kBuilderAreaSize bytes of the slot,
    // from the slot's base.
    uint64_t builderRecord = 0;
    uint64_t builderMetadata = 0;
    uint64_t builderBuffer = 0;
    // Unaligned boundary between the builder half and the file half of the slot; CleanBuilderArea
    // zeroes up to it and CleanFileArea from it, so the two halves can be cleared independently.
    uint64_t fileArea = 0;
    uint64_t fileRecord = 0;
    uint64_t partitionOffsets = 0;
    uint64_t partitionFlags = 0;
    uint64_t indexBuffer = 0;
    uint64_t itemArea = 0;
    uint64_t fileMetadata = 0;
    uint64_t end = 0;
};

// Whole static-mode state; arrimxf_init builds one in a local and copies it into gPlan only once
// every step has succeeded.
struct StaticPlan
{
    bool staticMode = false;
    uint32_t maxClipCount = 0;
    uint32_t frameCount = 0;
    uint32_t partitionLimit = 0;
    // Nonzero while the slot's builder or file object is handed out; the lookups by pointer only
    // accept in-use slots.
    uint8_t builderInUse[arrimxf::kStaticSlotCount] = {};
    uint8_t fileInUse[arrimxf::kStaticSlotCount] = {};
    // A clean area reads as zero; allocation of a clean area writes nothing.
    bool builderClean[arrimxf::kStaticSlotCount] = {};
    bool fileClean[arrimxf::kStaticSlotCount] = {};
    arrimxf_builder* builderSlots[arrimxf::kStaticSlotCount] = {};
    arrimxf_file* fileSlots[arrimxf::kStaticSlotCount] = {};
    // Filled only for slots below maxClipCount; the rest stay zero and are never used.
    SlotLayout layouts[arrimxf::kStaticSlotCount];
    uint64_t slotSize = 0;
    uint64_t bufferSize = 0;
    uint8_t* buffer = nullptr;
};

StaticPlan gPlan;
arrimxf::Configuration gConfiguration;
// Written only by the conversions' start and end (which the caller serialises); read by
// conversions on any thread.
std::atomic<bool> gConversionsInitialized{false};

// Rounds up to a multiple of 8, e.g. 46,797 becomes 46,800 and 46,800 stays.
uint64_t AlignUp8(uint64_t value)
{
    return (value + 7) & ~uint64_t{7};
}

// Lays the regions out in the order builder record, builder metadata, builder buffer, file record,
// partition offsets (8 bytes each), partition flags (4 bytes each), index buffer (1,976 bytes per
// partition), item area and file metadata. Base is slot x S and need not be 8-aligned because S
// need not be. Each region starts at the aligned cursor, and the cursor then advances by the
// region's size. StaticSlotSize budgets the same sizes plus 85 spare bytes per partition.
SlotLayout ComputeLayout(uint64_t base, uint64_t slotSize, uint32_t metadataSize, uint32_t builderSize,
                         uint32_t partitionLimit)
{
    SlotLayout layout;
    const uint64_t partitions = partitionLimit;
    layout.builderRecord = AlignUp8(base);
    uint64_t cursor = base + arrimxf::kBuilderAreaSize;
    layout.builderMetadata = AlignUp8(cursor);
    cursor = layout.builderMetadata + metadataSize;
    layout.builderBuffer = AlignUp8(cursor);
    cursor = layout.builderBuffer + builderSize;
    layout.fileArea = cursor;
    layout.fileRecord = AlignUp8(cursor);
    // Advances from the unaligned cursor, so the file area's size counts from fileArea and the
    // alignment shift is taken out of kFileRecordAreaSize; the static_asserts leave 8 bytes for
    // it.
    cursor += arrimxf::kFileRecordAreaSize;
    layout.partitionOffsets = AlignUp8(cursor);
    cursor = layout.partitionOffsets + partitions * 8;
    layout.partitionFlags = AlignUp8(cursor);
    cursor = layout.partitionFlags + partitions * 4;
    layout.indexBuffer = AlignUp8(cursor);
    cursor = layout.indexBuffer + partitions * arrimxf::kIndexBytesPerPartition;
    layout.itemArea = AlignUp8(cursor);
    cursor = layout.itemArea + arrimxf::kItemAreaSize;
    layout.fileMetadata = AlignUp8(cursor);
    layout.end = layout.fileMetadata + metadataSize;
    // The alignment shifts add up to at most 28 bytes; the slot has at least 85 spare bytes.
    if (layout.end > base + slotSize)
        std::abort();
    return layout;
}

// Returns memory of the static mapping to zero: whole pages are dropped (they read as zero again
// and stop being resident), only the partial pages at the two ends are written.
void ZeroStaticRange(uint64_t begin, uint64_t end)
{
    // Empty or reversed ranges write nothing.
    if (end <= begin)
        return;
    // With 4,096-byte pages, begin 5,000 and end 20,000 give firstWhole 8,192 and lastWhole
    // 16,384: bytes 5,000..8,192 and 16,384..20,000 are written and 8,192..16,384 is dropped. With
    // begin 5,000 and end 7,000, firstWhole 8,192 is not below lastWhole 4,096, so the whole range
    // is written with memset.
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t firstWhole = (begin + page - 1) / page * page;
    const uint64_t lastWhole = end / page * page;
    uint8_t* const buffer = gPlan.buffer;
    if (firstWhole >= lastWhole) {
        std::memset(buffer + begin, 0, end - begin);
        return;
    }
    std::memset(buffer + begin, 0, firstWhole - begin);
    // When the kernel refuses to drop the pages, writing zeros keeps the result the same, only
    // resident.
    if (madvise(buffer + firstWhole, lastWhole - firstWhole, MADV_DONTNEED) != 0)
        std::memset(buffer + firstWhole, 0, lastWhole - firstWhole);
    std::memset(buffer + lastWhole, 0, end - lastWhole);
}

void CleanBuilderArea(uint32_t slot)
{
    // Zeroes from the slot base to fileArea, which covers the builder record, work buffer,
    // metadata and builder buffer; marking it clean lets the next arrimxf_builder_alloc skip
    // zeroing.
    ZeroStaticRange(slot * gPlan.slotSize, gPlan.layouts[slot].fileArea);
    gPlan.builderClean[slot] = true;
}

void CleanFileArea(uint32_t slot)
{
    // Zeroes from fileArea to the next slot's base, including the spare bytes at the end of the
    // slot.
    ZeroStaticRange(gPlan.layouts[slot].fileArea, (uint64_t{slot} + 1) * gPlan.slotSize);
    gPlan.fileClean[slot] = true;
}

// Scans only the configured slots and accepts only an in-use slot holding this exact pointer. It
// gives -1 in dynamic mode, where maxClipCount is 0, and for a pointer already handed back.
int StaticSlotOfFile(const arrimxf_file* file)
{
    for (uint32_t slot = 0; slot < gPlan.maxClipCount; ++slot) {
        if (gPlan.fileInUse[slot] != 0 && gPlan.fileSlots[slot] == file)
            return static_cast<int>(slot);
    }
    return -1;
}

int StaticSlotOfBuilder(const arrimxf_builder* builder)
{
    for (uint32_t slot = 0; slot < gPlan.maxClipCount; ++slot) {
        if (gPlan.builderInUse[slot] != 0 && gPlan.builderSlots[slot] == builder)
            return static_cast<int>(slot);
    }
    return -1;
}

// Gives a media buffer back the way it came: through the caller's release call-back when the
// alloc call-back provided it, else to the heap.
void ReleaseMediaBuffer(arrimxf_file* file, arrimxf_media_buffer_t& buffer, bool fromCallback)
{
    // A buffer whose alloc call-back gave it but whose caller set no release call-back is only
    // forgotten here. Fields are reset in every case, so calling this twice does nothing the
    // second time.
    if (buffer.host_address != nullptr) {
        if (fromCallback) {
            if (file->callbacks.release != nullptr)
                file->callbacks.release(&buffer);
        } else {
            std::free(buffer.host_address);
        }
    }
    buffer.host_address = nullptr;
    buffer.size = 0;
    buffer.address_valid = 0;
}

void InitialiseFileRecord(arrimxf_file* file)
{
    // Both records start with a -1 marker: static_slot -1 means dynamic until the static allocator
    // overrides it, and active_generation -1 means no generation has been set yet.
    file->static_slot = -1;
    file->active_generation = -1;
}

} // namespace

namespace arrimxf {

const Configuration& CurrentConfiguration()
{
    return gConfiguration;
}

uint32_t StaticPartitionLimit(uint32_t frameCount)
{
    return frameCount / kPartitionFramesDivisor + 1;
}

// S = w1 + P x 2,073 + 2 x w0 + 98,960, with 2,073 = 8 + 4 + 1,976 + 85 per partition. For
// frameCount 1,000 (P 9), w0 65,536 and w1 131,072 this gives 131,072 + 18,657 + 131,072 + 98,960
// = 379,761 bytes per slot. Arithmetic is 64-bit so the product cannot wrap before the 2^32 check.
uint64_t StaticSlotSize(uint32_t metadataBufferSize, uint32_t builderBufferSize, uint32_t frameCount)
{
    const uint64_t partitions = StaticPartitionLimit(frameCount);
    return uint64_t{builderBufferSize} + partitions * (8 + 4 + kIndexBytesPerPartition + kSpareBytesPerPartition) +
           2 * uint64_t{metadataBufferSize} + kSlotConstantBytes;
}

StaticStateView StaticState()
{
    return {gPlan.staticMode, gPlan.maxClipCount, gPlan.frameCount, gPlan.partitionLimit,
            gPlan.slotSize,   gPlan.bufferSize,   gPlan.buffer};
}

bool ConversionsInitialized()
{
    // Acquire pairs with the exchange in start and end, so a conversion that sees true also sees
    // what the start wrote before.
    return gConversionsInitialized.load(std::memory_order_acquire);
}

} // namespace arrimxf

int arrimxf_metadata_convert_init(void)
{
    // exchange gives the previous value, so only the first of two start calls sees false and
    // succeeds. A failing second call leaves the flag true.
    if (gConversionsInitialized.exchange(true)) {
        arrimxf_log(2, "%s: has already been initialized", "arrimxf_metadata_convert_init");
        return ARRIMXF_ERR_ALREADY_INITIALIZED;
    }
    return ARRIMXF_OK;
}

int arrimxf_metadata_convert_exit(void)
{
    // Only a call that finds the flag set succeeds, and the flag is false afterwards either way.
    if (!gConversionsInitialized.exchange(false)) {
        arrimxf_log(0, "%s: has not been initialized", "arrimxf_metadata_convert_exit");
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    return ARRIMXF_OK;
}

int arrimxf_init(const arrimxf_init_block_t* block)
{
    static constexpr const char* kFunction = "arrimxf_init";
    if (block == nullptr)
        return arrimxf::NullArgument(kFunction);

    // A second start changes nothing: the sizes the live slots were laid out with stay.
    if (arrimxf::ConversionsInitialized()) {
        const int status = arrimxf_metadata_convert_init();
        arrimxf_log(0, "%s: arrimxf_metadata_convert_init faild: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return ARRIMXF_ERR_PARAMETER;
    }

    // Everything is checked before anything changes, so a failed start leaves the library as it was.
    StaticPlan plan;
    // Any static_mode other than 1 leaves the plan in dynamic mode with no mapping; only the
    // configuration sizes below are kept.
    if (block->static_mode == 1) {
        if (block->max_clip_count == 0) {
            arrimxf_log(0, "%s: max_clip_count can not be 0", kFunction);
            return ARRIMXF_ERR_PARAMETER;
        }
        if (block->frame_count == 0) {
            arrimxf_log(0, "%s: frame count needed for multi body partition", kFunction);
            return ARRIMXF_ERR_PARAMETER;
        }
        if (block->max_clip_count > arrimxf::kStaticSlotCount) {
            arrimxf_log(0, "%s: max_clip_count %lu exceeds the %u static slots", kFunction,
                        static_cast<unsigned long>(block->max_clip_count), arrimxf::kStaticSlotCount);
            return ARRIMXF_ERR_PARAMETER;
        }
        plan.slotSize =
            arrimxf::StaticSlotSize(block->metadata_buffer_size, block->builder_buffer_size, block->frame_count);
        plan.bufferSize = plan.slotSize * block->max_clip_count;
        // The rejection comes before mmap, so an oversized plan maps nothing.
        if (plan.bufferSize >= kStaticTotalLimit) {
            arrimxf_log(0, "%s: static buffer of %lu bytes does not fit 32 bits", kFunction,
                        static_cast<unsigned long>(plan.bufferSize));
            return ARRIMXF_ERR_PARAMETER;
        }
        // MAP_NORESERVE reserves no swap for the mapping up front; the slots' pages only become
        // resident when they are written.
        void* mapping =
            mmap(nullptr, plan.bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) {
            arrimxf_log(0, "%s: could not allocate %lu bytes for static buffer", kFunction,
                        static_cast<unsigned long>(plan.bufferSize));
            return ARRIMXF_ERR_ALLOCATION;
        }
        arrimxf_log(5, "%s: allocated %lu bytes static buffer", kFunction, static_cast<unsigned long>(plan.bufferSize));
        plan.buffer = static_cast<uint8_t*>(mapping);
        plan.staticMode = true;
        plan.maxClipCount = block->max_clip_count;
        plan.frameCount = block->frame_count;
        plan.partitionLimit = arrimxf::StaticPartitionLimit(block->frame_count);
        // All four slots start marked clean because the fresh mapping reads as zero, so the first
        // allocation of each slot writes nothing.
        for (uint32_t slot = 0; slot < arrimxf::kStaticSlotCount; ++slot) {
            plan.builderClean[slot] = true;
            plan.fileClean[slot] = true;
            if (slot < plan.maxClipCount) {
                plan.layouts[slot] = ComputeLayout(slot * plan.slotSize, plan.slotSize, block->metadata_buffer_size,
                                                   block->builder_buffer_size, plan.partitionLimit);
            }
        }
    }

    // The conversions start last; on failure the new mapping is unmapped, and gConfiguration and
    // gPlan are not yet touched.
    const int status = arrimxf_metadata_convert_init();
    if (status != 0) {
        if (plan.buffer != nullptr)
            munmap(plan.buffer, plan.bufferSize);
        arrimxf_log(0, "%s: arrimxf_metadata_convert_init faild: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return ARRIMXF_ERR_PARAMETER;
    }
    gConfiguration.metadataBufferSize = block->metadata_buffer_size;
    gConfiguration.builderBufferSize = block->builder_buffer_size;
    gConfiguration.headerByteCount = block->header_byte_count;
    // Replaces the plan only now, after the mapping and the conversions' start have succeeded.
    gPlan = plan;
    return ARRIMXF_OK;
}

int arrimxf_exit(void)
{
    // Files are released before builders, and the mapping goes last because every static record
    // lives inside it. The plan is then reset, so later calls see dynamic mode.
    if (gPlan.staticMode) {
        for (uint32_t slot = 0; slot < gPlan.maxClipCount; ++slot) {
            if (gPlan.fileInUse[slot] != 0)
                arrimxf_release(gPlan.fileSlots[slot]);
        }
        for (uint32_t slot = 0; slot < gPlan.maxClipCount; ++slot) {
            if (gPlan.builderInUse[slot] != 0)
                arrimxf_builder_destroy(gPlan.builderSlots[slot]);
        }
        munmap(gPlan.buffer, gPlan.bufferSize);
        gPlan = StaticPlan{};
    }
    return arrimxf_metadata_convert_exit();
}

bool arrimxf_static_mode(void)
{
    return gPlan.staticMode;
}

uint32_t arrimxf_static_state_header_byte_count_get(void)
{
    return gConfiguration.headerByteCount;
}

arrimxf_file_t* arrimxf_file_alloc(arrimxf_builder_t* builder)
{
    static constexpr const char* kFunction = "arrimxf_file_alloc";
    if (!gPlan.staticMode) {
        // Dynamic record: calloc zeroes it, and the metadata buffer (skipped when the configured
        // size is 0) is freed together with the record if either allocation fails.
        auto* file = static_cast<arrimxf_file*>(std::calloc(1, sizeof(arrimxf_file)));
        uint8_t* metadata = nullptr;
        const uint32_t metadataSize = gConfiguration.metadataBufferSize;
        if (file != nullptr && metadataSize != 0)
            metadata = static_cast<uint8_t*>(std::calloc(1, metadataSize));
        if (file == nullptr || (metadataSize != 0 && metadata == nullptr)) {
            std::free(metadata);
            std::free(file);
            arrimxf_log(0, "%s: allocation failed", kFunction);
            return nullptr;
        }
        InitialiseFileRecord(file);
        file->metadata_buffer = metadata;
        file->metadata_buffer_size = metadataSize;
        return file;
    }

    for (uint32_t slot = 0; slot < gPlan.maxClipCount; ++slot) {
        if (gPlan.fileInUse[slot] != 0)
            continue;
        // Area is cleaned when a previous file left it with only arrimxf_file_free, which keeps
        // the slot's contents, or when this slot's file area was never cleaned since its last use.
        if (!gPlan.fileClean[slot])
            CleanFileArea(slot);
        gPlan.fileInUse[slot] = 1;
        gPlan.fileClean[slot] = false;
        const SlotLayout& layout = gPlan.layouts[slot];
        uint8_t* const buffer = gPlan.buffer;
        // The area reads as zero already: the record and its tables start out cleared.
        auto* file = new (buffer + layout.fileRecord) arrimxf_file;
        InitialiseFileRecord(file);
        file->static_slot = static_cast<int32_t>(slot);
        file->partition_limit = gPlan.partitionLimit;
        file->partition_offsets = reinterpret_cast<uint64_t*>(buffer + layout.partitionOffsets);
        file->partition_flags = reinterpret_cast<uint32_t*>(buffer + layout.partitionFlags);
        file->index_buffer = buffer + layout.indexBuffer;
        file->index_buffer_size = uint64_t{gPlan.partitionLimit} * arrimxf::kIndexBytesPerPartition;
        file->item_area = buffer + layout.itemArea;
        file->item_area_size = arrimxf::kItemAreaSize;
        file->metadata_buffer = buffer + layout.fileMetadata;
        file->metadata_buffer_size = gConfiguration.metadataBufferSize;
        // A static file shares the builder's slot-resident content-package buffers; no reference
        // is counted, since static cpbuffers are never freed.
        if (builder != nullptr)
            file->cpbuffers = builder->cpbuffers;
        gPlan.fileSlots[slot] = file;
        return file;
    }
    // Null when every one of the maxClipCount slots holds a file.
    return nullptr;
}

void arrimxf_file_free(arrimxf_file_t* file)
{
    if (file == nullptr)
        return;
    if (file->static_slot < 0) {
        std::free(file->metadata_buffer);
        std::free(file);
        return;
    }
    // Static mode only gives the slot back; fileClean stays false, so the next allocation of this
    // slot zeroes the area first.
    const int slot = StaticSlotOfFile(file);
    if (slot >= 0)
        gPlan.fileInUse[slot] = 0;
}

void arrimxf_release(arrimxf_file_t* file)
{
    if (file == nullptr)
        return;
    // Buffers go back the way they came: through the release call-back for call-back buffers, to
    // the heap otherwise. The recovery buffer is only released while a search holds it.
    ReleaseMediaBuffer(file, file->scratch, file->scratch_from_callback);
    file->scratch_data = nullptr;
    file->scratch_capacity = 0;
    ReleaseMediaBuffer(file, file->header_buffer, file->header_from_callback);
    file->header_metadata = arrimxf_range_t{nullptr, 0};
    if (file->recovery_held)
        ReleaseMediaBuffer(file, file->recovery_buffer, file->recovery_from_callback);
    file->recovery_held = false;

    // write_buffer and cpbuffers are only dropped for a handle with the write flag. In dynamic
    // mode cpbuffers loses one reference and is freed only by its last holder.
    if ((file->state_flags & kArrimxfStateWriteFile) != 0) {
        if (file->static_slot < 0) // a static write handle keeps its state inside its slot
            std::free(file->write_buffer);
        file->write_buffer = nullptr;
        if (file->static_slot < 0)
            arrimxf_cpbuffers_free(file->cpbuffers);
        file->cpbuffers = nullptr;
    }

    if (file->static_slot < 0) {
        std::free(file->item_area);
        std::free(file->partition_offsets);
        std::free(file->partition_flags);
        std::free(file->index_buffer);
        std::free(file->metadata_buffer);
        std::free(file);
        return;
    }
    const int slot = StaticSlotOfFile(file);
    if (slot < 0) {
        arrimxf_log(0, "%s: file is in no static slot", "arrimxf_release");
        return;
    }
    // Unlike arrimxf_file_free, the area is zeroed now, so the next allocation of this slot writes
    // nothing.
    CleanFileArea(static_cast<uint32_t>(slot));
    gPlan.fileInUse[slot] = 0;
}

void arrimxf_close(arrimxf_file_t* file)
{
    if (file != nullptr)
        arrimxf_release(file);
}

arrimxf_builder_t* arrimxf_builder_alloc(void)
{
    static constexpr const char* kFunction = "arrimxf_builder_alloc";
    if (!gPlan.staticMode) {
        const uint32_t metadataSize = gConfiguration.metadataBufferSize;
        const uint32_t builderSize = gConfiguration.builderBufferSize;
        auto* builder = static_cast<arrimxf_builder*>(std::calloc(1, sizeof(arrimxf_builder)));
        uint8_t* metadata =
            builder != nullptr && metadataSize != 0 ? static_cast<uint8_t*>(std::calloc(1, metadataSize)) : nullptr;
        // Each buffer is skipped when its configured size is 0; a failure of any allocation frees
        // all three.
        uint8_t* buffer =
            builder != nullptr && builderSize != 0 ? static_cast<uint8_t*>(std::calloc(1, builderSize)) : nullptr;
        if (builder == nullptr || (metadataSize != 0 && metadata == nullptr) ||
            (builderSize != 0 && buffer == nullptr)) {
            std::free(buffer);
            std::free(metadata);
            std::free(builder);
            arrimxf_log(0, "%s: allocation failed", kFunction);
            return nullptr;
        }
        builder->static_slot = -1;
        builder->metadata_buffer = metadata;
        builder->metadata_buffer_size = metadataSize;
        builder->builder_buffer = buffer;
        builder->builder_buffer_size = builderSize;
        // Dynamic builders get the fixed 9,830,400-frame capacity; static ones get the frame count
        // given to arrimxf_init.
        builder->frame_capacity = kArrimxfDynamicFrameCapacity;
        return builder;
    }

    for (uint32_t slot = 0; slot < gPlan.maxClipCount; ++slot) {
        if (gPlan.builderInUse[slot] != 0)
            continue;
        if (!gPlan.builderClean[slot])
            CleanBuilderArea(slot);
        gPlan.builderInUse[slot] = 1;
        gPlan.builderClean[slot] = false;
        const SlotLayout& layout = gPlan.layouts[slot];
        uint8_t* const buffer = gPlan.buffer;
        auto* builder = new (buffer + layout.builderRecord) arrimxf_builder;
        builder->static_slot = static_cast<int32_t>(slot);
        // Work buffer starts at the first 8-aligned byte after the record, inside the same
        // kBuilderAreaSize area, and the builder points cpbuffers at its own embedded record.
        builder->static_cpbuffers.data = buffer + AlignUp8(layout.builderRecord + sizeof(arrimxf_builder));
        builder->static_cpbuffers.capacity = kArrimxfBuilderWorkBufferSize;
        builder->static_cpbuffers.reference_count = 1;
        builder->cpbuffers = &builder->static_cpbuffers;
        builder->metadata_buffer = buffer + layout.builderMetadata;
        builder->metadata_buffer_size = gConfiguration.metadataBufferSize;
        builder->builder_buffer = buffer + layout.builderBuffer;
        builder->builder_buffer_size = gConfiguration.builderBufferSize;
        builder->frame_capacity = gPlan.frameCount;
        gPlan.builderSlots[slot] = builder;
        return builder;
    }
    return nullptr;
}

void arrimxf_builder_free(arrimxf_builder_t* builder)
{
    if (builder == nullptr)
        return;
    if (!gPlan.staticMode) {
        // Dynamic frees the builder's history, its two buffers and the record; static mode only
        // marks the slot free and leaves its contents until a destroy or a later allocation cleans
        // it.
        std::free(builder->writer.history); // adopted metadata history (dynamic mode only)
        std::free(builder->builder_buffer);
        std::free(builder->metadata_buffer);
        std::free(builder);
        return;
    }
    const int slot = StaticSlotOfBuilder(builder);
    if (slot >= 0)
        gPlan.builderInUse[slot] = 0;
    else
        std::memset(static_cast<void*>(builder), 0, sizeof(arrimxf_builder));
}

int arrimxf_builder_destroy(arrimxf_builder_t* builder)
{
    if (builder == nullptr)
        return arrimxf::NullArgument("arrimxf_builder_destroy");
    if (!gPlan.staticMode) {
        arrimxf_cpbuffers_free(builder->cpbuffers);
        arrimxf_builder_free(builder);
        return ARRIMXF_OK;
    }
    // Slot is looked up before arrimxf_builder_free, which clears the in-use flag and would make
    // the lookup fail afterwards.
    const int slot = StaticSlotOfBuilder(builder);
    arrimxf_builder_free(builder);
    if (slot >= 0)
        CleanBuilderArea(static_cast<uint32_t>(slot));
    return ARRIMXF_OK;
}

arrimxf_cpbuffers_t* arrimxf_cpbuffers_alloc(void)
{
    // Static mode has no heap content-package buffers, so this always gives null there.
    if (gPlan.staticMode)
        return nullptr;
    auto* buffers = static_cast<arrimxf_cpbuffers*>(std::calloc(1, sizeof(arrimxf_cpbuffers)));
    if (buffers == nullptr) {
        arrimxf_log(0, "%s: allocation failed", "arrimxf_cpbuffers_alloc");
        return nullptr;
    }
    buffers->reference_count = 1;
    return buffers;
}

void arrimxf_cpbuffers_free(arrimxf_cpbuffers_t* buffers)
{
    if (buffers == nullptr || gPlan.staticMode)
        return;
    // Reference counted: with count 2 a call drops it to 1, and the next call frees data and
    // record; a count of 0 or below also frees. Static buffers are never freed here.
    if (buffers->reference_count <= 1) {
        std::free(buffers->data);
        std::free(buffers);
        return;
    }
    --buffers->reference_count;
}

int arrimxf_file_init(arrimxf_file_t* file, uint32_t mode, arrimxf_alloc_callback_t alloc)
{
    static constexpr const char* kFunction = "arrimxf_file_init";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    file->open_mode = mode;
    file->callbacks.alloc = alloc;
    // Partition limit comes from the static plan for a slot, else the dynamic limit of 81,920.
    file->partition_limit = file->static_slot >= 0 ? gPlan.partitionLimit : kArrimxfDynamicPartitionLimit;
    file->position = 0;
    file->run_in = 0;
    file->footer_offset = 0;
    file->file_size = 0;
    file->partition_count = 0;
    // A scratch buffer from an earlier init is kept, so a second init resets the read position
    // without allocating again.
    if (file->scratch.host_address != nullptr)
        return ARRIMXF_OK;

    arrimxf_media_buffer_t scratch{};
    bool fromCallback = false;
    if (alloc != nullptr) {
        const int64_t provided = alloc(&scratch, ARRIMXF_SCRATCH_BUFFER_SIZE);
        // Set before the check, so a short or null call-back buffer is still handed back through
        // the release call-back.
        fromCallback = true;
        if (provided != ARRIMXF_SCRATCH_BUFFER_SIZE || scratch.host_address == nullptr) {
            // Kept so that arrimxf_release hands it back through the release call-back.
            file->scratch = scratch;
            file->scratch_from_callback = true;
            arrimxf_log(0, "allocation of scratch buffer failed");
            return ARRIMXF_ERR_ALLOCATION;
        }
    } else {
        // Heap scratch keeps scratch_from_callback false, so arrimxf_release frees it with free.
        scratch.host_address = static_cast<uint8_t*>(std::malloc(ARRIMXF_SCRATCH_BUFFER_SIZE));
        if (scratch.host_address == nullptr) {
            arrimxf_log(0, "alloc of media buffer failed");
            arrimxf_log(0, "allocation of scratch buffer failed");
            return ARRIMXF_ERR_ALLOCATION;
        }
    }
    scratch.size = ARRIMXF_SCRATCH_BUFFER_SIZE;
    scratch.address_valid = 1;
    file->scratch = scratch;
    file->scratch_from_callback = fromCallback;
    file->scratch_data = scratch.host_address;
    file->scratch_capacity = ARRIMXF_SCRATCH_BUFFER_SIZE;
    return ARRIMXF_OK;
}
