// The resumable finalisation: the pending index, layout 5's last triad, the footer with its index
// segments and random index pack, and the header rewrite. Every stage can be repeated after a
// busy buffer or a failed write.

#include "mxf/ArriMxfReader.h"
#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfClipWriterSteps.h"

#include <cstring>

namespace arrimxf::writer {

namespace {

// Stages of arrimxf_finalize_clip.
enum Stage : uint32_t
{
    // Each stage is entered again on the next finalize call until it succeeds. The stage number
    // only advances after success.
    kStagePendingIndex = 0,
    kStageFinalTriad = 1,
    kStageFooter = 2,
    kStageFooterWritten = 3,
    kStageHeader = 4,
    kStageDone = 6
};

// Can be called repeatedly: a footer that was never allocated is just marked free.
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
    // The footer starts where the last write ended.
    state.footerStart = state.position;
    state.footerPartition = state.position;

    // What the footer's index holds.
    const bool collected = state.collectedCount != 0;
    const bool cbeSegment = !cp.vbe && layout >= ARRIMXF_LAYOUT_SEGMENTED;
    const bool pendingSegment = cp.vbe && state.pendingEntries != 0;
    uint64_t indexReserve = 0;
    // Collected segments need their bytes plus one KAG and a minimum fill each. A CBE segment
    // assigns its own reserve, and pending VBE entries add theirs.
    if (collected)
        indexReserve = state.collectedUsed + state.collectedCount * (state.kag + kMinimumGap);
    if (cbeSegment)
        indexReserve = ItsLength(cp, 0) + state.kag + kMinimumGap;
    if (pendingSegment)
        indexReserve += ItsLength(cp, state.pendingEntries) + state.kag + kMinimumGap;

