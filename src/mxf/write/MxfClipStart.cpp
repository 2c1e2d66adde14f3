// Starting a clip: the header partition (also repeated in body partitions and the footer, and
// rebuilt at the end) and the first body partition, written in one piece.

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfClipWriterSteps.h"

#include <cstring>
#include <ctime>

namespace arrimxf::writer {

namespace {

// True only when the essence is not VBE and the layout is single-body or triads. In that case
// StartClip reserves index bytes in the first body partition's pack and writes a CBE index segment
// right after it.
bool CbeIndexAtStart(const WriterState& state)
{
    const uint32_t layout = state.config.layout;
    return !IsVbe(state) && (layout == ARRIMXF_LAYOUT_SINGLE_BODY || layout == ARRIMXF_LAYOUT_TRIADS);
}

} // namespace

// The partition pack needs the header and index byte counts, which are only known once everything
// after it is laid out. So the pack's bytes are reserved first, the metadata, padding and optional
// index are written behind them, and the pack is then written into the reserved bytes. The sizes
// returned in `out` are relative to the partition's start, not to the window or the file.
int BuildHeaderPartition(arrimxf_file_t* file, Window& window, uint32_t kind, uint64_t offset, bool stream,
                         uint64_t targetEnd, HeaderPartition* out)
{
    static constexpr const char* kFunction = "arrimxf_write_header_partition";
    WriterState& state = *State(file);
    // `start` is where this partition begins inside the window, and `offset` is its position in
    // the file.
    const uint64_t start = window.used();
    const uint64_t packLength = PartitionPackLength(state);
    if (const int status = window.reserve(packLength, __LINE__); status != ARRIMXF_OK)
        return status;
    window.skipTo(start + packLength);
    // Maps window positions back to file positions so that fillTo aligns to the KAG in file terms.
    // For example, offset 0x10000 at window position 0x200 gives base 0xFE00.
    const uint64_t base = offset - start; // file offset of window byte 0
    int status = window.fillTo(base, state.kag, __LINE__);
    // Taken after the pack's KAG fill, so headerBytes excludes the pack and its fill but includes
    // the metadata padding.
    const uint64_t metadataStart = window.used();
    status = status != ARRIMXF_OK ? status : WriteHeaderMetadata(file, window);
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t used = window.used();
    uint64_t end = 0;
    // A rewrite must end at exactly the first write's end. The gap left over must be either zero
    // or large enough to hold a fill item, because anything smaller than kMinimumGap cannot be
    // filled.
    if (targetEnd != 0) {
        end = start + targetEnd;
        if (used > end || (end - used != 0 && end - used < kMinimumGap)) {
            arrimxf_log(0, "%s: rebuilt header of %lu bytes does not fit the %lu bytes first written", kFunction,
                        static_cast<unsigned long>(used - start), static_cast<unsigned long>(targetEnd));
            return ARRIMXF_ERR_NO_SPACE;
        }
    } else {
        // On the first write, at least headerByteTarget bytes are kept for metadata so that a
        // later, larger rebuild can still fit in place. The end is then rounded up to the KAG in
        // file terms.
        const uint64_t minimum = metadataStart + state.headerByteTarget;
        end = used > minimum ? used : minimum;
        end = AlignUp(base + end, state.kag) - base;
        // Adds whole KAGs until the gap is zero or can hold a fill item. For example, with KAG
        // 512, used 4600 and end 4608, the gap of 8 is too small, so end becomes 5120.
        while (end != used && end - used < kMinimumGap)
            end += state.kag;
    }
    status = window.fill(end - used, __LINE__);
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t headerBytes = end - metadataStart;
    uint64_t indexBytes = 0;
    // An index segment goes into streaming repetitions, and into the header partition itself only
    // in the index-in-header layout.
    if (stream || (kind == kKindHeader && state.config.layout == ARRIMXF_LAYOUT_INDEX_IN_HEADER)) {
        const uint64_t before = window.used();
        // Only VBE streaming repetitions carry the pending entries. Every other case calls
        // WriteIts with the second flag set instead.
        const bool entries = stream && IsVbe(state);
        if (const int64_t written = WriteIts(file, window, entries, !entries); written < 0)
            return static_cast<int>(written);
        status = window.fillTo(base, state.kag, __LINE__);
        if (status != ARRIMXF_OK)
            return status;
        indexBytes = window.used() - before;
    }
    // This window covers exactly the reserved pack bytes, so writing the pack cannot spill into
    // the metadata written after it.
    Window pack(window.data() + start, packLength, kFunction);
    const int64_t written = WritePartitionPack(file, pack, kind, offset, headerBytes, indexBytes, stream, true);
    if (written < 0)
        return static_cast<int>(written);
    if (out != nullptr)
        *out = {end - start, window.used() - start, headerBytes};
    return ARRIMXF_OK;
}

// Converts the current wall-clock time in whole seconds into the library's timestamp bytes.
void NowStamp(uint8_t* stamp)
{
    arrimxf_unixtime_to_timestamp(stamp, static_cast<int64_t>(std::time(nullptr)));
}

} // namespace arrimxf::writer

