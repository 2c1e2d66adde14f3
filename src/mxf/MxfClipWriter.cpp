// The clip writer: write handles made from a builder, the header partition, content packages
// accounted frame by frame, index and triad flushes, and the resumable finalisation with footer,
// random index pack and header rewrite. Every byte leaves through the caller's write call-back; a
// buffer handed over stays untouched until arrimxf_notify_write_done gives it back.

#include "mxf/MxfWriterInternal.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace arrimxf::writer {

namespace {

// Writes an MXF clip through the caller's write call-back. Create builds a handle: the WriterState
// kept in write_buffer, a header buffer with kHeaderSlack of extra room, partition tables, a VBE
// index entry area and a shared content-package template. arrimxf_start_clip sends the header
// partition and the first body partition as one write. Each arrimxf_add_frame then reserves one
// package at the write position, records its index entry and, at partition boundaries, sends an
// index flush from the scratch buffer or a header repetition from the header buffer.
// arrimxf_finalize_clip runs stages kept in state.stage, so a call that returns busy or fails is
// repeated from its stage; arrimxf_notify_write_done clears the busy marks that block the buffers
// in the meantime.
constexpr uint64_t kHeaderSlack = 65536;

// Stages of arrimxf_finalize_clip.
enum Stage : uint32_t
{
    // state.stage holds these values; a stage that returns early leaves state.stage unchanged, so
    // the next arrimxf_finalize_clip call starts that stage again.
    kStagePendingIndex = 0,
    kStageFinalTriad = 1,
    kStageFooter = 2,
    kStageFooterWritten = 3,
    kStageHeader = 4,
    kStageDone = 6
};

// The writer state of a new handle, with the adopted metadata history behind it. Static mode
// allocates nothing per clip: the state takes the end of the slot's metadata buffer, which the
// handle then uses short by that much.
WriterState* NewWriterState(arrimxf_file_t* file, uint64_t historySize, const char* function)
{
    // Dynamic mode: one zeroed allocation holds the state, with the copied history directly behind
    // it (Create points config.history at state + 1).
    if (file->static_slot < 0)
        return static_cast<WriterState*>(std::calloc(1, sizeof(WriterState) + historySize));
    const uint64_t size = file->metadata_buffer_size;
    // Static mode takes no history and needs the state plus 64 bytes, so the state can be placed
    // on a 64-byte boundary inside the buffer.
    if (file->metadata_buffer == nullptr || historySize != 0 || size < sizeof(WriterState) + 64) {
        arrimxf_log(0, "%s: metadata buffer of %lu bytes can not hold the writer state of %lu bytes", function,
                    static_cast<unsigned long>(size), static_cast<unsigned long>(sizeof(WriterState)));
        return nullptr;
    }
    // Highest 64-aligned offset that still fits the state. Example: a buffer of 100000 bytes and a
    // state of 3000 bytes gives 97000 & ~63 = 96960.
    const uint64_t at = (size - sizeof(WriterState)) & ~uint64_t{63};
    // The descriptive metadata, the subdescriptors and the XML block that later fill this buffer
    // all stop before the state, because they read metadata_buffer_size.
    file->metadata_buffer_size = at;
    std::memset(file->metadata_buffer + at, 0, sizeof(WriterState));
    return reinterpret_cast<WriterState*>(file->metadata_buffer + at);
}

bool IsVbe(const WriterState& state)
{
    return state.config.cp.vbe;
}

// True for constant packages in the single-body and triad layouts: arrimxf_start_clip then
// reserves a CBE index segment right after the first body partition pack.
bool CbeIndexAtStart(const WriterState& state)
{
    const uint32_t layout = state.config.layout;
    return !IsVbe(state) && (layout == ARRIMXF_LAYOUT_SINGLE_BODY || layout == ARRIMXF_LAYOUT_TRIADS);
}

// Streaming, MPEG and ProRes handles (flags set in Create) and the triad layout end the file on
// the KAG; the others end it on the sink's min_io, which Create sets to 1 when the sink gives
// none.
uint64_t FooterAlignment(const WriterState& state)
{
    if ((state.flags & kWFooterKagAligned) != 0 || state.config.layout == ARRIMXF_LAYOUT_TRIADS)
        return state.kag;
    return state.minIo;
}

// Index bytes of one segment and its fill after a partition pack of the partition pack size.
uint64_t ReservedIndex(const WriterState& state, uint64_t entries)
{
    // The fill is measured from the start of the pack, so pack, segment and fill together end on a
    // KAG boundary relative to where the pack begins.
    const uint64_t length = ItsLength(state.config.cp, entries);
    return length + AlignmentGap(state.partitionPackSize + length, state.kag);
}

// Keeps a copy of each index segment flushed in a body partition, so that the footer can repeat
// them all.
void CollectSegment(arrimxf_file_t* file, const uint8_t* bytes, uint64_t length, int& status)
{
    WriterState& state = *State(file);
    // Capacity starts at 64 KiB and doubles until the new segment fits. Example: 60000 bytes used,
    // a segment of 10000 and no buffer yet: 65536 is too small, so 131072 is allocated.
    if (state.collectedUsed + length > file->index_buffer_size) {
        uint64_t capacity = file->index_buffer_size == 0 ? 65536 : file->index_buffer_size;
        while (capacity < state.collectedUsed + length)
            capacity *= 2;
        auto* grown = static_cast<uint8_t*>(std::realloc(file->index_buffer, capacity));
        // On failure the old buffer and its size stay as they were; `status` is written only on
        // failure, so the caller must pass ARRIMXF_OK in.
        if (grown == nullptr) {
            status = ARRIMXF_ERR_ALLOCATION;
            return;
        }
        file->index_buffer = grown;
        file->index_buffer_size = capacity;
    }
    std::memcpy(file->index_buffer + state.collectedUsed, bytes, length);
    state.collectedUsed += length;
    // The footer reserves room for one fill per collected segment, so the count matters as well as
    // the bytes.
    ++state.collectedCount;
}

// Layouts whose index segments are repeated in the footer: segmented-footer-index, and triads with
// variable-size packages.
bool CollectsIndex(const WriterState& state)
{
    return state.config.layout == ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX ||
           (state.config.layout == ARRIMXF_LAYOUT_TRIADS && IsVbe(state));
}

// Header partition (kind 2), a header repetition in a body partition (3) or the footer's copy (4):
// pack, fill, header metadata padded to the header byte count and aligned, for layout 1 the CBE
// index segment. With `targetEnd` (the rewrite) the header metadata must end exactly there.
struct HeaderPartition
{
    uint64_t metadataEnd; // end of the header metadata and its fill
    uint64_t end;         // end of the partition (layout 1: after the index segment)
    // Bytes from the start of the header metadata to the end of its fill; this goes into the
    // partition pack as the header byte count.
    uint64_t headerBytes;
};

// A streaming repetition (`stream`) carries essence after it and the index segment of the pending
// entries inside it.
int BuildHeaderPartition(arrimxf_file_t* file, Window& window, uint32_t kind, uint64_t offset, bool stream,
                         uint64_t targetEnd, HeaderPartition* out)
{
    static constexpr const char* kFunction = "arrimxf_write_header_partition";
    WriterState& state = *State(file);
    // The partition starts at the window's current end. Its pack is reserved first and written
    // last (at `pack` below), once the header and index byte counts are known.
    const uint64_t start = window.used();
    const uint64_t packLength = PartitionPackLength(state);
    if (const int status = window.reserve(packLength, __LINE__); status != ARRIMXF_OK)
        return status;
    window.skipTo(start + packLength);
    // Maps window positions to file offsets, so that every fill aligns to the KAG in file terms.
    // Example: a partition at file offset 8192 built from window position 0 gives a base of 8192.
    const uint64_t base = offset - start; // file offset of window byte 0
    int status = window.fillTo(base, state.kag, __LINE__);
    const uint64_t metadataStart = window.used();
    // A failed fill is carried through: the header metadata is written only when the fill after
    // the pack succeeded.
    status = status != ARRIMXF_OK ? status : WriteHeaderMetadata(file, window);
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t used = window.used();
    uint64_t end = 0;
    // Rewrite: the metadata must end exactly where the first write ended it. It must fit, and any
    // space left over must be zero or at least kMinimumGap bytes, or the rebuild is refused with
    // ARRIMXF_ERR_NO_SPACE.
    if (targetEnd != 0) {
        end = start + targetEnd;
        if (used > end || (end - used != 0 && end - used < kMinimumGap)) {
            arrimxf_log(0, "%s: rebuilt header of %lu bytes does not fit the %lu bytes first written", kFunction,
                        static_cast<unsigned long>(used - start), static_cast<unsigned long>(targetEnd));
            return ARRIMXF_ERR_NO_SPACE;
        }
    } else {
        // First write: the metadata is padded to at least headerByteTarget and the end is rounded
        // up to the KAG in file terms. A gap that is nonzero but shorter than kMinimumGap gets a
        // whole KAG more. Example: KAG 512, base 0, metadata ending at 1020: the end becomes 1024,
        // or 1536 if 4 bytes is under kMinimumGap.
        const uint64_t minimum = metadataStart + state.headerByteTarget;
        end = used > minimum ? used : minimum;
        end = AlignUp(base + end, state.kag) - base;
        while (end != used && end - used < kMinimumGap)
            end += state.kag;
    }
    status = window.fill(end - used, __LINE__);
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t headerBytes = end - metadataStart;
    uint64_t indexBytes = 0;
    // An index segment sits inside the partition only for streaming repetitions and for the header
    // of the index-in-header layout.
    if (stream || (kind == kKindHeader && state.config.layout == ARRIMXF_LAYOUT_INDEX_IN_HEADER)) {
        const uint64_t before = window.used();
        // VBE streams write the pending entries; every other case writes a CBE segment without
        // entries, because the two flags passed are opposite.
        const bool entries = stream && IsVbe(state);
        if (const int64_t written = WriteIts(file, window, entries, !entries); written < 0)
            return static_cast<int>(written);
        status = window.fillTo(base, state.kag, __LINE__);
        if (status != ARRIMXF_OK)
            return status;
        indexBytes = window.used() - before;
    }
    // The pack goes into the bytes reserved at `start`. Its header and index byte counts cover the
    // fills written after each part.
    Window pack(window.data() + start, packLength, kFunction);
    const int64_t written = WritePartitionPack(file, pack, kind, offset, headerBytes, indexBytes, stream, true);
    if (written < 0)
        return static_cast<int>(written);
    // Both ends are relative to the partition start. arrimxf_start_clip stores metadataEnd, and
    // RewriteHeader passes it back as `targetEnd`.
    if (out != nullptr)
        *out = {end - start, window.used() - start, headerBytes};
    return ARRIMXF_OK;
}

// Current clock seconds, converted into the 8-byte MXF time stamp.
void NowStamp(uint8_t* stamp)
{
    arrimxf_unixtime_to_timestamp(stamp, static_cast<int64_t>(std::time(nullptr)));
}

// -16 while the buffer behind `busyBit` is with the caller; the note is logged once per wait.
int CheckBusy(WriterState& state, uint32_t busyBit, bool& logged, const char* function, const char* what)
{
    // `logged` stays set while the buffer remains busy, so repeated calls log only once; it is
    // cleared as soon as the buffer is free again.
    if ((state.flags & busyBit) != 0) {
        if (!logged)
            arrimxf_log(2, "%s: %s buffer busy", function, what);
        logged = true;
        return ARRIMXF_ERR_BUSY;
    }
    logged = false;
    return ARRIMXF_OK;
}

// Hands a flush built in `buffer` to the write call-back at the write position. On any failure the
// body partitions the flush entered are taken out again, so that the same call can be repeated.
int SendFlush(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint32_t busyBit, const Window& window, int status,
              uint32_t bodyBefore, uint64_t previousBefore, const char* function)
{
    WriterState& state = *State(file);
    // Room is asked for this flush plus one more partition pack, so the next flush's pack is sure
    // to fit in the granted size.
    if (status == ARRIMXF_OK &&
        RequestSize(file, state.position + window.used() + state.partitionPackSize, function) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: next body header does not fit in file", function);
        status = ARRIMXF_ERR_NO_SPACE;
    }
    if (status == ARRIMXF_OK) {
        // The busy bit is set before the call, because the write may complete later and the buffer
        // stays untouched until arrimxf_notify_write_done. It is cleared at once if the write
        // fails.
        state.flags |= busyBit;
        const int64_t sent = Write(file, buffer, 0, state.position, window.used(), function);
        if (sent < 0) {
            state.flags &= ~busyBit;
            status = static_cast<int>(sent);
        }
    }
    // Every failure, including one from building the window, restores the partition count and the
    // previous-partition offset. This lets the caller repeat the same call.
    if (status != ARRIMXF_OK) {
        state.bodyCount = bodyBefore;
        state.previousPartition = previousBefore;
        return status;
    }
    // Flush bytes count as non-essence, and the write position moves past them.
    state.nonEssenceBytes += window.used();
    state.position += window.used();
    return ARRIMXF_OK;
}

// Flushed entries advance the first indexed frame. The entry area is refilled from slot 0, since
// arrimxf_add_frame writes at pendingEntries.
void ConsumePendingEntries(WriterState& state)
{
    state.indexStart += state.pendingEntries;
    state.pendingEntries = 0;
}

// Body partition with the index segment of the pending entries (layouts 2 to 4; layout 5 without
// essence), written from the scratch buffer.
int IndexFlush(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_start_bp_flush_its";
    WriterState& state = *State(file);
    if (const int busy = CheckBusy(state, kWScratchBusy, state.loggedScratchBusy, kFunction, "scratch");
        busy != ARRIMXF_OK)
        return busy;
    // Pack, the segment of all pending entries and the fill to the KAG must fit in the scratch
    // buffer together, or nothing is sent.
    const uint64_t length = ItsLength(state.config.cp, state.pendingEntries);
    const uint64_t size = state.partitionPackSize + length + AlignmentGap(state.partitionPackSize + length, state.kag);
    if (size > file->scratch_capacity) {
        arrimxf_log(0, "%s: index table size %u too large for buffer", kFunction, static_cast<unsigned>(length));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    Window window(file->scratch_data, file->scratch_capacity, kFunction);
    // In the triad layout this partition carries only the index; the essence goes into a partition
    // of its own.
    const bool essence = state.config.layout != ARRIMXF_LAYOUT_TRIADS;
    const uint32_t bodyBefore = state.bodyCount;
    const uint64_t previousBefore = state.previousPartition;
    const uint64_t partition = state.position;
    // The pack's index byte count is everything after the pack, including the trailing fill.
    int64_t written =
        WritePartitionPack(file, window, kKindBody, state.position, 0, size - state.partitionPackSize, essence, true);
    int status = written < 0 ? static_cast<int>(written) : ARRIMXF_OK;
    status = status != ARRIMXF_OK ? status : window.fillTo(state.position, state.kag, __LINE__);
    const uint64_t segmentStart = window.used();
    if (status == ARRIMXF_OK) {
        written = WriteIts(file, window, true, false);
        status = written < 0 ? static_cast<int>(written) : ARRIMXF_OK;
    }
    if (status == ARRIMXF_OK && CollectsIndex(state))
        CollectSegment(file, window.data() + segmentStart, window.used() - segmentStart, status);
    status = status != ARRIMXF_OK ? status : window.fillTo(state.position, state.kag, __LINE__);
    status = SendFlush(file, &file->scratch, kWScratchBusy, window, status, bodyBefore, previousBefore, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // The first body partition that carries essence is remembered once; arrimxf_start_clip
    // normally sets it already.
    if (!state.haveFirstEssence && essence) {
        state.haveFirstEssence = true;
        state.firstEssencePartition = partition;
    }
    ConsumePendingEntries(state);
    return ARRIMXF_OK;
}

// A body partition pack at the window's end (file offset: write position + window used) and its
// fill; with `indexBytes` the CBE index segment they reserve follows, with its own fill.
int AppendBodyPartition(arrimxf_file_t* file, Window& window, uint64_t indexBytes, bool essence)
{
    WriterState& state = *State(file);
    // Window position 0 is the write position, so the pack's file offset is the position plus the
    // bytes already in the window.
    const uint64_t at = state.position + window.used();
    const int64_t written = WritePartitionPack(file, window, kKindBody, at, 0, indexBytes, essence, true);
    int status = written < 0 ? static_cast<int>(written) : window.fillTo(state.position, state.kag, __LINE__);
    // The reserved CBE index segment follows with its own fill; a zero `indexBytes` writes only
    // the pack and the fill.
    if (status == ARRIMXF_OK && indexBytes != 0) {
        const int64_t its = WriteIts(file, window, false, true);
        status = its < 0 ? static_cast<int>(its) : window.fillTo(state.position, state.kag, __LINE__);
    }
    return status;
}

// Triad: a repetition followed by the next essence partition. LastTriad: a repetition without it,
// used at finalisation. Stream: a repetition that carries both the index and the essence.
enum class HeaderFlushKind
{
    Triad,
    LastTriad,
    Stream
};

// Flushes that repeat the header metadata in a body partition, written from the header buffer.
// Layout 5 (triads): the repetition, then (CBE) a body partition with a CBE index segment, then
// (unless last) the body partition for the next frames' essence. Streaming handles: the repetition
// holds the index segment of the pending entries (a CBE segment without entries for constant
// packages) and carries the next frames' essence, so that a receiver can start at any partition.
int HeaderFlush(arrimxf_file_t* file, HeaderFlushKind kind)
{
    const bool stream = kind == HeaderFlushKind::Stream;
    const char* const function = stream ? "arrimxf_start_bp_flush_its_stream" : "arrimxf_start_bp_flush_triads";
    WriterState& state = *State(file);
    // The header buffer is shared with arrimxf_start_clip and RewriteHeader, so a flush waits
    // until the caller gives it back.
    if (const int busy = CheckBusy(state, kWHeaderBusy, state.loggedHeaderBusy, function, "header"); busy != ARRIMXF_OK)
        return busy;
    const uint32_t bodyBefore = state.bodyCount;
    const uint64_t previousBefore = state.previousPartition;
    Window window(file->header_buffer.host_address, file->header_buffer.size, function);
    // The window starts at the write position, so the partition is built at file offset
    // state.position.
    int status = BuildHeaderPartition(file, window, kKindBody, state.position, stream, 0, nullptr);
    // Triads with constant packages add a body partition with an empty CBE index segment and no
    // essence.
    if (status == ARRIMXF_OK && !stream && !IsVbe(state))
        status = AppendBodyPartition(file, window, ReservedIndex(state, 0), false);
    // Only a non-last triad opens the body partition for the next frames; the last one is followed
    // by the footer.
    if (status == ARRIMXF_OK && kind == HeaderFlushKind::Triad)
        status = AppendBodyPartition(file, window, 0, true);
    status = SendFlush(file, &file->header_buffer, kWHeaderBusy, window, status, bodyBefore, previousBefore, function);
    // The pending entries were written inside the repetition, so they are consumed only after a
    // successful send.
    if (status == ARRIMXF_OK && stream)
        ConsumePendingEntries(state);
    return status;
}

// Constant packages written without flushes between frames: the finished size of a clip follows
// from the count alone.
bool HasExactSize(const WriterState& state)
{
    // VBE, pure linear, streaming, triads or finalising all rule out an exact size;
    // arrimxf_get_remaining_frames then uses its estimate instead.
    return !state.config.cp.vbe && (state.flags & (kWPureLinear | kWStreaming)) == 0 &&
           state.config.layout != ARRIMXF_LAYOUT_TRIADS && (state.flags & kWFinalising) == 0;
}

// The size of the finished file with `more` further frames, as the footer stage lays it out: the
// footer pack and its fill, a CBE index segment (segmented layouts), the fill to the footer
// alignment and the random index pack.
uint64_t FinishedCbeSize(const WriterState& state, uint64_t more)
{
    // The footer starts after `more` packages of the constant package size.
    const uint64_t footer = state.position + more * state.config.cp.packageSize;
    uint64_t at = footer + PartitionPackLength(state);
    at += AlignmentGap(at, state.kag);
    if (state.config.layout >= ARRIMXF_LAYOUT_SEGMENTED) {
        at += ItsLength(state.config.cp, 0);
        at += AlignmentGap(at, state.kag);
    }
    // Random index pack: 12 bytes for each partition (the body partitions plus header and footer)
    // and 24 more. Example: one body partition gives 12 × 3 + 24 = 60 bytes.
    const uint64_t end = at + ((state.flags & kWNoRip) == 0 ? 12ull * (state.bodyCount + 2) + 24 : 0);
    return end + AlignmentGap(end, FooterAlignment(state));
}

// Can be called repeatedly: it releases only what is allocated, and it clears the busy mark in
// every case.
int ReleaseFooter(arrimxf_file_t* file)
{
    WriterState& state = *State(file);
    if (state.footerAllocated)
        arrimxf_media_release(file, &state.footer);
    state.footerAllocated = false;
    state.footerBusy = false;
    return ARRIMXF_OK;
}

int BuildAndWriteFooter(arrimxf_file_t* file, uint64_t* fileSize)
{
    static constexpr const char* kFunction = "arrimxf_finalization_stage5";
    WriterState& state = *State(file);
    const CpLayout& cp = state.config.cp;
    const uint32_t layout = state.config.layout;
    // The footer always starts at the current write position; both fields are read later for the
    // final file size.
    state.footerStart = state.position;
    state.footerPartition = state.position;

    // What the footer's index holds.
    const bool collected = state.collectedCount != 0;
    // Constant packages in the segmented layouts end with a CBE segment in the footer.
    const bool cbeSegment = !cp.vbe && layout >= ARRIMXF_LAYOUT_SEGMENTED;
    const bool pendingSegment = cp.vbe && state.pendingEntries != 0;
    uint64_t indexReserve = 0;
    // Room for the collected segments plus, for each one, a KAG and a minimum gap for its fill. A
    // CBE segment replaces this reserve, and pending VBE entries add to it.
    if (collected)
        indexReserve = state.collectedUsed + state.collectedCount * (state.kag + kMinimumGap);
    if (cbeSegment)
        indexReserve = ItsLength(cp, 0) + state.kag + kMinimumGap;
    if (pendingSegment)
        indexReserve += ItsLength(cp, state.pendingEntries) + state.kag + kMinimumGap;

    const bool pureLinear = (state.flags & kWPureLinear) != 0;
    // Pure linear files carry a full header copy in the footer, so their capacity includes the
    // whole header buffer.
    const uint64_t capacity = (pureLinear ? file->header_buffer.size : 0) + state.partitionPackSize + indexReserve +
                              12ull * state.bodyCount + 48 + 4ull * state.kag + 2 * state.minIo + 4096;
    // A footer buffer kept from a failed attempt is reused when the stage is repeated.
    if (!state.footerAllocated) {
        state.footer = arrimxf_media_buffer_t{};
        // A short allocation counts as failure, and whatever was obtained is released.
        if (arrimxf_media_alloc(file, &state.footer, capacity) < static_cast<int64_t>(capacity)) {
            arrimxf_media_release(file, &state.footer);
            arrimxf_log(0, "%s: could not allocate footer buffer", "arrimxf_finalization_init");
            return ARRIMXF_ERR_ALLOCATION;
        }
        state.footerAllocated = true;
    }
    Window window(state.footer.host_address, state.footer.size, kFunction);
    const uint64_t offset = state.footerStart;
    int status = ARRIMXF_OK;
    const uint64_t packLength = PartitionPackLength(state);
    HeaderPartition footerHeader{};
    const uint64_t previous = state.previousPartition;
    // Pure linear: the footer partition holds the header metadata copy. The previous-partition
    // offset is then set back to the value it had before the copy was built.
    if (pureLinear) {
        status = BuildHeaderPartition(file, window, kKindFooter, offset, false, 0, &footerHeader);
        state.previousPartition = previous;
    } else {
        // Otherwise only the pack space is reserved; the pack is written once the index size is
        // known.
        window.skipTo(packLength);
        status = window.fillTo(offset, state.kag, __LINE__);
    }
    // The index segments, each followed by a fill to the KAG.
    const uint64_t indexStart = window.used();
    if (status == ARRIMXF_OK && collected) {
        uint64_t at = 0;
        // Each collected segment is a 16-byte key, a BER length of `size` bytes at offset 16, and
        // its value; it must lie wholly inside the collected bytes. Example: a 4-byte length field
        // holding 200 makes the segment 220 bytes long, and the next one starts at 220.
        while (status == ARRIMXF_OK && at + 20 <= state.collectedUsed) {
            uint64_t length = 0;
            uint32_t size = 0;
            if (arrimxf_parse_length(file->index_buffer + at + 16, &length, &size) != ARRIMXF_OK ||
                length > state.collectedUsed - at - 16 - size) {
                arrimxf_log(0, "%s: length error in index buffer", "arrimxf_write_expand_index_table");
                status = ARRIMXF_ERR_INVALID_DATA;
                break;
            }
            status = window.bytes(file->index_buffer + at, 16 + size + length, __LINE__);
            status = status != ARRIMXF_OK ? status : window.fillTo(offset, state.kag, __LINE__);
            at += 16 + size + length;
        }
    }
    // VBE entries not flushed yet go into the footer as its last entry segment and are consumed
    // here.
    if (status == ARRIMXF_OK && pendingSegment) {
        const int64_t written = WriteIts(file, window, true, false);
        status = written < 0 ? static_cast<int>(written) : window.fillTo(offset, state.kag, __LINE__);
        if (status == ARRIMXF_OK) {
            state.indexStart += state.pendingEntries;
            state.pendingEntries = 0;
        }
    }
    if (status == ARRIMXF_OK && cbeSegment) {
        const int64_t written = WriteIts(file, window, false, true);
        status = written < 0 ? static_cast<int>(written) : window.fillTo(offset, state.kag, __LINE__);
    }
    const uint64_t indexBytes = window.used() - indexStart;
    if (status == ARRIMXF_OK) {
        // The pack, now that the index size is known.
        Window pack(window.data(), packLength, kFunction);
        const int64_t written =
            WritePartitionPack(file, pack, kKindFooter, offset, footerHeader.headerBytes, indexBytes, false, true);
        status = written < 0 ? static_cast<int>(written) : ARRIMXF_OK;
    }
    // Fill so that the file ends on the footer alignment after the random index pack.
    const bool rip = (state.flags & kWNoRip) == 0;
    // The same random index pack length as FinishedCbeSize, so the exact-size estimate matches
    // this layout.
    const uint64_t ripLength = rip ? 12ull * (state.bodyCount + 2) + 24 : 0;
    if (status == ARRIMXF_OK) {
        const uint64_t alignment = FooterAlignment(state);
        if (alignment > 1) {
            // The fill goes before the random index pack, so the pack ends the file on the
            // alignment. Example: alignment 512 and an end of 1000 gives a fill of 24 bytes, or
            // 536 if 24 bytes is under kMinimumGap.
            const uint64_t end = offset + window.used() + ripLength;
            uint64_t target = AlignUp(end, alignment);
            while (target != end && target - end < kMinimumGap)
                target += alignment;
            status = window.fill(target - end, __LINE__);
        }
    }
    if (status == ARRIMXF_OK && rip)
        status = WriteRip(file, window);
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t footerSize = window.used();
    // Room is asked for the whole footer. On refusal nothing is sent, and the stage can be
    // repeated.
    if (RequestSize(file, offset + footerSize, kFunction) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: footer (%lu) does not fit in file (%lu)", kFunction, static_cast<unsigned long>(footerSize),
                    static_cast<unsigned long>(state.granted));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // The footer buffer now belongs to the caller until arrimxf_notify_write_done. Finalize
    // returns busy for the footer stage while this is set.
    state.footerBusy = true;
    const int64_t sent = Write(file, &state.footer, 0, offset, footerSize, kFunction);
    if (sent < 0) {
        state.footerBusy = false;
        return static_cast<int>(sent);
    }
    state.footerSize = footerSize;
    state.position = offset + footerSize;
    // The exact final size, so that a sink that reserved more can trim the file.
    if (file->callbacks.size != nullptr && file->callbacks.size(state.position, file->callbacks.user_data) < 0)
        return ARRIMXF_ERR_ALLOCATION;
    if (fileSize != nullptr)
        *fileSize = state.position;
    return ARRIMXF_OK;
}

int RewriteHeader(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_finalize_clip";
    WriterState& state = *State(file);
    // The header buffer may still be with the caller from an earlier write; finalize then returns
    // busy and repeats this stage.
    if ((state.flags & kWHeaderBusy) != 0)
        return ARRIMXF_ERR_BUSY;
    // The rebuilt header replaces exactly the range of the first header write: the header partition
    // itself up to its end, and the bytes after it (first body partition pack, its index) as they
    // were first written, so that no essence byte is touched.
    Window window(file->header_buffer.host_address, state.headerEnd, kFunction);
    // targetEnd is the metadata end of the first write, so the rebuilt metadata must fill exactly
    // that range.
    const int status = BuildHeaderPartition(file, window, kKindHeader, 0, false, state.headerMetadataEnd, nullptr);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: header rewrite skipped, the first header stays (%d)", kFunction, status);
        return status;
    }
    state.flags |= kWHeaderBusy;
    // The same length as the first write, from offset 0, so the first body partition pack and its
    // reserved index go out again unchanged.
    const int64_t sent = Write(file, &file->header_buffer, 0, 0, state.firstWriteLength, kFunction);
    if (sent < 0) {
        state.flags &= ~kWHeaderBusy;
        return static_cast<int>(sent);
    }
    state.headerRewritten = true;
    return ARRIMXF_OK;
}

arrimxf_file_t* Create(arrimxf_builder_t* builder, const uint8_t* umid, int* status, bool streaming)
{
    static constexpr const char* kFunction = "arrimxf_file_create";
    // A status pointer of null gets no code; every later failure writes *status.
    if (builder == nullptr || umid == nullptr || status == nullptr) {
        arrimxf_log(0, "%s: called with (void*) 0 pointer", kFunction);
        if (status != nullptr)
            *status = ARRIMXF_ERR_PARAMETER;
        return nullptr;
    }
    BuilderConfig& config = builder->writer;
    // The builder's prerequisites and its call-backs must both be set before a handle is made.
    if (CheckPrerequisites(config, kFunction) != ARRIMXF_OK || (config.flags & kBuilderCallbacks) == 0) {
        arrimxf_log(0, "%s: prerequisites missing, could not create file", kFunction);
        *status = ARRIMXF_ERR_NOT_INITIALIZED;
        return nullptr;
    }
    // Ten bytes of the UMID, at the positions listed in kUmidPositions, must equal kUmidBytes in
    // order.
    static constexpr uint8_t kUmidBytes[] = {0x06, 0x2b, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0d, 0x13};
    static constexpr uint8_t kUmidPositions[] = {0, 2, 3, 4, 5, 6, 8, 9, 10, 12};
    for (size_t i = 0; i < sizeof(kUmidPositions); ++i) {
        if (umid[kUmidPositions[i]] != kUmidBytes[i]) {
            arrimxf_log(0, "%s: UMID must start with SMPTE header!", kFunction);
            *status = ARRIMXF_ERR_INVALID_DATA;
            return nullptr;
        }
    }
    // The content-package layout is computed on demand when the builder has not done it yet.
    if (!config.cp.computed || (config.flags & kBuilderDone) == 0) {
        if (const int done = arrimxfb_essence_configuration_done_trigger(builder); done != ARRIMXF_OK) {
            arrimxf_log(0, "%s: unable to set up content package", kFunction);
            *status = done;
            return nullptr;
        }
    }
    // Streaming handles that ask for more than 3 seconds per partition get 1 second; all others
    // keep the builder's value. Example: streaming with 10 seconds uses 1, streaming with 3 keeps
    // 3.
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
    file->state_flags |= kArrimxfStateWriteFile;
    file->callbacks = config.callbacks;
    int result = arrimxf_file_init(file, 0, config.callbacks.alloc);
    // The adopted metadata history is copied behind the state: the header is rewritten at the end
    // of the clip, when the builder may hold another history or none.
    const uint64_t historySize = AdoptedHistoryCount(config) != 0 ? config.historySize : 0;
    // A state is made only when the handle's initialisation succeeded.
    auto* state = result == ARRIMXF_OK ? NewWriterState(file, historySize, kFunction) : nullptr;
    if (result == ARRIMXF_OK && state == nullptr && historySize != 0)
        arrimxf_log(0, "%s: prev metadata buffer alloc failed (needed %lu bytes)", kFunction,
                    static_cast<unsigned long>(historySize));
    // Any failure releases the handle; an allocation error is reported when only the state failed.
    if (result != ARRIMXF_OK || state == nullptr) {
        arrimxf_log(0, "%s: could not initialize arrimxf_file_t object", kFunction);
        arrimxf_release(file);
        *status = result != ARRIMXF_OK ? result : ARRIMXF_ERR_ALLOCATION;
        return nullptr;
    }
    // State() reads the state back from write_buffer, so each later writer call depends on this
    // pointer.
    file->write_buffer = reinterpret_cast<uint8_t*>(state);
    // The call-backs are set again after arrimxf_file_init.
    file->callbacks = config.callbacks;
    // From here on, each failure releases the handle with everything attached so far.
    auto fail = [&](int code) {
        arrimxf_release(file);
        *status = code;
        return static_cast<arrimxf_file_t*>(nullptr);
    };

    state->config = config;
    if (historySize != 0) {
        // The history pointer is moved to the copy behind the state, so the header rewrite at the
        // end of the clip does not depend on the builder.
        state->config.history = reinterpret_cast<uint8_t*>(state + 1);
        std::memcpy(state->config.history, config.history, historySize);
    }
    std::memcpy(state->umid, umid, 32);
    // The third alignment value holds the option flags; the first one is the KAG.
    const uint32_t flags = config.alignment[2];
    // The triad layout always writes purely linearly, which also disables the header rewrite at
    // finalisation.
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
    // Only variable-size packages store one index entry per frame.
    if (config.cp.vbe)
        state->flags |= kWIndexEntries;
    // An explicit on wins; without an explicit off, dynamic variant 3 also sets the flag.
    if ((config.flags & kBuilderDvOn) != 0 || ((config.flags & kBuilderDvOff) == 0 && config.dynamicVariant == 3))
        state->flags |= kWDistinguished;
    state->minIo = config.callbacks.min_io != 0 ? config.callbacks.min_io : 1;
    state->kag = config.alignment[0];
    const uint64_t packLength = PartitionPackLength(*state);
    // Partition pack size including its fill to the KAG. It is used for room checks and for
    // placing flushed partitions.
    state->partitionPackSize = static_cast<uint32_t>(packLength + AlignmentGap(packLength, state->kag));
    state->framesPerPartition = framesPerPartition;
    state->headerByteTarget = arrimxf_static_state_header_byte_count_get();

    // Generation UID of this identification.
    bool zeroGeneration = true;
    // The generation UID is taken from the uuid call-back only when all of its bytes are zero.
    for (uint8_t byte : state->config.identification.this_generation_uid)
        zeroGeneration = zeroGeneration && byte == 0;
    if (zeroGeneration && InstanceUid(file, -1, state->config.identification.this_generation_uid) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: unable set generation uid for identification set", kFunction);
        return fail(ARRIMXF_ERR_NOT_INITIALIZED);
    }

    // Descriptive metadata payloads move into the handle's metadata buffer.
    uint64_t used = 0;
    // Descriptive metadata payloads are copied to the front of the metadata buffer, and each set
    // is pointed at its copy. Empty payloads are skipped.
    for (uint32_t i = 0; i < state->config.dm.count; ++i) {
        arrimxf_dm_set_t& set = state->config.dm.sets[i];
        if (set.payload_length == 0)
            continue;
        if (file->metadata_buffer == nullptr || used + set.payload_length > file->metadata_buffer_size) {
            arrimxf_log(0, "%s: error copying descriptive metadata", kFunction);
            return fail(ARRIMXF_ERR_NO_SPACE);
        }
        std::memcpy(file->metadata_buffer + used, set.payload, set.payload_length);
        set.payload = file->metadata_buffer + used;
        used += set.payload_length;
    }
    // The picture's subdescriptors move to the end of it: the builder may change or go first.
    if (const int kept =
            KeepPictureSubdescriptors(config.picture, &state->config.picture, file->metadata_buffer,
                                      file->metadata_buffer_size, used, &state->config.subdescriptorBytes, kFunction);
        kept != ARRIMXF_OK)
        return fail(kept);
    // The XML block starts after the payloads and the kept subdescriptors.
    // arrimxf_clip_xml_metadata_set bounds it by the buffer size minus subdescriptorBytes.
    state->xml = file->metadata_buffer != nullptr ? file->metadata_buffer + used : nullptr;

    // Header buffer: the header metadata at its padded size, with room for the first body
    // partition and its index segment.
    uint64_t headerCapacity = uint64_t{builder->metadata_buffer_size} + kHeaderSlack + state->headerByteTarget +
                              4ull * state->kag + 4ull * state->partitionPackSize + historySize;
    // A stream repetition holds the index segment of a whole partition's entries.
    if (streaming)
        headerCapacity += ItsLength(config.cp, config.cp.vbe ? framesPerPartition : 0) + state->kag + 63;
    // The capacity covers the builder's metadata, the slack, the padded header byte count, KAG and
    // pack fills, the history and, for streams, a full partition's index segment.
    arrimxf_media_buffer_t header{};
    if (arrimxf_media_alloc(file, &header, headerCapacity) < static_cast<int64_t>(headerCapacity)) {
        // The buffer is stored even on failure, so releasing the handle frees whatever was
        // obtained.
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
        // Expected body partitions from the frame capacity plus 8, capped at the dynamic limit.
        // Example: 3000 frames at 48 frames per partition gives 62 + 8 = 70.
        const uint64_t expected = builder->frame_capacity / framesPerPartition + 8;
        file->partition_limit =
            static_cast<uint32_t>(expected < kArrimxfDynamicPartitionLimit ? expected : kArrimxfDynamicPartitionLimit);
        file->partition_offsets = static_cast<uint64_t*>(std::calloc(file->partition_limit, sizeof(uint64_t)));
        file->partition_flags = static_cast<uint32_t*>(std::calloc(file->partition_limit, sizeof(uint32_t)));
        if (file->partition_offsets == nullptr || file->partition_flags == nullptr)
            return fail(ARRIMXF_ERR_ALLOCATION);
    }
    if (config.cp.vbe) {
        // The entry area holds exactly one partition's frames; arrimxf_add_frame flushes it when
        // it is full.
        state->entryCapacity = framesPerPartition;
        if (file->item_area == nullptr || file->item_area_size < framesPerPartition * kEntryBytes) {
            // A static slot cannot grow its item area, so entries that do not fit fail the create.
            if (file->static_slot >= 0) {
                arrimxf_log(0, "%s: index entries do not fit the static item area", kFunction);
                return fail(ARRIMXF_ERR_NO_SPACE);
            }
            // A too small dynamic area is replaced, with its size set to match.
            std::free(file->item_area);
            file->item_area = static_cast<uint8_t*>(std::calloc(framesPerPartition, kEntryBytes));
            file->item_area_size = framesPerPartition * kEntryBytes;
            if (file->item_area == nullptr)
                return fail(ARRIMXF_ERR_ALLOCATION);
        }
    }

    // The content-package template, shared with the builder.
    const bool staticBuffers = builder->static_slot >= 0;
    // The builder's template is reused when its head length and data area size match this package
    // layout; otherwise it is rebuilt.
    if (builder->cpbuffers == nullptr || builder->cpbuffers->head_length != config.cp.headLength ||
        builder->cpbuffers->data_area_size != config.cp.dataPart) {
        if (const int made = CreateCpTemplate(config.cp, &builder->cpbuffers, staticBuffers); made != ARRIMXF_OK) {
            arrimxf_log(0, "%s: error creating content package template", kFunction);
            return fail(made);
        }
    }
    file->cpbuffers = builder->cpbuffers;
    // Only dynamic templates are counted; static ones belong to the slot.
    if (!staticBuffers)
        ++file->cpbuffers->reference_count;
    *status = ARRIMXF_OK;
    return file;
}

} // namespace

WriterState* State(arrimxf_file_t* file)
{
    return reinterpret_cast<WriterState*>(file->write_buffer);
}

// A handle made for writing has both the write flag and a writer state.
int CheckWriteFile(arrimxf_file_t* file, const char* function)
{
    if (file == nullptr)
        return NullArgument(function);
    if ((file->state_flags & kArrimxfStateWriteFile) == 0 || file->write_buffer == nullptr) {
        arrimxf_log(0, "%s: file is no write file", function);
        return ARRIMXF_ERR_WRONG_MODE;
    }
    return ARRIMXF_OK;
}

void PackageUmid(const WriterState& state, uint8_t* out32, uint32_t kind)
{
    std::memcpy(out32, state.umid, 32);
    // Kinds 1 and above add one to byte 16, wrapping modulo 256; kind 2 with extended UMIDs also
    // sets byte 12 to a fixed value. arrimxf_add_frame uses kind 2.
    if (kind >= 1)
        out32[16] = static_cast<uint8_t>(out32[16] + 1);
    if (kind == 2 && (state.flags & kWExtendedUmid) != 0)
        out32[12] = 0x33;
}

int InstanceUid(arrimxf_file_t* file, int64_t number, uint8_t* out16)
{
    static constexpr const char* kFunction = "arrimxf_write_uid";
    WriterState& state = *State(file);
    // A negative number asks the uuid call-back for a random UID.
    if (number < 0) {
        // Without a UUID source a stale or zero UID would duplicate Instance UIDs.
        if (file->callbacks.uuid == nullptr) {
            arrimxf_log(0, "%s: no uuid callback set", kFunction);
            return ARRIMXF_ERR_NOT_INITIALIZED;
        }
        file->callbacks.uuid(out16);
        return ARRIMXF_OK;
    }
    // Numbers 0 to 1023 cover the 64 × 16 combinations of the two counters below.
    if (number >= 1024) {
        arrimxf_log(0, "%s: can not handle offset %lu", kFunction, static_cast<unsigned long>(number));
        return ARRIMXF_ERR_RANGE;
    }
    const uint8_t* umid = state.umid;
    // The UID takes UMID bytes 16 to 23, then 30 and 31, then 24 to 27, then 28 and 29.
    std::memcpy(out16, umid + 16, 8);
    out16[8] = umid[30];
    out16[9] = umid[31];
    std::memcpy(out16 + 10, umid + 24, 4);
    out16[14] = umid[28];
    out16[15] = umid[29];
    // Byte 6 gets a high nibble of 1. The low 6 bits of byte 7 become (number + byte) mod 64, and
    // the low nibble of byte 0 becomes (number / 64 + byte) mod 16, with the whole old byte added.
    // Example: number 70 adds 6 to byte 7 and 1 to byte 0.
    out16[6] = static_cast<uint8_t>((out16[6] & 0x0F) | 0x10);
    out16[7] = static_cast<uint8_t>((out16[7] & 0xC0) | ((number + out16[7]) % 64));
    out16[0] = static_cast<uint8_t>((out16[0] & 0xF0) | (((number / 64) + out16[0]) % 16));
    return ARRIMXF_OK;
}

int64_t Write(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, uint64_t position,
              uint64_t count, const char* function)
{
    if (file->callbacks.write == nullptr) {
        arrimxf_log(0, "%s: no write callback set", function);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // The second field of the offset is always 0 here.
    const arrimxf_fileoffset_t at{static_cast<int64_t>(position), 0};
    const int64_t written = file->callbacks.write(buffer, offsetInBuffer, &at, count, file->callbacks.user_data);
    // A short write counts as a failure; on success the return value is the full count.
    if (written != static_cast<int64_t>(count)) {
        arrimxf_log(0, "%s: write failed, %ld != %ld", "arrimxf_write_chunk", static_cast<long>(written),
                    static_cast<long>(count));
        return ARRIMXF_ERR_WRITE;
    }
    return written;
}

int RequestSize(arrimxf_file_t* file, uint64_t size, const char* function)
{
    WriterState& state = *State(file);
    // A size already granted needs no new request.
    if (state.grantedOnce && state.granted >= size)
        return ARRIMXF_OK;
    // Without a size call-back every request is granted.
    if (file->callbacks.size == nullptr) {
        state.granted = size > state.granted ? size : state.granted;
        state.grantedOnce = true;
        return ARRIMXF_OK;
    }
    const int64_t grant = file->callbacks.size(size, file->callbacks.user_data);
    // A negative grant, or one smaller than an earlier grant, is refused.
    if (grant < 0 || (state.grantedOnce && static_cast<uint64_t>(grant) < state.granted)) {
        arrimxf_log(0, "%s: size request of %lu refused (%ld)", function, static_cast<unsigned long>(size),
                    static_cast<long>(grant));
        return ARRIMXF_ERR_ALLOCATION;
    }
    state.granted = static_cast<uint64_t>(grant);
    state.grantedOnce = true;
    // A partial grant is still recorded but reported as no space. Example: granted 1000, request
    // 2000, sink grants 1500: granted becomes 1500 and the result is ARRIMXF_ERR_NO_SPACE.
    return state.granted >= size ? ARRIMXF_OK : ARRIMXF_ERR_NO_SPACE;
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
    // Once given, the stamp is no longer taken from the clock at clip start or at the footer.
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
    // Live values apply only to handles made with arrimxf_stream_create.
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
    // Any handle with a uuid call-back can produce UIDs; the write mode is not checked.
    if (file->callbacks.uuid == nullptr) {
        arrimxf_log(0, "%s: no uuid callback set", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    file->callbacks.uuid(out16);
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
    // A zero length returns success and leaves any earlier block as it was.
    if (block->length == 0)
        return ARRIMXF_OK;
    if (block->address == nullptr) {
        arrimxf_log(0, "%s: size != 0 but no data given", kFunction);
        return ARRIMXF_ERR_PARAMETER;
    }
    // Only clip variant 2 carries XML metadata.
    if (state.config.clipVariant != 2) {
        arrimxf_log(0, "%s: No XML metadata in variant %u", kFunction, state.config.clipVariant);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Space runs from the XML start to the start of the kept subdescriptors; a negative difference
    // counts as no room.
    const uint64_t used = state.xml != nullptr ? static_cast<uint64_t>(state.xml - file->metadata_buffer) : 0;
    const uint64_t end = file->metadata_buffer_size - state.config.subdescriptorBytes;
    const uint64_t remaining = end > used ? end - used : 0;
    if (state.xml == nullptr || block->length > remaining) {
        arrimxf_log(0, "%s: requested %lu but only %lu remaining", kFunction, static_cast<unsigned long>(block->length),
                    static_cast<unsigned long>(remaining));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // Each call writes from the same start, so only the last block is kept.
    std::memcpy(const_cast<uint8_t*>(state.xml), block->address, block->length);
    state.xmlLength = block->length;
    return ARRIMXF_OK;
}

int arrimxf_start_clip(arrimxf_file_t* file, uint64_t reserved)
{
    static constexpr const char* kFunction = "arrimxf_start_clip";
    (void)reserved;
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    // A handle starts one clip only.
    if ((state.flags & kWStarted) != 0) {
        arrimxf_log(0, "%s: clip has already been started", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if ((state.flags & kWHeaderBusy) != 0)
        return ARRIMXF_ERR_BUSY;
    // Without a given stamp the creation time is the clock, and the modification time copies it.
    if (!state.creationGiven)
        NowStamp(state.creation);
    if (!state.modificationGiven)
        std::memcpy(state.modification, state.creation, 8);

    const uint32_t bodyBefore = state.bodyCount;
    // The counters are reset so that a failed start can be repeated.
    state.writtenCount = 0;
    state.previousPartition = 0;
    Window window(file->header_buffer.host_address, file->header_buffer.size, kFunction);
    HeaderPartition header{};
    // The header partition is built at file offset 0 in the header buffer. Its ends are stored for
    // the rewrite at finalisation.
    int status = BuildHeaderPartition(file, window, kKindHeader, 0, false, 0, &header);
    if (status != ARRIMXF_OK)
        return status;
    state.headerEnd = header.end;
    state.headerMetadataEnd = header.metadataEnd;
    state.previousPartition = 0;

    // First body partition.
    const uint32_t layout = state.config.layout;
    const bool cbeIndex = CbeIndexAtStart(state);
    const bool triadCbe = layout == ARRIMXF_LAYOUT_TRIADS && !IsVbe(state);
    const uint64_t firstBody = window.used();
    // Window position is the file offset, because the window starts at 0. Triads with constant
    // packages make this first partition index-only, and a second partition then carries the
    // essence.
    int64_t written = WritePartitionPack(file, window, kKindBody, firstBody, 0, cbeIndex ? ReservedIndex(state, 0) : 0,
                                         !triadCbe, true);
    status = written < 0 ? static_cast<int>(written) : ARRIMXF_OK;
    status = status != ARRIMXF_OK ? status : window.fillTo(0, state.kag, __LINE__);
    if (status == ARRIMXF_OK && cbeIndex) {
        written = WriteIts(file, window, false, true);
        status = written < 0 ? static_cast<int>(written) : window.fillTo(0, state.kag, __LINE__);
    }
    uint64_t essencePartition = firstBody;
    if (status == ARRIMXF_OK && triadCbe) {
        essencePartition = window.used();
        written = WritePartitionPack(file, window, kKindBody, essencePartition, 0, 0, true, true);
        status = written < 0 ? static_cast<int>(written) : window.fillTo(0, state.kag, __LINE__);
    }
    if (status == ARRIMXF_OK) {
        // The first request covers the header and the first partition's estimated frames plus 5,
        // rounded to the KAG. Example: 8192 bytes, 24 frames per partition, 100000-byte estimate:
        // 2908192 rounds up to 2908672 at a KAG of 512.
        const uint64_t request =
            AlignUp(window.used() + (state.framesPerPartition + 5) * state.config.estimatedFrameSize, state.kag);
        if (RequestSize(file, request, kFunction) != ARRIMXF_OK || state.granted < window.used()) {
            arrimxf_log(0, "%s: header does not fit in file", kFunction);
            status = ARRIMXF_ERR_NO_SPACE;
        }
    }
    if (status == ARRIMXF_OK) {
        state.flags |= kWHeaderBusy;
        const int64_t sent = Write(file, &file->header_buffer, 0, 0, window.used(), kFunction);
        if (sent < 0) {
            state.flags &= ~kWHeaderBusy;
            status = static_cast<int>(sent);
        }
    }
    if (status != ARRIMXF_OK) {
        state.bodyCount = bodyBefore;
        state.writtenCount = 0;
        return status;
    }
    // The rewrite at finalisation sends exactly this many bytes again.
    state.firstWriteLength = window.used();
    state.haveFirstEssence = true;
    state.firstEssencePartition = essencePartition;
    // Only the bytes from the essence-carrying partition's pack on are counted as non-essence
    // here.
    state.nonEssenceBytes = window.used() - essencePartition;
    state.position = window.used();
    state.flags |= kWStarted;
    return ARRIMXF_OK;
}

int arrimxf_cp_layout_for(arrimxf_file_t* file, uint32_t picture_bytes, uint32_t* picture_start, uint32_t* sound_start,
                          uint32_t* package_size)
{
    static constexpr const char* kFunction = "arrimxf_cp_layout_for";
    if (picture_start == nullptr || sound_start == nullptr || package_size == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    const CpLayout& cp = State(file)->config.cp;
    // Constant packages ignore picture_bytes and use the configured picture size.
    const PackagePlan plan = PlanPackage(cp, cp.vbe ? picture_bytes : cp.pictureBytes);
    *picture_start = plan.pictureStart;
    *sound_start = plan.soundStart;
    *package_size = plan.end;
    return ARRIMXF_OK;
}

int arrimxf_add_cp_structures(arrimxf_file_t* file, arrimxf_cp_record_t* record, uint32_t sample_count)
{
    static constexpr const char* kFunction = "arrimxf_add_cp_structures";
    if (record == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    PackagePlan plan{};
    // The template fills the package's structures; package_size and sound_offset set here are what
    // arrimxf_add_frame needs afterwards.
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
    // No frames are accepted once finalisation has begun, even when it returned busy.
    if ((state.flags & kWFinalising) != 0) {
        arrimxf_log(0, "%s: clip is being finalised", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const CpLayout& cp = state.config.cp;
    // A zero package size means arrimxf_add_cp_structures was not called for this record.
    if (record->package_size == 0) {
        arrimxf_log(0, "%s: package structures missing", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The package must fit together with the next partition pack. The request adds a whole
    // partition's estimated frames so it is not repeated every frame.
    if (state.granted < state.position + record->package_size + state.partitionPackSize) {
        const uint64_t request = state.granted + (state.framesPerPartition + 5) * state.config.estimatedFrameSize +
                                 state.partitionPackSize + record->package_size;
        if (RequestSize(file, request, kFunction) != ARRIMXF_OK ||
            state.granted < state.position + record->package_size + state.partitionPackSize)
            return ARRIMXF_ERR_NO_SPACE;
    }
    const bool entries = (state.flags & kWIndexEntries) != 0;
    const bool streaming = (state.flags & kWStreaming) != 0;
    // A boundary falls at every multiple of framesPerPartition except frame 0. Example: 24 frames
    // per partition gives boundaries at 24, 48 and so on.
    const bool due = state.frameCounter != 0 && state.frameCounter % state.framesPerPartition == 0;
    // VBE handles flush once the entry area is full: streaming handles as a repetition with the
    // entries, others as an index body partition.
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
    // The VBE branch above empties pendingEntries first, so a triad flush can follow an index
    // flush in the same call.
    if (due && state.config.layout == ARRIMXF_LAYOUT_TRIADS && state.pendingEntries == 0 &&
        state.framesInPartition != 0) {
        if (const int status = HeaderFlush(file, HeaderFlushKind::Triad); status != ARRIMXF_OK)
            return status;
        state.framesInPartition = 0;
    }

    // Per-frame fields of the system item.
    uint8_t continuity[2];
    // The continuity count is the low 16 bits of the frame counter, big-endian.
    PutBe(continuity, state.frameCounter & 0xFFFF, 2);
    int status = PutMediaBytes(&record->buffer, file->callbacks, cp.continuityOffset, continuity, 2);
    if (status == ARRIMXF_OK && (cp.systemBitmap & 0x10) != 0) {
        const arrimxf_rational_t rate = state.config.timecode.edit_rate;
        // The edit rate is passed in thousandths. Example: 24000/1001 gives 23976.
        const uint32_t rateX1000 =
            rate.denominator != 0 ? static_cast<uint32_t>(uint64_t{rate.numerator} * 1000 / rate.denominator) : 0;
        const bool drop = state.config.timecode.drop_frame != 0;
        const uint32_t tc =
            arrimxf_tc_from_frames(rateX1000, drop, state.frameCounter + state.config.timecode.start_timecode);
        uint8_t stamp[8] = {};
        // The drop-frame flag goes into bit 0x40 of the first byte, and the stamp is written one
        // byte after the user timestamp offset.
        stamp[0] = static_cast<uint8_t>((tc & 0x3F) | (drop ? 0x40 : 0));
        stamp[1] = static_cast<uint8_t>(tc >> 8);
        stamp[2] = static_cast<uint8_t>(tc >> 16);
        stamp[3] = static_cast<uint8_t>(tc >> 24);
        status = PutMediaBytes(&record->buffer, file->callbacks, cp.userTimestampOffset + 1, stamp, 8);
    }
    if (status == ARRIMXF_OK) {
        // The UMID is 32 bytes in a zeroed 64-byte buffer, so a umidLength over 32 copies zeros
        // after it.
        uint8_t umid[64] = {};
        PackageUmid(state, umid, 2);
        status = PutMediaBytes(&record->buffer, file->callbacks, cp.umidOffset, umid, cp.umidLength);
    }
    if (status != ARRIMXF_OK)
        return status;
    if (entries) {
        // Entry layout: temporal offset, key-frame offset, flags, the 8-byte essence offset before
        // this package, then a 4-byte slice offset (the sound offset with sound, otherwise the
        // picture data start).
        uint8_t* entry = file->item_area + state.pendingEntries * kEntryBytes;
        entry[0] = static_cast<uint8_t>(record->temporal_offset);
        entry[1] = static_cast<uint8_t>(record->key_frame_offset);
        entry[2] = record->flags;
        PutBe(entry + 3, state.essenceBytes, 8);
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

int arrimxf_finalize_clip(arrimxf_file_t* file, uint64_t* file_size)
{
    static constexpr const char* kFunction = "arrimxf_finalize_clip";
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    if ((state.flags & kWStarted) == 0) {
        arrimxf_log(0, "%s: clip has not been started", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Only the first call sets the stage; later calls resume where the last one stopped.
    if ((state.flags & kWFinalising) == 0) {
        state.flags |= kWFinalising;
        state.stage = kStagePendingIndex;
    }
    const uint32_t layout = state.config.layout;
    int status = ARRIMXF_OK;
    if (state.stage == kStagePendingIndex) {
        // With at most one body partition, the segmented-footer-index layout leaves its entries to
        // the footer's own segment instead of a separate flush.
        const bool footerOnly = layout == ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX && state.bodyCount <= 1;
        if (state.pendingEntries != 0 && !footerOnly)
            status = IndexFlush(file);
        if (status != ARRIMXF_OK)
            return status;
        state.stage = layout == ARRIMXF_LAYOUT_TRIADS ? kStageFinalTriad : kStageFooter;
    }
    if (state.stage == kStageFinalTriad) {
        if ((status = HeaderFlush(file, HeaderFlushKind::LastTriad)) != ARRIMXF_OK)
            return status;
        state.stage = kStageFooter;
    }
    if (state.stage == kStageFooter) {
        // A footer sent but not yet given back blocks a repeat of this stage.
        if (state.footerBusy)
            return ARRIMXF_ERR_BUSY;
        if (!state.modificationGiven)
            NowStamp(state.modification);
        if ((status = BuildAndWriteFooter(file, file_size)) != ARRIMXF_OK) {
            arrimxf_log(0, "%s: error %ld happened", kFunction, static_cast<long>(status));
            // A failed footer is released unless the caller still holds it.
            if (!state.footerBusy)
                ReleaseFooter(file);
            return status;
        }
        state.stage = kStageHeader;
    }
    if (state.stage == kStageHeader) {
        // Pure linear and streaming files are never rewritten; their header stays as it was first
        // written.
        const bool rewrite = (state.flags & (kWPureLinear | kWStreaming)) == 0;
        if (rewrite) {
            status = RewriteHeader(file);
            if (status == ARRIMXF_ERR_BUSY)
                return status;
            if (status != ARRIMXF_OK)
                return status;
        }
        state.stage = kStageDone;
    }
    // The reported size is recomputed on every successful call, including ones that resumed past
    // the footer.
    if (file_size != nullptr)
        *file_size = state.footerStart + state.footerSize;
    return ARRIMXF_OK;
}

int arrimxf_notify_write_done(arrimxf_file_t* file, arrimxf_media_buffer_t* media_buffer)
{
    static constexpr const char* kFunction = "arrimxf_notify_write_done";
    if (media_buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    // Buffers are matched by host address: header, scratch and footer clear their own busy marks.
    if (media_buffer->host_address != nullptr && media_buffer->host_address == file->header_buffer.host_address) {
        state.flags &= ~kWHeaderBusy;
        return ARRIMXF_OK;
    }
    if (media_buffer->host_address != nullptr && media_buffer->host_address == file->scratch_data) {
        state.flags &= ~kWScratchBusy;
        return ARRIMXF_OK;
    }
    if (state.footerAllocated && media_buffer->host_address == state.footer.host_address) {
        state.footerBusy = false;
        // The footer is released only once the footer stage is done; otherwise it is kept for the
        // repeated stage.
        if (state.stage >= kStageHeader)
            ReleaseFooter(file);
        return ARRIMXF_OK;
    }
    // Any other buffer, such as a content package, goes to the release call-back when one is set.
    if (file->callbacks.release != nullptr)
        file->callbacks.release(media_buffer);
    return ARRIMXF_OK;
}

int arrimxf_get_remaining_frames(arrimxf_file_t* file, uint64_t size_limit, uint64_t* frames)
{
    static constexpr const char* kFunction = "arrimxf_get_remaining_frames";
    if (frames == nullptr)
        return arrimxf::NullArgument(kFunction);
    *frames = 0;
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    const WriterState& state = *State(file);
    const uint64_t frameSize = state.config.cp.vbe ? state.config.estimatedFrameSize : state.config.cp.packageSize;
    if (frameSize == 0) {
        arrimxf_log(0, "%s: no frame fits", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (HasExactSize(state)) {
        // The largest count whose finished file stays within the limit (sizes grow with the count).
        uint64_t low = 0;
        // Binary search over the count. The middle is rounded up, so low always moves: with low 0
        // and high 1 it tests 1.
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
    // With an estimate, the footer first gets room for the header copy (pure linear) or a pack, an
    // empty index, fills and a random index pack with 4 spare partitions.
    const uint64_t periods = state.framesPerPartition != 0 ? 1 : 0;
    uint64_t footer = (pureLinear ? state.headerEnd : state.partitionPackSize) + ItsLength(state.config.cp, 0) +
                      4ull * state.kag + 12ull * (state.bodyCount + 4) + 48 + FooterAlignment(state) + periods;
    uint64_t used = state.position + footer;
    if (frameSize == 0 || size_limit <= used) {
        arrimxf_log(0, "%s: no frame fits", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    // Each partition period adds a body partition and (VBE) its index entries.
    const uint64_t perFrame = frameSize + (state.config.cp.vbe ? EntryLength(state.config.cp) * 2ull : 0);
    const uint64_t periodOverhead = state.partitionPackSize + ItsLength(state.config.cp, 0) + 2ull * state.kag +
                                    (state.config.layout == ARRIMXF_LAYOUT_TRIADS ? state.headerEnd : 0);
    const uint64_t rest = size_limit - used;
    // Example: 24 frames, 100000 bytes per frame and 2000 bytes overhead give 2402000 per period.
    // A rest of 5000000 holds 2 periods, and the 196000 left minus 2000 holds 1 frame, for 49
    // frames.
    const uint64_t periodBytes = state.framesPerPartition * perFrame + periodOverhead;
    const uint64_t wholePeriods = rest / periodBytes;
    uint64_t left = rest - wholePeriods * periodBytes;
    left = left > periodOverhead ? left - periodOverhead : 0;
    *frames = wholePeriods * state.framesPerPartition + left / perFrame;
    if (*frames == 0)
        return ARRIMXF_ERR_NO_SPACE;
    return ARRIMXF_OK;
}

int arrimxf_written_partitions_get(arrimxf_file_t* file, arrimxf_written_partition_t* records, uint32_t capacity,
                                   uint32_t* count)
{
    static constexpr const char* kFunction = "arrimxf_written_partitions_get";
    // Records may be null with a capacity of 0, to ask for the count only.
    if (count == nullptr || (records == nullptr && capacity != 0))
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    const WriterState& state = *State(file);
    // File order.
    arrimxf_written_partition_t sorted[kMaxWrittenPartitions];
    const uint32_t n = state.writtenCount;
    std::memcpy(sorted, state.written, sizeof(arrimxf_written_partition_t) * n);
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i; j > 0 && sorted[j - 1].this_partition > sorted[j].this_partition; --j) {
            const arrimxf_written_partition_t swap = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = swap;
        }
    }
    *count = n;
    // *count is the total number, which may be more than the records copied.
    for (uint32_t i = 0; i < n && i < capacity; ++i)
        records[i] = sorted[i];
    return ARRIMXF_OK;
}

} // extern "C"