    const bool pureLinear = (state.flags & kWPureLinear) != 0;
    // A purely linear footer repeats the header metadata, so its size covers the header buffer. 12
    // bytes are budgeted per body partition for the random index pack.
    const uint64_t capacity = (pureLinear ? file->header_buffer.size : 0) + state.partitionPackSize + indexReserve +
                              12ull * state.bodyCount + 48 + 4ull * state.kag + 2 * state.minIo + 4096;
    // The buffer survives a failed attempt, so a retry reuses it rather than allocating again.
    if (!state.footerAllocated) {
        state.footer = arrimxf_media_buffer_t{};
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
    if (pureLinear) {
        // BuildHeaderPartition may change previousPartition, so it is restored for the footer
        // pack.
        status = BuildHeaderPartition(file, window, kKindFooter, offset, false, 0, &footerHeader);
        state.previousPartition = previous;
    } else {
        // Without header metadata, the pack's bytes are left blank and written below, once the
        // index size is known.
        window.skipTo(packLength);
        status = window.fillTo(offset, state.kag, __LINE__);
    }
    // The index segments, each followed by a fill to the KAG.
    const uint64_t indexStart = window.used();
    if (status == ARRIMXF_OK && collected) {
        uint64_t at = 0;
        // Each collected segment is a KLV: a 16-byte key, a BER length at offset 16, and the
        // value. A length running past the collected bytes stops the loop as invalid data.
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
    if (status == ARRIMXF_OK && pendingSegment) {
        const int64_t written = WriteIts(file, window, true, false);
        status = written < 0 ? static_cast<int>(written) : window.fillTo(offset, state.kag, __LINE__);
        // Pending entries count as indexed only after their segment is in the window.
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
    // The random index pack takes 12 bytes for each of bodyCount + 2 partitions, plus 24. For
    // example, 3 body partitions give 84 bytes.
    const uint64_t ripLength = rip ? 12ull * (state.bodyCount + 2) + 24 : 0;
    if (status == ARRIMXF_OK) {
        const uint64_t alignment = FooterAlignment(state);
        if (alignment > 1) {
            const uint64_t end = offset + window.used() + ripLength;
            uint64_t target = AlignUp(end, alignment);
            // A gap smaller than kMinimumGap cannot hold a fill, so the target moves on by whole
            // alignments. For example, with alignment 512, end 1000 gives target 1024 and a gap of
            // 24. If 24 is below kMinimumGap, the target becomes 1536.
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
    // The footer must fit within the size granted for the file.
    if (RequestSize(file, offset + footerSize, kFunction) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: footer (%lu) does not fit in file (%lu)", kFunction, static_cast<unsigned long>(footerSize),
                    static_cast<unsigned long>(state.granted));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // footerBusy stays set until arrimxf_notify_write_done returns the buffer, or is cleared here
    // if the write fails.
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
    // A header write still in flight makes the caller retry later.
    if ((state.flags & kWHeaderBusy) != 0)
        return ARRIMXF_ERR_BUSY;
    // The rebuilt header replaces exactly the range of the first header write: the header partition
    // itself up to its end, and the bytes after it (first body partition pack, its index) as they
    // were first written, so that no essence byte is touched.
    Window window(file->header_buffer.host_address, state.headerEnd, kFunction);
    // headerMetadataEnd bounds the rebuilt metadata. If it does not fit, the first header stays
    // and the error is returned.
    const int status = BuildHeaderPartition(file, window, kKindHeader, 0, false, state.headerMetadataEnd, nullptr);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: header rewrite skipped, the first header stays (%d)", kFunction, status);
        return status;
    }
    state.flags |= kWHeaderBusy;
    // Only the first write's length goes out from offset 0. kWHeaderBusy is cleared by
    // arrimxf_notify_write_done, or here if the write fails.
    const int64_t sent = Write(file, &file->header_buffer, 0, 0, state.firstWriteLength, kFunction);
    if (sent < 0) {
        state.flags &= ~kWHeaderBusy;
        return static_cast<int>(sent);
    }
    state.headerRewritten = true;
    return ARRIMXF_OK;
}

} // namespace

uint64_t FooterAlignment(const WriterState& state)
{
    // KAG alignment applies when the option is set or the layout is triads. Otherwise the footer
    // ends on the sink's min_io.
    if ((state.flags & kWFooterKagAligned) != 0 || state.config.layout == ARRIMXF_LAYOUT_TRIADS)
        return state.kag;
    return state.minIo;
}

} // namespace arrimxf::writer

using namespace arrimxf::writer;

namespace {

int FinalizeClip(arrimxf_file_t* file, uint64_t* file_size)
{
    static constexpr const char* kFunction = "arrimxf_finalize_clip";
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    if ((state.flags & kWStarted) == 0) {
        arrimxf_log(0, "%s: clip has not been started", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Only the first call starts at the pending-index stage. Later calls resume at the stage where
    // the last one stopped.
    if ((state.flags & kWFinalising) == 0) {
        state.flags |= kWFinalising;
        state.stage = kStagePendingIndex;
    }
    const uint32_t layout = state.config.layout;
    int status = ARRIMXF_OK;
    if (state.stage == kStagePendingIndex) {
        // For the segmented-footer-index layout with at most one body partition, the pending
        // entries are not flushed. They go into the footer's index instead.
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
        if (state.footerBusy)
            return ARRIMXF_ERR_BUSY;
        // A modification time given through arrimxf_modification_time wins over the clock.
        if (!state.modificationGiven)
            NowStamp(state.modification);
        if ((status = BuildAndWriteFooter(file, file_size)) != ARRIMXF_OK) {
            arrimxf_log(0, "%s: error %ld happened", kFunction, static_cast<long>(status));
            // A footer whose write is still in flight must stay allocated until
            // arrimxf_notify_write_done.
            if (!state.footerBusy)
                ReleaseFooter(file);
            return status;
        }
        state.stage = kStageHeader;
    }
    if (state.stage == kStageHeader) {
        // Purely linear and streaming files keep the header as first written.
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
    // On a call that resumes after the footer, the size comes from the stored footer position.
    if (file_size != nullptr)
        *file_size = state.footerStart + state.footerSize;
    return ARRIMXF_OK;
}

} // namespace

extern "C" {

int arrimxf_finalize_clip(arrimxf_file_t* file, uint64_t* file_size)
{
    return Guarded([&] { return FinalizeClip(file, file_size); });
}

int arrimxf_notify_write_done(arrimxf_file_t* file, arrimxf_media_buffer_t* media_buffer)
{
    static constexpr const char* kFunction = "arrimxf_notify_write_done";
    if (media_buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    // Buffers are told apart by host address. A null address never matches the header or the
    // scratch buffer.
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
        // The footer is freed only once finalisation has passed the footer stage. Before that, it
        // is only marked free for a retry.
        if (state.stage >= kStageHeader)
            ReleaseFooter(file);
        return ARRIMXF_OK;
    }
    // Any other buffer goes back to the caller's release callback, if one is set.
    if (file->callbacks.release != nullptr)
        file->callbacks.release(media_buffer);
    return ARRIMXF_OK;
}

int arrimxf_written_partitions_get(arrimxf_file_t* file, arrimxf_written_partition_t* records, uint32_t capacity,
                                   uint32_t* count)
{
    static constexpr const char* kFunction = "arrimxf_written_partitions_get";
    // records may be null only when capacity is 0. That allows a call that just learns the count.
    if (count == nullptr || (records == nullptr && capacity != 0))
        return arrimxf::NullArgument(kFunction);
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    const WriterState& state = *State(file);
    // File order.
    arrimxf_written_partition_t sorted[kMaxWrittenPartitions];
    const uint32_t n = state.writtenCount;
    std::memcpy(sorted, state.written, sizeof(arrimxf_written_partition_t) * n);
    // An insertion sort by this_partition puts the copies in file order. The stored list is not
    // changed.
    for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = i; j > 0 && sorted[j - 1].this_partition > sorted[j].this_partition; --j) {
            const arrimxf_written_partition_t swap = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = swap;
        }
    }
    *count = n;
    for (uint32_t i = 0; i < n && i < capacity; ++i)
        records[i] = sorted[i];
    return ARRIMXF_OK;
}

} // extern "C"