using namespace arrimxf::writer;

namespace {

// Builds the header partition at file offset 0 and the first body partition (or partitions) in the
// header buffer. It then asks for file space and sends everything in a single Write. Window
// positions equal file offsets here, which is why every fillTo uses base 0. On any failure,
// bodyCount and writtenCount are restored and kWStarted stays clear, so the call can be retried.
int StartClip(arrimxf_file_t* file, uint64_t reserved)
{
    static constexpr const char* kFunction = "arrimxf_start_clip";
    (void)reserved;
    if (const int status = CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    WriterState& state = *State(file);
    if ((state.flags & kWStarted) != 0) {
        arrimxf_log(0, "%s: clip has already been started", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The header buffer is still held by an earlier Write.
    if ((state.flags & kWHeaderBusy) != 0)
        return ARRIMXF_ERR_BUSY;
    // Without caller-given stamps, the creation stamp is the current time and the modification
    // stamp copies its 8 bytes.
    if (!state.creationGiven)
        NowStamp(state.creation);
    if (!state.modificationGiven)
        std::memcpy(state.modification, state.creation, 8);

    // Saved so that a failed start leaves the body partition count as it was before.
    const uint32_t bodyBefore = state.bodyCount;
    state.writtenCount = 0;
    state.previousPartition = 0;
    Window window(file->header_buffer.host_address, file->header_buffer.size, kFunction);
    HeaderPartition header{};
    // Offset 0, not streaming and no target end: this first write fixes the sizes that later
    // header rebuilds must match exactly.
    int status = BuildHeaderPartition(file, window, kKindHeader, 0, false, 0, &header);
    if (status != ARRIMXF_OK)
        return status;
    state.headerEnd = header.end;
    state.headerMetadataEnd = header.metadataEnd;
    state.previousPartition = 0;

    // First body partition.
    const uint32_t layout = state.config.layout;
    const bool cbeIndex = CbeIndexAtStart(state);
    // For CBE triads, the first body partition holds only the index. The essence gets a partition
    // of its own, so the first pack is written with its stream flag cleared.
    const bool triadCbe = layout == ARRIMXF_LAYOUT_TRIADS && !IsVbe(state);
    const uint64_t firstBody = window.used();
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
        // Asks for the built bytes plus room for framesPerPartition + 5 frames at the estimated
        // size, rounded up to the KAG. For example, 65536 built bytes, 10 frames per partition and
        // an estimate of 1000000 gives 15065536 before alignment.
        const uint64_t request =
            AlignUp(window.used() + (state.framesPerPartition + 5) * state.config.estimatedFrameSize, state.kag);
        if (RequestSize(file, request, kFunction) != ARRIMXF_OK || state.granted < window.used()) {
            arrimxf_log(0, "%s: header does not fit in file", kFunction);
            status = ARRIMXF_ERR_NO_SPACE;
        }
    }
    if (status == ARRIMXF_OK) {
        // The busy flag is set before the write starts. It is cleared here only when Write returns
        // an error at once.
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
    // `nonEssenceBytes` counts what follows the essence partition's start within this write: its
    // pack and fill, and for single-body CBE also the index. `position` is the file offset of the
    // next write.
    state.firstWriteLength = window.used();
    state.haveFirstEssence = true;
    state.firstEssencePartition = essencePartition;
    state.nonEssenceBytes = window.used() - essencePartition;
    state.position = window.used();
    state.flags |= kWStarted;
    return ARRIMXF_OK;
}

} // namespace

extern "C" {

int arrimxf_start_clip(arrimxf_file_t* file, uint64_t reserved)
{
    // Guarded turns any exception thrown inside into a status code, so none crosses the C
    // interface.
    return Guarded([&] { return StartClip(file, reserved); });
}

} // extern "C"
