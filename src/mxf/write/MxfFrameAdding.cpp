// Content packages accounted frame by frame: the package layout and structures for the caller, the
// per-frame system item fields and index entries, the flushes a frame makes due, and how many
// more frames fit a size.

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfClipWriterSteps.h"

namespace arrimxf::writer {

namespace {

// Constant packages written without flushes between frames: the finished size of a clip follows
// from the count alone.
bool HasExactSize(const WriterState& state)
{
    // Any of VBE packages, pure-linear or streaming writing, the triad layout or a finalise
    // already in progress makes this false, and arrimxf_get_remaining_frames then estimates with
    // margins instead of searching on FinishedCbeSize.
    return !state.config.cp.vbe && (state.flags & (kWPureLinear | kWStreaming)) == 0 &&
           state.config.layout != ARRIMXF_LAYOUT_TRIADS && (state.flags & kWFinalising) == 0;
}

// The size of the finished file with `more` further frames, as the footer stage lays it out: the
// footer pack and its fill, a CBE index segment (segmented layouts), the fill to the footer
// alignment and the random index pack.
uint64_t FinishedCbeSize(const WriterState& state, uint64_t more)
{
    // The footer starts right after `more` packages of the one constant size: position 1,000,000,
    // packageSize 50,000 and more 10 put it at 1,500,000.
    const uint64_t footer = state.position + more * state.config.cp.packageSize;
    uint64_t at = footer + PartitionPackLength(state);
    // Each section the footer stage writes is rounded up to the KAG before the next begins, so the
    // sum matches the layout byte for byte.
    at += AlignmentGap(at, state.kag);
    // Layouts compare as ordered values, so this also covers any layout numbered above the
    // segmented one; ItsLength(cp, 0) is a segment with no entries.
    if (state.config.layout >= ARRIMXF_LAYOUT_SEGMENTED) {
        at += ItsLength(state.config.cp, 0);
        at += AlignmentGap(at, state.kag);
    }
    // Unless kWNoRip is set, the random index pack takes 12 bytes for each of bodyCount + 2
    // partitions plus 24: bodyCount 3 gives 84 bytes.
    const uint64_t end = at + ((state.flags & kWNoRip) == 0 ? 12ull * (state.bodyCount + 2) + 24 : 0);
    return end + AlignmentGap(end, FooterAlignment(state));
}

// The first sound element of the package the record's picture makes (constant packages: the one size).
uint32_t SoundOffset(const CpLayout& cp, const arrimxf_cp_record_t& record)
{
    // In VBE the record's own picture size fixes the layout; in CBE it is ignored so every package
    // plans identically.
    return PlanPackage(cp, cp.vbe ? record.picture_bytes : cp.pictureBytes).soundStart;
}

} // namespace

} // namespace arrimxf::writer

using namespace arrimxf::writer;

