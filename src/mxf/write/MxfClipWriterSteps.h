#pragma once
// Inside the clip writer: the steps that creation, frame adding and finalising share (the header
// partition, the index and header-repeating flushes, the alignments they follow).

#include "mxf/ArriMxfLibrary.h"
#include "mxf/write/MxfWriterInternal.h"

#include <new>

namespace arrimxf::writer {

bool IsVbe(const WriterState& state);
// Alignment of the file's end: the KAG where the layout asks for it, otherwise the sink's minimum I/O.
uint64_t FooterAlignment(const WriterState& state);
// Index bytes of one segment and its fill after a partition pack of the partition pack size.
uint64_t ReservedIndex(const WriterState& state, uint64_t entries);
void NowStamp(uint8_t* stamp);

// Header partition (kind 2), a header repetition in a body partition (3) or the footer's copy (4):
// pack, fill, header metadata padded to the header byte count and aligned, for layout 1 the CBE
// index segment. With `targetEnd` (the rewrite) the header metadata must end exactly there.
struct HeaderPartition
{
    uint64_t metadataEnd; // end of the header metadata and its fill
    uint64_t end;         // end of the partition (layout 1: after the index segment)
    uint64_t headerBytes;
};

// A streaming repetition (`stream`) carries essence after it and the index segment of the pending
// entries inside it.
int BuildHeaderPartition(arrimxf_file_t* file, Window& window, uint32_t kind, uint64_t offset, bool stream,
                         uint64_t targetEnd, HeaderPartition* out);

// Body partition with the index segment of the pending entries (layouts 2 to 4; layout 5 without
// essence), written from the scratch buffer.
int IndexFlush(arrimxf_file_t* file);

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
int HeaderFlush(arrimxf_file_t* file, HeaderFlushKind kind);

// No exception leaves the C interface: whatever the C++ inside a call throws becomes a status.
template <typename Call>
int Guarded(Call call) noexcept
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return ARRIMXF_ERR_ALLOCATION;
    } catch (...) {
        return ARRIMXF_ERR_INTERNAL;
    }
}

} // namespace arrimxf::writer
