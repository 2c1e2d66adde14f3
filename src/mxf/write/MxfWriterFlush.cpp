// Flushes between frames: body partitions with the pending index entries, header repetitions of
// layout 5 and streams, the collected index segments of the footer, and the write and size
// call-backs every flush goes through.

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfClipWriterSteps.h"

#include <cstdlib>
#include <cstring>

namespace arrimxf::writer {

namespace {

// Appends one index segment to the file's index buffer so that the footer can repeat it later.
// `collectedCount` counts segments, not bytes. On failure only `status` is set, and nothing
// already collected changes.
void CollectSegment(arrimxf_file_t* file, const uint8_t* bytes, uint64_t length, int& status)
{
    WriterState& state = *State(file);
    if (state.collectedUsed + length > file->index_buffer_size) {
        // A static slot's index buffer is part of the slot: it can only be filled, never moved.
        if (file->static_slot >= 0) {
            arrimxf_log(0, "%s: index segments of %lu bytes do not fit the slot's %lu bytes",
                        "arrimxf_write_index_segment", static_cast<unsigned long>(state.collectedUsed + length),
                        static_cast<unsigned long>(file->index_buffer_size));
            status = ARRIMXF_ERR_NO_SPACE;
            return;
        }
        // Growth starts at 65536 bytes, or at the current size, and doubles until the segment
        // fits. Example: 60000 bytes used, a 10000-byte segment and a 65536-byte buffer give
        // 65536, then 131072.
        uint64_t capacity = file->index_buffer_size == 0 ? 65536 : file->index_buffer_size;
        while (capacity < state.collectedUsed + length)
            capacity *= 2;
        // If realloc fails, it leaves the old block in place, so the segments collected so far
        // stay valid and owned by the file.
        auto* grown = static_cast<uint8_t*>(std::realloc(file->index_buffer, capacity));
        if (grown == nullptr) {
            status = ARRIMXF_ERR_ALLOCATION;
            return;
        }
        file->index_buffer = grown;
        file->index_buffer_size = capacity;
    }
    std::memcpy(file->index_buffer + state.collectedUsed, bytes, length);
    state.collectedUsed += length;
    ++state.collectedCount;
}

// Only these layouts repeat index segments in the footer: the footer-index layout always, and
// triads only when the content package is VBE.
bool CollectsIndex(const WriterState& state)
{
    return state.config.layout == ARRIMXF_LAYOUT_SEGMENTED_FOOTER_INDEX ||
           (state.config.layout == ARRIMXF_LAYOUT_TRIADS && IsVbe(state));
}

// -16 while the buffer behind `busyBit` is with the caller; the note is logged once per wait.
int CheckBusy(WriterState& state, uint32_t busyBit, bool& logged, const char* function, const char* what)
{
    // The `logged` flag is cleared once the buffer is free again, so each new wait logs its note
    // once more.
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
    // Besides this flush, room is asked for the pack of the next body partition. A later flush
    // then starts with its partition pack already granted.
    if (status == ARRIMXF_OK &&
        RequestSize(file, state.position + window.used() + state.partitionPackSize, function) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: next body header does not fit in file", function);
        status = ARRIMXF_ERR_NO_SPACE;
    }
    if (status == ARRIMXF_OK) {
        // The busy bit is set before the call-back runs. It is cleared here only when the write
        // fails; after a successful write the buffer stays marked as handed to the caller.
        state.flags |= busyBit;
        const int64_t sent = Write(file, buffer, 0, state.position, window.used(), function);
        if (sent < 0) {
            state.flags &= ~busyBit;
            status = static_cast<int>(sent);
        }
    }
    if (status != ARRIMXF_OK) {
        // The body count and previous-partition offset go back to their values from before the
        // flush. This holds even when the pack writes have already advanced them, so a repeated
        // call does not count its partitions twice.
        state.bodyCount = bodyBefore;
        state.previousPartition = previousBefore;
        return status;
    }
    // The position and non-essence byte count advance only after the whole window has been sent.
    state.nonEssenceBytes += window.used();
    state.position += window.used();
    return ARRIMXF_OK;
}

// The pending entries are now in a written segment. The next segment's start index moves past
// them.
void ConsumePendingEntries(WriterState& state)
{
    state.indexStart += state.pendingEntries;
    state.pendingEntries = 0;
}

// A body partition pack at the window's end (file offset: write position + window used) and its
// fill; with `indexBytes` the CBE index segment they reserve follows, with its own fill.
int AppendBodyPartition(arrimxf_file_t* file, Window& window, uint64_t indexBytes, bool essence)
{
    WriterState& state = *State(file);
    const uint64_t at = state.position + window.used();
    const int64_t written = WritePartitionPack(file, window, kKindBody, at, 0, indexBytes, essence, true);
    // Fill is aligned to the KAG measured from the write position, because the window starts at
    // file offset `state.position`.
    int status = written < 0 ? static_cast<int>(written) : window.fillTo(state.position, state.kag, __LINE__);
    if (status == ARRIMXF_OK && indexBytes != 0) {
        const int64_t its = WriteIts(file, window, false, true);
        status = its < 0 ? static_cast<int>(its) : window.fillTo(state.position, state.kag, __LINE__);
    }
    return status;
}

} // namespace

bool IsVbe(const WriterState& state)
{
    return state.config.cp.vbe;
}

// The reservation covers the segment plus the gap that makes pack and segment together end on a
// KAG boundary.
uint64_t ReservedIndex(const WriterState& state, uint64_t entries)
{
    const uint64_t length = ItsLength(state.config.cp, entries);
    return length + AlignmentGap(state.partitionPackSize + length, state.kag);
}

int IndexFlush(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_start_bp_flush_its";
    WriterState& state = *State(file);
    if (const int busy = CheckBusy(state, kWScratchBusy, state.loggedScratchBusy, kFunction, "scratch");
        busy != ARRIMXF_OK)
        return busy;
    const uint64_t length = ItsLength(state.config.cp, state.pendingEntries);
    const uint64_t size = state.partitionPackSize + length + AlignmentGap(state.partitionPackSize + length, state.kag);
    // The whole flush is built in the scratch buffer in one piece. If pack, segment and fill
    // exceed it, the call fails rather than splitting the write.
    if (size > file->scratch_capacity) {
        arrimxf_log(0, "%s: index table size %u too large for buffer", kFunction, static_cast<unsigned>(length));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    Window window(file->scratch_data, file->scratch_capacity, kFunction);
    // In the triad layout these index-only body partitions are marked as carrying no essence.
    const bool essence = state.config.layout != ARRIMXF_LAYOUT_TRIADS;
    const uint32_t bodyBefore = state.bodyCount;
    const uint64_t previousBefore = state.previousPartition;
    // The partition's offset is kept before SendFlush moves the position past it.
    const uint64_t partition = state.position;
    int64_t written =
        WritePartitionPack(file, window, kKindBody, state.position, 0, size - state.partitionPackSize, essence, true);
    int status = written < 0 ? static_cast<int>(written) : ARRIMXF_OK;
    status = status != ARRIMXF_OK ? status : window.fillTo(state.position, state.kag, __LINE__);
    // The segment's start is noted after the pack's fill, so that only the segment's own bytes are
    // collected for the footer.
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
    // The first essence partition is recorded only once its flush has been sent.
    if (!state.haveFirstEssence && essence) {
        state.haveFirstEssence = true;
        state.firstEssencePartition = partition;
    }
    // Pending entries are dropped only on success, so a retried call writes the same entries
    // again.
    ConsumePendingEntries(state);
    return ARRIMXF_OK;
}

int HeaderFlush(arrimxf_file_t* file, HeaderFlushKind kind)
{
    const bool stream = kind == HeaderFlushKind::Stream;
    const char* const function = stream ? "arrimxf_start_bp_flush_its_stream" : "arrimxf_start_bp_flush_triads";
    WriterState& state = *State(file);
    if (const int busy = CheckBusy(state, kWHeaderBusy, state.loggedHeaderBusy, function, "header"); busy != ARRIMXF_OK)
        return busy;
    const uint32_t bodyBefore = state.bodyCount;
    const uint64_t previousBefore = state.previousPartition;
    Window window(file->header_buffer.host_address, file->header_buffer.size, function);
    // The repeated header is written as a body-kind partition at the current write position.
    int status = BuildHeaderPartition(file, window, kKindBody, state.position, stream, 0, nullptr);
    // A layout-5 repetition in CBE is followed by a body partition that reserves an empty index
    // segment.
    if (status == ARRIMXF_OK && !stream && !IsVbe(state))
        status = AppendBodyPartition(file, window, ReservedIndex(state, 0), false);
    if (status == ARRIMXF_OK && kind == HeaderFlushKind::Triad)
        status = AppendBodyPartition(file, window, 0, true);
    status = SendFlush(file, &file->header_buffer, kWHeaderBusy, window, status, bodyBefore, previousBefore, function);
    // Of these flushes, only the stream kind uses up the pending index entries.
    if (status == ARRIMXF_OK && stream)
        ConsumePendingEntries(state);
    return status;
}

int64_t Write(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t offsetInBuffer, uint64_t position,
              uint64_t count, const char* function)
{
    if (file->callbacks.write == nullptr) {
        arrimxf_log(0, "%s: no write callback set", function);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // The file offset passes the position in its first field with zero in its second.
    const arrimxf_fileoffset_t at{static_cast<int64_t>(position), 0};
    const int64_t written = file->callbacks.write(buffer, offsetInBuffer, &at, count, file->callbacks.user_data);
    // A short write counts as a failure just like a negative result. The caller gets -errors,
    // never a partial count.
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
    // Sizes within what was already granted are answered from the cached grant without calling
    // back.
    if (state.grantedOnce && state.granted >= size)
        return ARRIMXF_OK;
    // With no size call-back, every request is taken as granted, and the largest one requested is
    // remembered.
    if (file->callbacks.size == nullptr) {
        state.granted = size > state.granted ? size : state.granted;
        state.grantedOnce = true;
        return ARRIMXF_OK;
    }
    const int64_t grant = file->callbacks.size(size, file->callbacks.user_data);
    // A negative grant, or one smaller than an earlier grant, is refused. A grant below the
    // request that does not shrink is still recorded, but it reports no space.
    if (grant < 0 || (state.grantedOnce && static_cast<uint64_t>(grant) < state.granted)) {
        arrimxf_log(0, "%s: size request of %lu refused (%ld)", function, static_cast<unsigned long>(size),
                    static_cast<long>(grant));
        return ARRIMXF_ERR_ALLOCATION;
    }
    state.granted = static_cast<uint64_t>(grant);
    state.grantedOnce = true;
    return state.granted >= size ? ARRIMXF_OK : ARRIMXF_ERR_NO_SPACE;
}

} // namespace arrimxf::writer