namespace {

// Accounts one package already completed by arrimxf_add_cp_structures: checks the clip state,
// secures room, performs any flush the frame count makes due, stamps the per-frame system item
// fields into the record's buffer, queues its index entry and advances the counters, returning in
// `offset` the file position the package takes.
int AddFrame(arrimxf_file_t* file, arrimxf_cp_record_t* record, uint64_t* offset)
{
    static constexpr const char* kFunction = "arrimxf_add_frame";
    if (record == nullptr || offset == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    if ((state.flags & kWStarted) == 0) {
        arrimxf_log(0, "%s: clip has not been started", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if ((state.flags & kWFinalising) != 0) {
        arrimxf_log(0, "%s: clip is being finalised", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const CpLayout& cp = state.config.cp;
    // package_size is set only by arrimxf_add_cp_structures, so zero means the structures were
    // never added.
    if (record->package_size == 0) {
        arrimxf_log(0, "%s: package structures missing", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Room must cover this package plus one partition pack beyond the current position. When
    // short, the request adds framesPerPartition + 5 estimated frames: 25 frames of 2,000,000
    // bytes ask for 60,000,000 more plus the pack and package; a grant still short after the
    // request fails with no space.
    if (state.granted < state.position + record->package_size + state.partitionPackSize) {
        const uint64_t request = state.granted + (state.framesPerPartition + 5) * state.config.estimatedFrameSize +
                                 state.partitionPackSize + record->package_size;
        if (RequestSize(file, request, kFunction) != ARRIMXF_OK ||
            state.granted < state.position + record->package_size + state.partitionPackSize)
            return ARRIMXF_ERR_NO_SPACE;
    }
    const bool entries = (state.flags & kWIndexEntries) != 0;
    const bool streaming = (state.flags & kWStreaming) != 0;
    // The frame count makes a partition due on each nonzero multiple: with 25 frames per
    // partition, before frames 25, 50, 75 and so on.
    const bool due = state.frameCounter != 0 && state.frameCounter % state.framesPerPartition == 0;
    // With index entries, a full batch of pending entries triggers the flush; streaming writes a
    // stream header flush and restarts the partition count, other modes flush only the index.
    if (entries && state.pendingEntries >= state.framesPerPartition) {
        const int status = streaming ? HeaderFlush(file, HeaderFlushKind::Stream) : IndexFlush(file);
        if (status != ARRIMXF_OK)
            return status;
        if (streaming)
            state.framesInPartition = 0;
    } else if (!entries && streaming && due && state.framesInPartition != 0) {
        if (const int status = HeaderFlush(file, HeaderFlushKind::Stream); status != ARRIMXF_OK)
            return status;
        state.framesInPartition = 0;
    }
    if (due && state.config.layout == ARRIMXF_LAYOUT_TRIADS && state.pendingEntries == 0 &&
        state.framesInPartition != 0) {
        if (const int status = HeaderFlush(file, HeaderFlushKind::Triad); status != ARRIMXF_OK)
            return status;
        state.framesInPartition = 0;
    }

    // Per-frame fields of the system item.
    uint8_t continuity[2];
    // The continuity count is the low 16 bits of the frame counter, big-endian, so frame 70,000
    // writes 4,464.
    PutBe(continuity, state.frameCounter & 0xFFFF, 2);
    int status = PutMediaBytes(&record->buffer, file->callbacks, cp.continuityOffset, continuity, 2);
    // Bit 0x10 of the system bitmap marks the user timestamp; only then is a timecode written.
    if (status == ARRIMXF_OK && (cp.systemBitmap & 0x10) != 0) {
        const arrimxf_rational_t rate = state.config.timecode.edit_rate;
        // Rate times 1000 in whole units: 24000/1001 gives 23,976; a zero denominator gives 0.
        const uint32_t rateX1000 =
            rate.denominator != 0 ? static_cast<uint32_t>(uint64_t{rate.numerator} * 1000 / rate.denominator) : 0;
        const bool drop = state.config.timecode.drop_frame != 0;
        const uint32_t tc =
            arrimxf_tc_from_frames(rateX1000, drop, state.frameCounter + state.config.timecode.start_timecode);
        uint8_t stamp[8] = {};
        // Byte 0 keeps the low six bits of the packed timecode with 0x40 added for drop frame;
        // bytes 1 to 3 take the higher bytes and the last four stay zero.
        stamp[0] = static_cast<uint8_t>((tc & 0x3F) | (drop ? 0x40 : 0));
        stamp[1] = static_cast<uint8_t>(tc >> 8);
        stamp[2] = static_cast<uint8_t>(tc >> 16);
        stamp[3] = static_cast<uint8_t>(tc >> 24);
        status = PutMediaBytes(&record->buffer, file->callbacks, cp.userTimestampOffset + 1, stamp, 8);
    }
    if (status == ARRIMXF_OK) {
        uint8_t umid[64] = {};
        arrimxf_write_umid(file, umid, 2);
        status = PutMediaBytes(&record->buffer, file->callbacks, cp.umidOffset, umid, cp.umidLength);
    }
    // A failed write returns before any counter moves, so the frame is not accounted.
    if (status != ARRIMXF_OK)
        return status;
    if (entries) {
        // Each entry is kEntryBytes in item_area: temporal and key frame offsets, flags, the
        // 8-byte essence stream offset before this package, then a 4-byte slice offset.
        uint8_t* entry = file->item_area + state.pendingEntries * kEntryBytes;
        entry[0] = static_cast<uint8_t>(record->temporal_offset);
        entry[1] = static_cast<uint8_t>(record->key_frame_offset);
        entry[2] = record->flags;
        PutBe(entry + 3, state.essenceBytes, 8);
        // With sound streams the slice starts at the record's sound offset; otherwise at the data
        // start planned for its picture size.
        const uint32_t slice =
            cp.soundStreams != 0 ? record->sound_offset : PlanPackage(cp, record->picture_bytes).dataStart;
        PutBe(entry + 11, slice, 4);
        ++state.pendingEntries;
    }
    *offset = state.position;
    state.position += record->package_size;
    state.essenceBytes += record->package_size;
    ++state.frameCounter;
    ++state.framesInPartition;
    return ARRIMXF_OK;
}

} // namespace

extern "C" {

// Reports where picture and sound start and the package size for a picture size; in CBE the given
// size is ignored.
int arrimxf_cp_layout_for(arrimxf_file_t* file, uint32_t picture_bytes, uint32_t* picture_start, uint32_t* sound_start,
                          uint32_t* package_size)
{
    static constexpr const char* kFunction = "arrimxf_cp_layout_for";
    if (picture_start == nullptr || sound_start == nullptr || package_size == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    const CpLayout& cp = State(file)->config.cp;
    const PackagePlan plan = PlanPackage(cp, cp.vbe ? picture_bytes : cp.pictureBytes);
    *picture_start = plan.pictureStart;
    *sound_start = plan.soundStart;
    *package_size = plan.end;
    return ARRIMXF_OK;
}

// Unlike arrimxfb_put_frame_metadata, this does not compute the layout on demand and fails until
// it has been computed.
int arrimxf_frame_audio_offset_from_cpd(const arrimxf_builder_t* builder, arrimxf_cp_record_t* record)
{
    static constexpr const char* kFunction = "arrimxf_frame_audio_offset_from_cpd";
    if (builder == nullptr || record == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!builder->writer.cp.computed) {
        arrimxf_log(0, "%s: content package layout not computed", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    record->sound_offset = SoundOffset(builder->writer.cp, *record);
    return ARRIMXF_OK;
}

int arrimxf_frame_audio_offset(arrimxf_file_t* file, arrimxf_cp_record_t* record)
{
    static constexpr const char* kFunction = "arrimxf_frame_audio_offset";
    if (record == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    record->sound_offset = SoundOffset(State(file)->config.cp, *record);
    return ARRIMXF_OK;
}

// CompleteCp builds the record's package from the file's template for its picture size and sample
// count; the stored package_size is what arrimxf_add_frame and arrimxf_put_frame_metadata require
// to be nonzero.
int arrimxf_add_cp_structures(arrimxf_file_t* file, arrimxf_cp_record_t* record, uint32_t sample_count)
{
    static constexpr const char* kFunction = "arrimxf_add_cp_structures";
    if (record == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    PackagePlan plan{};
    const int status = CompleteCp(state.config.cp, file->cpbuffers, &record->buffer, file->callbacks,
                                  record->picture_bytes, sample_count, &plan);
    if (status != ARRIMXF_OK)
        return status;
    record->sample_count = sample_count;
    record->package_size = plan.end;
    record->sound_offset = plan.soundStart;
    return ARRIMXF_OK;
}

int arrimxf_add_frame(arrimxf_file_t* file, arrimxf_cp_record_t* record, uint64_t* offset)
{
    return Guarded([&] { return AddFrame(file, record, offset); });
}

int arrimxf_get_remaining_frames(arrimxf_file_t* file, uint64_t size_limit, uint64_t* frames)
{
    static constexpr const char* kFunction = "arrimxf_get_remaining_frames";
    if (frames == nullptr)
        return arrimxf::NullArgument(kFunction);
    *frames = 0;
    // *frames is already 0, so every failing return leaves 0.
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    const WriterState& state = *State(file);
    // VBE sizes are only an estimate; CBE packages all have packageSize bytes.
    const uint64_t frameSize = state.config.cp.vbe ? state.config.estimatedFrameSize : state.config.cp.packageSize;
    if (frameSize == 0) {
        arrimxf_log(0, "%s: no frame fits", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (HasExactSize(state)) {
        // The largest count whose finished file stays within the limit (sizes grow with the count).
        uint64_t low = 0;
        // No count above limit / frameSize fits, since each frame adds frameSize. Rounding the
        // middle up lets `low = middle` always progress: limit 1,000,000, frameSize 100,000 gives
        // high 11, and if 7 frames fit but 8 do not the result is 7.
        uint64_t high = size_limit / frameSize + 1;
        while (low < high) {
            const uint64_t middle = low + (high - low + 1) / 2;
            if (FinishedCbeSize(state, middle) <= size_limit)
                low = middle;
            else
                high = middle - 1;
        }
        *frames = low;
        if (low == 0) {
            arrimxf_log(0, "%s: no frame fits", kFunction);
            return ARRIMXF_ERR_NO_SPACE;
        }
        return ARRIMXF_OK;
    }
    // Room the footer needs: its pack (or the repeated header), the index and the random index pack.
    const bool pureLinear = (state.flags & kWPureLinear) != 0;
    const uint64_t periods = state.framesPerPartition != 0 ? 1 : 0;
    // Pure-linear clips reserve the repeated header instead of a partition pack; the rest covers
    // an empty index segment, four KAG gaps, a random index pack of bodyCount + 4 entries plus 48
    // bytes, and the footer alignment.
    uint64_t footer = (pureLinear ? state.headerEnd : state.partitionPackSize) + ItsLength(state.config.cp, 0) +
                      4ull * state.kag + 12ull * (state.bodyCount + 4) + 48 + FooterAlignment(state) + periods;
    uint64_t used = state.position + footer;
    if (frameSize == 0 || size_limit <= used) {
        arrimxf_log(0, "%s: no frame fits", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    // Each partition period adds a body partition and (VBE) its index entries.
    const uint64_t perFrame = frameSize + (state.config.cp.vbe ? EntryLength(state.config.cp) * 2ull : 0);
    // Each period costs a partition pack, an empty index segment and two KAG gaps, plus a repeated
    // header in the triad layout.
    const uint64_t periodOverhead = state.partitionPackSize + ItsLength(state.config.cp, 0) + 2ull * state.kag +
                                    (state.config.layout == ARRIMXF_LAYOUT_TRIADS ? state.headerEnd : 0);
    const uint64_t rest = size_limit - used;
    const uint64_t periodBytes = state.framesPerPartition * perFrame + periodOverhead;
    // rest 13,000, 4 frames per partition, perFrame 2,000 and overhead 1,000 make periodBytes
    // 9,000: one whole period, 4,000 left, 3,000 after overhead, so 4 + 1 = 5 frames.
    const uint64_t wholePeriods = rest / periodBytes;
    uint64_t left = rest - wholePeriods * periodBytes;
    left = left > periodOverhead ? left - periodOverhead : 0;
    *frames = wholePeriods * state.framesPerPartition + left / perFrame;
    if (*frames == 0)
        return ARRIMXF_ERR_NO_SPACE;
    return ARRIMXF_OK;
}

} // extern "C"
