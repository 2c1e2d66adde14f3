// Write handles made from a builder: the writer state, the header buffer and tables, the package
// template, UMIDs and Instance UIDs, and what a caller may set before the clip starts.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfClipWriterSteps.h"

#include <cstdlib>
#include <cstring>

namespace arrimxf::writer {

namespace {

constexpr uint64_t kHeaderSlack = 65536;

// The writer state of a new handle, with the adopted metadata history behind it. Static mode
// allocates nothing per clip: the state takes the end of the slot's metadata buffer, which the
// handle then uses short by that much.
WriterState* NewWriterState(arrimxf_file_t* file, uint64_t historySize, const char* function)
{
    // Without a static slot the state and the copied history come from one zeroed calloc block,
    // with the history placed directly behind the state. A static slot needs a metadata buffer, no
    // history and at least sizeof(WriterState) + 64 bytes; otherwise this returns null.
    if (file->static_slot < 0)
        return static_cast<WriterState*>(std::calloc(1, sizeof(WriterState) + historySize));
    const uint64_t size = file->metadata_buffer_size;
    if (file->metadata_buffer == nullptr || historySize != 0 || size < sizeof(WriterState) + 64) {
        arrimxf_log(0, "%s: metadata buffer of %lu bytes can not hold the writer state of %lu bytes", function,
                    static_cast<unsigned long>(size), static_cast<unsigned long>(sizeof(WriterState)));
        return nullptr;
    }
    // Places the state on a 64-byte boundary at the buffer's end. For example, with a size of
    // 100000 and a 4000-byte state, 96000 & ~63 gives 96000. The buffer size then shrinks to that
    // offset, so later metadata never reaches the state.
    const uint64_t at = (size - sizeof(WriterState)) & ~uint64_t{63};
    file->metadata_buffer_size = at;
    std::memset(file->metadata_buffer + at, 0, sizeof(WriterState));
    return reinterpret_cast<WriterState*>(file->metadata_buffer + at);
}

arrimxf_file_t* Create(arrimxf_builder_t* builder, const uint8_t* umid, int* status, bool streaming)
{
    static constexpr const char* kFunction = "arrimxf_file_create";
    // When status itself is null, only the log reports the failure, because there is nowhere to
    // store a code.
    if (builder == nullptr || umid == nullptr || status == nullptr) {
        arrimxf_log(0, "%s: called with (void*) 0 pointer", kFunction);
        if (status != nullptr)
            *status = ARRIMXF_ERR_PARAMETER;
        return nullptr;
    }
    BuilderConfig& config = builder->writer;
    // Both the builder prerequisites and the callbacks flag are required. Every later allocation
    // and UUID draw goes through these callbacks.
    if (arrimxfb_check_prerequisites(builder) != ARRIMXF_OK || (config.flags & kBuilderCallbacks) == 0) {
        arrimxf_log(0, "%s: prerequisites missing, could not create file", kFunction);
        *status = ARRIMXF_ERR_NOT_INITIALIZED;
        return nullptr;
    }
    static constexpr uint8_t kUmidBytes[] = {0x06, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0d, 0x13};
    static constexpr uint8_t kUmidPositions[] = {0, 2, 3, 4, 5, 6, 8, 9, 10, 12};
    // Compares ten fixed bytes of the UMID, at the listed positions, against the expected values.
    // Every other byte of the caller's UMID is free.
    for (size_t i = 0; i < sizeof(kUmidPositions); ++i) {
        if (umid[kUmidPositions[i]] != kUmidBytes[i]) {
            arrimxf_log(0, "%s: UMID must start with SMPTE header!", kFunction);
            *status = ARRIMXF_ERR_INVALID_DATA;
            return nullptr;
        }
    }
    // Sets up the content package only when it is not yet computed or the builder is not marked
    // done. A second create from the same builder reuses that work.
    if (!config.cp.computed || (config.flags & kBuilderDone) == 0) {
        if (const int done = arrimxfb_essence_configuration_done_trigger(builder); done != ARRIMXF_OK) {
            arrimxf_log(0, "%s: unable to set up content package", kFunction);
            *status = done;
            return nullptr;
        }
    }
    // A streaming clip caps partitions at one second once the configured length exceeds 3. For
    // example, 10 becomes 1, while 2 stays 2.
    const uint64_t framesPerPartition = arrimxf_calc_segment_duration(
        &config.timecode.edit_rate, streaming && config.partitionSeconds > 3 ? 1 : config.partitionSeconds);
    if (framesPerPartition == 0) {
        arrimxf_log(0, "%s: no frames per partition for edit rate %u/%u", kFunction,
                    config.timecode.edit_rate.numerator, config.timecode.edit_rate.denominator);
        *status = ARRIMXF_ERR_RANGE;
        return nullptr;
    }

    arrimxf_file_t* file = arrimxf_file_alloc(nullptr);
    if (file == nullptr) {
        arrimxf_log(0, "%s: could not allocate arrimxf_file_t object", kFunction);
        *status = ARRIMXF_ERR_ALLOCATION;
        return nullptr;
    }
    // Marks the handle as a write file before init. CheckWriteFile needs this flag together with
    // write_buffer.
    file->state_flags |= kArrimxfStateWriteFile;
    file->callbacks = config.callbacks;
    int result = arrimxf_file_init(file, 0, config.callbacks.alloc);
    // The adopted metadata history is copied behind the state: the header is rewritten at the end
    // of the clip, when the builder may hold another history or none.
    const uint64_t historySize = AdoptedHistoryCount(config) != 0 ? config.historySize : 0;
    // The writer state is made only when init succeeded. Any failure below releases the whole
    // handle.
    auto* state = result == ARRIMXF_OK ? NewWriterState(file, historySize, kFunction) : nullptr;
    if (result == ARRIMXF_OK && state == nullptr && historySize != 0)
        arrimxf_log(0, "%s: prev metadata buffer alloc failed (needed %lu bytes)", kFunction,
                    static_cast<unsigned long>(historySize));
    if (result != ARRIMXF_OK || state == nullptr) {
        arrimxf_log(0, "%s: could not initialize arrimxf_file_t object", kFunction);
        arrimxf_release(file);
        *status = result != ARRIMXF_OK ? result : ARRIMXF_ERR_ALLOCATION;
        return nullptr;
    }
    // State() reads the writer state back from write_buffer. Every later call on this handle goes
    // through that pointer.
    file->write_buffer = reinterpret_cast<uint8_t*>(state);
    // The builder's callbacks are set again after arrimxf_file_init, so the handle uses them no
    // matter what init left there.
    file->callbacks = config.callbacks;
    // From here on each failure releases the handle, stores the code in status and returns null.
    auto fail = [&](int code) {
        arrimxf_release(file);
        *status = code;
        return static_cast<arrimxf_file_t*>(nullptr);
    };

    // The state keeps its own copy of the builder configuration. If history was adopted, its
    // pointer is redirected to the copy stored behind the state.
    state->config = config;
    if (historySize != 0) {
        state->config.history = reinterpret_cast<uint8_t*>(state + 1);
        std::memcpy(state->config.history, config.history, historySize);
    }
    // All 32 UMID bytes are kept. InstanceUid and arrimxf_write_umid derive every later identifier
    // from them.
    std::memcpy(state->umid, umid, 32);
    // alignment[2] carries the option bits and alignment[0] the KAG.
    const uint32_t flags = config.alignment[2];
    // The triads layout always writes purely linearly, even without the option bit.
    if ((flags & ARRIMXF_ALIGN_PURE_LINEAR_WRITE) != 0 || config.layout == ARRIMXF_LAYOUT_TRIADS)
        state->flags |= kWPureLinear;
    if ((flags & ARRIMXF_ALIGN_EXTENDED_UMID) != 0)
        state->flags |= kWExtendedUmid;
    if ((flags & ARRIMXF_ALIGN_ALWAYS_MULTIPLE_MAPPINGS) != 0)
        state->flags |= kWAlwaysMultiple;
    if (streaming)
        state->flags |= kWStreaming | kWFooterKagAligned;
    // A constant-size stream has no index to find partitions by: no random index pack either.
    if (streaming && !config.cp.vbe)
        state->flags |= kWNoRip | kWAlwaysMultiple;
    if (config.cp.pictureType == ARRIMXF_PICTURE_MPEG || config.cp.pictureType == ARRIMXF_PICTURE_PRORES)
        state->flags |= kWFooterKagAligned;
    if (config.cp.vbe)
        state->flags |= kWIndexEntries;
    // DvOn forces the distinguished flag on and DvOff forces it off. Without either,
    // dynamicVariant 3 decides.
    if ((config.flags & kBuilderDvOn) != 0 || ((config.flags & kBuilderDvOff) == 0 && config.dynamicVariant == 3))
        state->flags |= kWDistinguished;
    // A min_io of zero becomes 1, so FooterAlignment never yields zero for non-KAG footers.
    state->minIo = config.callbacks.min_io != 0 ? config.callbacks.min_io : 1;
    state->kag = config.alignment[0];
    const uint64_t packLength = PartitionPackLength(*state);
    // The partition pack is padded up to the KAG. This padded size is budgeted four times in the
    // header buffer and once in the footer.
    state->partitionPackSize = static_cast<uint32_t>(packLength + AlignmentGap(packLength, state->kag));
    state->framesPerPartition = framesPerPartition;
    state->headerByteTarget = arrimxf_static_state_header_byte_count_get();

    // Generation UID of this identification.
    bool zeroGeneration = true;
    // A caller-given generation UID is kept. Only an all-zero one is replaced by a fresh UUID from
    // the callback (InstanceUid with a negative number).
    for (uint8_t byte : state->config.identification.this_generation_uid)
        zeroGeneration = zeroGeneration && byte == 0;
    if (zeroGeneration && InstanceUid(file, -1, state->config.identification.this_generation_uid) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: unable set generation uid for identification set", kFunction);
        return fail(ARRIMXF_ERR_NOT_INITIALIZED);
    }

    // Descriptive metadata payloads move into the handle's metadata buffer.
    if (arrimxf_descriptive_metadata_set(file, &config.dm) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error copying descriptive metadata", kFunction);
        return fail(ARRIMXF_ERR_NO_SPACE);
    }
    // The setter leaves xml right after the packed payloads, so its offset is the number of
    // payload bytes in use.
    const uint64_t used = state->xml != nullptr ? static_cast<uint64_t>(state->xml - file->metadata_buffer) : 0;
    // The picture's subdescriptors move to the end of it: the builder may change or go first.
    if (const int kept =
            KeepPictureSubdescriptors(config.picture, &state->config.picture, file->metadata_buffer,
                                      file->metadata_buffer_size, used, &state->config.subdescriptorBytes, kFunction);
        kept != ARRIMXF_OK)
        return fail(kept);
    // xml stays null when the handle has no metadata buffer. In that case
    // arrimxf_clip_xml_metadata_set later refuses any block.
    state->xml = file->metadata_buffer != nullptr ? file->metadata_buffer + used : nullptr;

    // Header buffer: the header metadata at its padded size, with room for the first body
    // partition and its index segment.
    uint64_t headerCapacity = uint64_t{builder->metadata_buffer_size} + kHeaderSlack + state->headerByteTarget +
                              4ull * state->kag + 4ull * state->partitionPackSize + historySize;
    // A stream repetition holds the index segment of a whole partition's entries.
    if (streaming)
        headerCapacity += ItsLength(config.cp, config.cp.vbe ? framesPerPartition : 0) + state->kag + 63;
    // The capacity covers the builder's metadata, a 64 KiB slack, the static header target, four
    // KAGs, four padded packs and the history. Streaming adds one index segment: per-frame entries
    // for VBE, or none for CBE, plus a KAG and 63 bytes.
    arrimxf_media_buffer_t header{};
    // A short allocation still stores the buffer in the handle, so the release in fail() frees it.
    if (arrimxf_media_alloc(file, &header, headerCapacity) < static_cast<int64_t>(headerCapacity)) {
        file->header_buffer = header;
        file->header_from_callback = config.callbacks.alloc != nullptr;
        arrimxf_log(0, "%s: header buffer alloc failed (needed %lu bytes)", kFunction,
                    static_cast<unsigned long>(headerCapacity));
        return fail(ARRIMXF_ERR_ALLOCATION);
    }
    file->header_buffer = header;
    file->header_from_callback = config.callbacks.alloc != nullptr;

    // Tables: body partitions and (VBE) one index entry per frame of a partition.
    if (file->partition_offsets == nullptr) {
        // The table size is frames over frames per partition plus 8, capped at the dynamic limit.
        // For example, 1000 frames at 24 per partition gives 41 + 8 = 49 entries.
        const uint64_t expected = builder->frame_capacity / framesPerPartition + 8;
        file->partition_limit =
            static_cast<uint32_t>(expected < kArrimxfDynamicPartitionLimit ? expected : kArrimxfDynamicPartitionLimit);
        file->partition_offsets = static_cast<uint64_t*>(std::calloc(file->partition_limit, sizeof(uint64_t)));
        file->partition_flags = static_cast<uint32_t*>(std::calloc(file->partition_limit, sizeof(uint32_t)));
        if (file->partition_offsets == nullptr || file->partition_flags == nullptr)
            return fail(ARRIMXF_ERR_ALLOCATION);
    }
    // Each VBE frame of a partition needs one index entry of kEntryBytes. A smaller area is
    // replaced, except in a static slot, which cannot grow.
    if (config.cp.vbe) {
        state->entryCapacity = framesPerPartition;
        if (file->item_area == nullptr || file->item_area_size < framesPerPartition * kEntryBytes) {
            if (file->static_slot >= 0) {
                arrimxf_log(0, "%s: index entries do not fit the static item area", kFunction);
                return fail(ARRIMXF_ERR_NO_SPACE);
            }
            std::free(file->item_area);
            file->item_area = static_cast<uint8_t*>(std::calloc(framesPerPartition, kEntryBytes));
            file->item_area_size = framesPerPartition * kEntryBytes;
            if (file->item_area == nullptr)
                return fail(ARRIMXF_ERR_ALLOCATION);
        }
    }

    // The content-package template, shared with the builder.
    const bool staticBuffers = builder->static_slot >= 0;
    // The builder's template is reused only while its head length and data area size still match
    // this configuration. Otherwise it is rebuilt in place.
    if (builder->cpbuffers == nullptr || builder->cpbuffers->head_length != config.cp.headLength ||
        builder->cpbuffers->data_area_size != config.cp.dataPart) {
        if (const int made = CreateCpTemplate(config.cp, &builder->cpbuffers, staticBuffers); made != ARRIMXF_OK) {
            arrimxf_log(0, "%s: error creating content package template", kFunction);
            return fail(made);
        }
    }
    file->cpbuffers = builder->cpbuffers;
    // Static templates belong to the slot and are not counted. Dynamic ones count each handle that
    // shares them.
    if (!staticBuffers)
        ++file->cpbuffers->reference_count;
    *status = ARRIMXF_OK;
    return file;
}

} // namespace

// Does no checking of its own. Public entry points call CheckWriteFile first.
WriterState* State(arrimxf_file_t* file)
{
    return reinterpret_cast<WriterState*>(file->write_buffer);
}

int CheckWriteFile(arrimxf_file_t* file, const char* function)
{
    if (file == nullptr)
        return NullArgument(function);
    // A handle opened for reading, or one whose writer state is missing, is refused here.
    if ((file->state_flags & kArrimxfStateWriteFile) == 0 || file->write_buffer == nullptr) {
        arrimxf_log(0, "%s: file is no write file", function);
        return ARRIMXF_ERR_WRONG_MODE;
    }
    return ARRIMXF_OK;
}

int InstanceUid(arrimxf_file_t* file, int64_t number, uint8_t* out16)
{
    static constexpr const char* kFunction = "arrimxf_write_uid";
    WriterState& state = *State(file);
    // A negative number draws a fresh UUID from the callback. Numbers 0 to 1023 derive a
    // repeatable UID from the clip's UMID instead.
    if (number < 0) {
        // Without a UUID source a stale or zero UID would duplicate Instance UIDs.
        if (file->callbacks.uuid == nullptr) {
            arrimxf_log(0, "%s: no uuid callback set", kFunction);
            return ARRIMXF_ERR_NOT_INITIALIZED;
        }
        file->callbacks.uuid(out16);
        return ARRIMXF_OK;
    }
    if (number >= 1024) {
        arrimxf_log(0, "%s: can not handle offset %lu", kFunction, static_cast<unsigned long>(number));
        return ARRIMXF_ERR_RANGE;
    }
    const uint8_t* umid = state.umid;
    // Bytes 16 to 31 of the UMID are reordered into the UID's 16 bytes.
    std::memcpy(out16, umid + 16, 8);
    out16[8] = umid[30];
    out16[9] = umid[31];
    std::memcpy(out16 + 10, umid + 24, 4);
    out16[14] = umid[28];
    out16[15] = umid[29];
    // Sets the high nibble of byte 6 to 1 and keeps its low nibble.
    out16[6] = static_cast<uint8_t>((out16[6] & 0x0F) | 0x10);
    // The low six bits of number go into byte 7's low six bits, added mod 64, and the top two bits
    // stay. For example, byte 0x85 with number 3 gives (133 + 3) % 64 = 8, which is 0x88.
    out16[7] = static_cast<uint8_t>((out16[7] & 0xC0) | ((number + out16[7]) % 64));
    // number / 64, from 0 to 15, is added mod 16 into byte 0's low nibble. Together with byte 7
    // this gives each of the 1024 numbers a distinct UID.
    out16[0] = static_cast<uint8_t>((out16[0] & 0xF0) | (((number / 64) + out16[0]) % 16));
    return ARRIMXF_OK;
}

namespace {

// A time stamp given by the caller, then not taken from the clock.
int GiveStamp(arrimxf_file_t* file, const uint8_t* timestamp8, bool modification, const char* function)
{
    if (timestamp8 == nullptr)
        return NullArgument(function);
    if (const int status = CheckWriteFile(file, function); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    // The given-flag makes later code use these eight bytes instead of the clock. For the
    // modification stamp, that code is FinalizeClip.
    std::memcpy(modification ? state.modification : state.creation, timestamp8, 8);
    (modification ? state.modificationGiven : state.creationGiven) = true;
    return ARRIMXF_OK;
}

} // namespace

} // namespace arrimxf::writer

using namespace arrimxf::writer;

extern "C" {

arrimxf_file_t* arrimxf_file_create(arrimxf_builder_t* builder, const uint8_t* umid32, int* status)
{
    return Create(builder, umid32, status, false);
}

arrimxf_file_t* arrimxf_stream_create(arrimxf_builder_t* builder, const uint8_t* umid32, int* status)
{
    return Create(builder, umid32, status, true);
}

int arrimxf_creation_time(arrimxf_file_t* file, const uint8_t* timestamp8)
{
    return GiveStamp(file, timestamp8, false, "arrimxf_creation_time");
}

int arrimxf_modification_time(arrimxf_file_t* file, const uint8_t* timestamp8)
{
    return GiveStamp(file, timestamp8, true, "arrimxf_modification_time");
}

int arrimxf_set_streaming_md(arrimxf_file_t* file, const arrimxf_streaming_md_record_t* record)
{
    static constexpr const char* kFunction = "arrimxf_set_streaming_md";
    if (record == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    // Live values are kept only for handles made by arrimxf_stream_create.
    if ((state.flags & kWStreaming) == 0) {
        arrimxf_log(0, "%s: file is no streaming file", kFunction);
        return ARRIMXF_ERR_WRONG_MODE;
    }
    state.live = record->values;
    state.liveValue = record->value;
    return ARRIMXF_OK;
}

int arrimxf_get_uuid(arrimxf_file_t* file, uint8_t* out16)
{
    static constexpr const char* kFunction = "arrimxf_get_uuid";
    if (file == nullptr || out16 == nullptr) {
        arrimxf_log(0, "%s: Called with 0 pointer", kFunction);
        return ARRIMXF_ERR_PARAMETER;
    }
    if (file->callbacks.uuid == nullptr) {
        arrimxf_log(0, "%s: no uuid callback set", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // Returns a raw callback UUID without checking the handle's mode, so a read handle can use it
    // too.
    file->callbacks.uuid(out16);
    return ARRIMXF_OK;
}

int arrimxf_write_umid(arrimxf_file_t* file, uint8_t* out32, uint32_t kind)
{
    static constexpr const char* kFunction = "arrimxf_write_umid";
    if (out32 == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    // Kind 0 is the clip UMID as is, and 1 and 2 change byte 16. Anything above 2 is rejected.
    if (kind > 2) {
        arrimxf_log(0, "%s: called invalid type %lu", kFunction, static_cast<unsigned long>(kind));
        return ARRIMXF_ERR_RANGE;
    }
    const WriterState& state = *State(file);
    std::memcpy(out32, state.umid, 32);
    if (kind >= 1)
        out32[16] = static_cast<uint8_t>(out32[16] + 1);
    // Byte 12 changes only for kind 2 and only on handles created with the extended-UMID option.
    if (kind == 2 && (state.flags & kWExtendedUmid) != 0)
        out32[12] = 0x33;
    return ARRIMXF_OK;
}

int arrimxf_descriptive_metadata_set(arrimxf_file_t* file, const arrimxf_dm_list_t* list)
{
    static constexpr const char* kFunction = "arrimxf_descriptive_metadata_set";
    if (list == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    // The rebuilt header must fit the bytes first written: its sets stay as the clip started.
    if ((state.flags & kWStarted) != 0) {
        arrimxf_log(0, "%s: clip has already been started", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Payloads from the buffer's start, the clip's XML block behind them, the copied subdescriptors
    // at its end.
    const uint64_t xml = state.xml != nullptr ? state.xmlLength : 0;
    const uint64_t end = file->metadata_buffer_size - state.config.subdescriptorBytes;
    const uint64_t room = file->metadata_buffer != nullptr && end > xml ? end - xml : 0;
    if (const int status = CheckDmList(*list, room, kFunction); status != ARRIMXF_OK)
        return status;
    uint64_t total = 0;
    for (uint32_t i = 0; i < list->count; ++i)
        total += list->sets[i].payload_length;
    // The XML block moves first, to the new total offset. When the payloads grow, packing them
    // afterwards cannot overwrite it. memmove also covers the overlapping shift.
    if (xml != 0)
        std::memmove(file->metadata_buffer + total, state.xml, xml);
    arrimxf_dm_list_t copy = *list;
    uint64_t used = 0;
    // Payloads are packed from offset 0 in list order. A set with zero length gets a null payload
    // and takes no bytes.
    for (uint32_t i = 0; i < copy.count; ++i) {
        copy.sets[i].payload = copy.sets[i].payload_length != 0 ? file->metadata_buffer + used : nullptr;
        if (copy.sets[i].payload_length != 0)
            std::memmove(file->metadata_buffer + used, list->sets[i].payload, list->sets[i].payload_length);
        used += copy.sets[i].payload_length;
    }
    // The stored list replaces any earlier one. xml now starts right after the packed payloads,
    // and xmlLength is unchanged.
    state.config.dm = copy;
    state.xml = file->metadata_buffer + used;
    return ARRIMXF_OK;
}

int arrimxf_clip_xml_metadata_set(arrimxf_file_t* file, const arrimxf_xml_metadata_t* block)
{
    static constexpr const char* kFunction = "arrimxf_clip_xml_metadata_set";
    if (block == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    // An empty block returns success and leaves any earlier block in place.
    if (block->length == 0)
        return ARRIMXF_OK;
    if (block->address == nullptr) {
        arrimxf_log(0, "%s: size != 0 but no data given", kFunction);
        return ARRIMXF_ERR_PARAMETER;
    }
    // Only clipVariant 2 carries an XML block.
    if (state.config.clipVariant != 2) {
        arrimxf_log(0, "%s: No XML metadata in variant %u", kFunction, state.config.clipVariant);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const uint64_t used = state.xml != nullptr ? static_cast<uint64_t>(state.xml - file->metadata_buffer) : 0;
    const uint64_t end = file->metadata_buffer_size - state.config.subdescriptorBytes;
    // The block may use the bytes between xml and the subdescriptors at the buffer's end.
    const uint64_t remaining = end > used ? end - used : 0;
    if (state.xml == nullptr || block->length > remaining) {
        arrimxf_log(0, "%s: requested %lu but only %lu remaining", kFunction, static_cast<unsigned long>(block->length),
                    static_cast<unsigned long>(remaining));
        return ARRIMXF_ERR_NO_SPACE;
    }
    std::memcpy(const_cast<uint8_t*>(state.xml), block->address, block->length);
    // A later call overwrites the block and its length; it does not append.
    state.xmlLength = block->length;
    return ARRIMXF_OK;
}

} // extern "C"
