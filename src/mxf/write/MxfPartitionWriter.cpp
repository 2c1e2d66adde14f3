// Structural packs of a written clip: partition packs (header, body, footer), index table segments
// and the random index pack.

#include "mxf/ArriMxfWriter.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstring>

namespace arrimxf::writer {

namespace {

// Bytes 13 and 14 of this key are overwritten for each pack with its kind and status (see
// WritePartitionPack).
constexpr uint8_t kPartitionKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                       0x0d, 0x01, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00};
constexpr uint8_t kRipKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x05, 0x01, 0x01,
                                 0x0d, 0x01, 0x02, 0x01, 0x01, 0x11, 0x01, 0x00};

// Each container gets one label. When there is more than one container, or kWAlwaysMultiple is
// set, one more label is added, and WritePartitionPack writes it first. For example, 2 containers
// give 3 labels, while 1 container without the flag gives 1.
uint32_t LabelCount(const WriterState& state)
{
    const CpLayout& cp = state.config.cp;
    const bool multiple = cp.containerCount > 1 || (state.flags & kWAlwaysMultiple) != 0;
    return cp.containerCount + (multiple ? 1 : 0);
}

// dv requires both kWDistinguished and some header metadata. When finalising, or for a body
// partition outside streaming and pure-linear mode, the result is 4 without dv; with dv it is 2
// for a footer while finalising and 1 otherwise. Otherwise a header always gets 1, a streaming
// body gets 1, and any other pack gets 1 or 4 depending on dv. For example, a finalising footer
// with 500 header bytes and the flag set gets 2, and the same footer with 0 header bytes gets 4.
uint8_t PartitionStatus(const WriterState& state, uint32_t kind, uint64_t headerBytes)
{
    const bool dv = (state.flags & kWDistinguished) != 0 && headerBytes != 0;
    const bool finalising = (state.flags & kWFinalising) != 0;
    const bool streaming = (state.flags & kWStreaming) != 0;
    if (finalising || (kind == kKindBody && !streaming && (state.flags & kWPureLinear) == 0))
        return dv ? (kind == kKindFooter && finalising ? 2 : 1) : 4;
    if (kind == kKindHeader)
        return 1;
    if (kind == kKindBody && streaming)
        return 1;
    return dv ? 1 : 4;
}

// Keeps one record per partition offset: rewriting a partition replaces its record. New records
// are appended until kMaxWrittenPartitions is reached, and after that they are silently not kept.
void Record(WriterState& state, const arrimxf_written_partition_t& record)
{
    for (uint32_t i = 0; i < state.writtenCount; ++i) {
        if (state.written[i].this_partition == record.this_partition) {
            state.written[i] = record;
            return;
        }
    }
    if (state.writtenCount < kMaxWrittenPartitions)
        state.written[state.writtenCount++] = record;
}

} // namespace

// The 108 fixed bytes are the key, the 4-byte BER length, and the fields up to and including the
// label batch count and element size, followed by 16 bytes per label. For example, 3 labels give
// 156 bytes.
uint64_t PartitionPackLength(const WriterState& state)
{
    return 108 + 16ull * LabelCount(state);
}

// With kKindMeasure the pack space is only reserved and skipped, so the caller learns its length
// without anything being written. The function returns the pack length or a status. Only when
// record is set does it update the body partition table, the written records and
// previousPartition; the C entry point passes false.
int64_t WritePartitionPack(arrimxf_file_t* file, Window& window, uint32_t kind, uint64_t thisOffset,
                           uint64_t headerBytes, uint64_t indexBytes, bool carriesEssence, bool record)
{
    static constexpr const char* kFunction = "arrimxf_write_partition_header";
    WriterState& state = *State(file);
    const uint64_t length = PartitionPackLength(state);
    if (kind == kKindMeasure) {
        if (const int status = window.reserve(length, __LINE__); status != ARRIMXF_OK)
            return status;
        window.skipTo(window.used() + length);
        return static_cast<int64_t>(length);
    }
    if (kind != kKindHeader && kind != kKindBody && kind != kKindFooter) {
        arrimxf_log(0, "%s: called with unknown type 0x%02x", kFunction, kind);
        return ARRIMXF_ERR_PARAMETER;
    }
    // The pack is written directly through cursor() rather than through bytes(), so the whole
    // length must be checked here first.
    if (window.room() < length) {
        arrimxf_log(0, "%s: not enough buffer space", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    const bool finalising = (state.flags & kWFinalising) != 0;
    arrimxf_written_partition_t values{};
    values.kind = static_cast<uint8_t>(kind);
    values.status = PartitionStatus(state, kind, headerBytes);
    values.this_partition = thisOffset;
    // A header pack always has previous partition 0. Other packs point at the last recorded
    // non-header partition.
    values.previous_partition = kind == kKindHeader ? 0 : state.previousPartition;
    values.footer_partition = kind == kKindFooter ? thisOffset : state.footerPartition;
    values.header_byte_count = headerBytes;
    values.index_byte_count = indexBytes;
    values.index_sid = indexBytes != 0 ? kIndexSid : 0;
    // The body SID and body offset are set only for an essence-carrying body partition that is not
    // being finalised. The offset is the number of essence bytes written so far.
    const bool essence = kind == kKindBody && carriesEssence && !finalising;
    values.body_sid = essence ? kBodySid : 0;
    values.kag = kind == kKindBody && state.config.cp.pictureNotKlv ? 1 : state.kag;
    const uint64_t bodyOffset = essence ? state.essenceBytes : 0;

    // A body partition written again at the same offset reuses its slot; new ones are limited to
    // file->partition_limit. Flag bits are 8 for essence, 2 for index and 4 for header metadata,
    // and WriteRip reads bit 8 to choose each SID.
    if (kind == kKindBody && record) {
        uint32_t slot = state.bodyCount;
        for (uint32_t i = 0; i < state.bodyCount; ++i) {
            if (file->partition_offsets[i] == thisOffset)
                slot = i;
        }
        if (slot == state.bodyCount && state.bodyCount >= file->partition_limit) {
            arrimxf_log(0, "%s: no more than %lu body partitions", kFunction,
                        static_cast<unsigned long>(file->partition_limit));
            return ARRIMXF_ERR_NO_SPACE;
        }
        file->partition_offsets[slot] = thisOffset;
        file->partition_flags[slot] = (essence ? 8u : 0u) | (indexBytes != 0 ? 2u : 0u) | (headerBytes != 0 ? 4u : 0u);
        if (slot == state.bodyCount)
            ++state.bodyCount;
    }

    uint8_t* at = window.cursor();
    std::memcpy(at, kPartitionKey, 16);
    at[13] = static_cast<uint8_t>(kind);
    at[14] = values.status;
    // Length field in 4-byte BER form: 0x83 followed by three bytes of length − 20.
    at[16] = 0x83;
    PutBe(at + 17, length - 20, 3);
    PutBe(at + 20, 1, 2);
    PutBe(at + 22, 3, 2);
    PutBe(at + 24, values.kag, 4);
    PutBe(at + 28, values.this_partition, 8);
    PutBe(at + 36, values.previous_partition, 8);
    PutBe(at + 44, values.footer_partition, 8);
    PutBe(at + 52, headerBytes, 8);
    PutBe(at + 60, indexBytes, 8);
    PutBe(at + 68, values.index_sid, 4);
    PutBe(at + 72, bodyOffset, 8);
    PutBe(at + 80, values.body_sid, 4);
    // The label batch follows at offset 100: a 4-byte count and a 4-byte element size of 16, then
    // the labels.
    std::memcpy(at + 84, arrimxf_key_operational_pattern_1a.ul, 16);
    const uint32_t labels = LabelCount(state);
    PutBe(at + 100, labels, 4);
    PutBe(at + 104, 16, 4);
    uint8_t* label = at + 108;
    const CpLayout& cp = state.config.cp;
    // The added label from LabelCount precedes the per-container labels.
    if (labels > cp.containerCount) {
        std::memcpy(label, arrimxf_key_smpte_generic_essence_multiple_mappings_container.ul, 16);
        label += 16;
    }
    for (uint32_t i = 0; i < cp.containerCount; ++i, label += 16)
        std::memcpy(label, cp.containers[i], 16);
    // Bytes were written through cursor(), so the window is advanced explicitly over the whole
    // pack.
    window.skipTo(window.used() + length);
    if (record) {
        Record(state, values);
        if (kind != kKindHeader)
            state.previousPartition = thisOffset;
    }
    return static_cast<int64_t>(length);
}

// Each slice adds 4 bytes to the 11-byte base, so 2 slices give 19 bytes per entry.
uint32_t EntryLength(const CpLayout& cp)
{
    return 11 + 4 * cp.sliceCount;
}

// The 117 bytes are the key, the BER length and the nine fixed items, including the delta array's
// count and size. Entries add a 12-byte item head, count and size plus their own bytes. For
// example, 1 delta, 10 entries and 2 slices give 123 + 12 + 190 = 325.
uint64_t ItsLength(const CpLayout& cp, uint64_t entries)
{
    const uint64_t base = 117 + 6ull * cp.deltaCount;
    return entries == 0 ? base : base + 12 + entries * EntryLength(cp);
}

// In CBE form the segment starts at 0, its duration is frameCounter when finalising and 0
// otherwise, its edit unit size is packageSize, and the slice numbers are 0. Otherwise it lists
// the pending entries, starting at indexStart.
int64_t WriteIts(arrimxf_file_t* file, Window& window, bool withEntries, bool cbe)
{
    static constexpr const char* kFunction = "arrimxf_write_its";
    WriterState& state = *State(file);
    const CpLayout& cp = state.config.cp;
    const uint64_t entries = withEntries ? state.pendingEntries : 0;
    if (withEntries && entries != 0 && file->item_area == nullptr) {
        arrimxf_log(0, "%s: no index buffer present", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const uint64_t length = ItsLength(cp, entries);
    if (const int status = window.reserve(length, __LINE__); status != ARRIMXF_OK)
        return status;
    uint8_t uid[16];
    if (const int status = InstanceUid(file, -1, uid); status != ARRIMXF_OK)
        return status;
    const bool finalising = (state.flags & kWFinalising) != 0;
    uint64_t duration = entries;
    uint64_t start = cbe ? 0 : state.indexStart;
    if (cbe)
        duration = finalising ? state.frameCounter : 0;
    // A triad's segment indexes the essence partition that follows it: the frames from the next
    // one on, a partition duration of them.
    if (cbe && !finalising && state.config.layout == ARRIMXF_LAYOUT_TRIADS && (state.flags & kWStreaming) == 0) {
        start = state.frameCounter;
        duration = state.framesPerPartition;
    }
    // Marks the start position so that a failed write can rewind the window to it.
    const uint64_t mark = window.used();
    int status = window.bytes(arrimxf_key_index_table.ul, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : window.ber(length - 20, 4, __LINE__);
    // Writes a 2-byte tag and a 2-byte length, but only while status is still OK. Together with
    // the chained checks below, the first failure stops all later writes.
    auto item = [&](uint16_t tag, uint32_t size) {
        if (status == ARRIMXF_OK)
            status = window.be(tag, 2, __LINE__);
        if (status == ARRIMXF_OK)
            status = window.be(size, 2, __LINE__);
    };
    item(0x3c0a, 16);
    status = status != ARRIMXF_OK ? status : window.bytes(uid, 16, __LINE__);
    item(0x3f0b, 8);
    status = status != ARRIMXF_OK ? status : window.be(state.config.timecode.edit_rate.numerator, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(state.config.timecode.edit_rate.denominator, 4, __LINE__);
    item(0x3f0c, 8);
    status = status != ARRIMXF_OK ? status : window.be(start, 8, __LINE__);
    item(0x3f0d, 8);
    status = status != ARRIMXF_OK ? status : window.be(duration, 8, __LINE__);
    item(0x3f05, 4);
    // The edit unit byte count is packageSize in CBE form and 0 when there are per-frame entries.
    status = status != ARRIMXF_OK ? status : window.be(cbe ? cp.packageSize : 0, 4, __LINE__);
    item(0x3f06, 4);
    status = status != ARRIMXF_OK ? status : window.be(kIndexSid, 4, __LINE__);
    item(0x3f07, 4);
    status = status != ARRIMXF_OK ? status : window.be(kBodySid, 4, __LINE__);
    item(0x3f08, 1);
    status = status != ARRIMXF_OK ? status : window.be(cbe ? 0 : cp.sliceCount, 1, __LINE__);
    // The delta array holds a 4-byte count and an element size of 6, then for each delta a 1-byte
    // position table index, a 1-byte slice and a 4-byte delta.
    item(0x3f09, static_cast<uint32_t>(8 + 6 * cp.deltaCount));
    status = status != ARRIMXF_OK ? status : window.be(cp.deltaCount, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(6, 4, __LINE__);
    for (uint32_t i = 0; i < cp.deltaCount && status == ARRIMXF_OK; ++i) {
        status = window.be(static_cast<uint8_t>(cp.deltas[i].posTableIndex), 1, __LINE__);
        status = status != ARRIMXF_OK ? status : window.be(cbe ? 0 : cp.deltas[i].slice, 1, __LINE__);
        status = status != ARRIMXF_OK ? status : window.be(cp.deltas[i].delta, 4, __LINE__);
    }
    if (entries != 0) {
        const uint32_t entryLength = EntryLength(cp);
        item(0x3f0a, static_cast<uint32_t>(8 + entries * entryLength));
        status = status != ARRIMXF_OK ? status : window.be(entries, 4, __LINE__);
        status = status != ARRIMXF_OK ? status : window.be(entryLength, 4, __LINE__);
        for (uint64_t i = 0; i < entries && status == ARRIMXF_OK; ++i) {
            // Stored entries are kEntryBytes apart in item_area, and only the first entryLength
            // bytes of each are written.
            const uint8_t* entry = file->item_area + i * kEntryBytes;
            status = window.bytes(entry, entryLength, __LINE__);
        }
    }
    // Rewinding to mark removes the partly written segment from the used count; its bytes stay in
    // the buffer but will be overwritten.
    if (status != ARRIMXF_OK) {
        window.skipTo(mark);
        return status;
    }
    return static_cast<int64_t>(length);
}

int WriteRip(arrimxf_file_t* file, Window& window)
{
    WriterState& state = *State(file);
    // Two entries more than the body partitions: one for the header at offset 0 and one for the
    // footer. Each entry is 12 bytes, and a 4-byte overall length ends the pack. For example, 3
    // body partitions give 5 entries, a BER value of 64 and a total of 84.
    const uint64_t entries = state.bodyCount + 2ull;
    const uint64_t length = 20 + 12 * entries + 4;
    if (const int status = window.reserve(length, __LINE__); status != ARRIMXF_OK)
        return status;
    int status = window.bytes(kRipKey, 16, __LINE__);
    status = status != ARRIMXF_OK ? status : window.ber(12 * entries + 4, 4, __LINE__);
    // The header entry uses SID 0 and offset 0.
    status = status != ARRIMXF_OK ? status : window.be(0, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(0, 8, __LINE__);
    for (uint32_t i = 0; i < state.bodyCount && status == ARRIMXF_OK; ++i) {
        status = window.be((file->partition_flags[i] & 8u) != 0 ? kBodySid : 0, 4, __LINE__);
        status = status != ARRIMXF_OK ? status : window.be(file->partition_offsets[i], 8, __LINE__);
    }
    status = status != ARRIMXF_OK ? status : window.be(0, 4, __LINE__);
    status = status != ARRIMXF_OK ? status : window.be(state.footerPartition, 8, __LINE__);
    // The trailing length counts the whole pack, including its key and length field.
    status = status != ARRIMXF_OK ? status : window.be(length, 4, __LINE__);
    return status;
}

} // namespace arrimxf::writer

extern "C" {

// Each call advances buffer past the bytes it wrote, so consecutive calls append. Because record
// is false, no writer state is changed. Kinds other than measure also need more than 145 bytes of
// buffer, checked before WritePartitionPack's own room check.
int64_t arrimxf_write_partition_header(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint32_t kind,
                                       uint64_t this_offset, uint64_t header_bytes, uint64_t index_bytes,
                                       bool carries_essence)
{
    static constexpr const char* kFunction = "arrimxf_write_partition_header";
    if (file == nullptr || buffer == nullptr || buffer->host_address == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = arrimxf::writer::CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    if (kind != arrimxf::writer::kKindMeasure && buffer->size <= 145) {
        arrimxf_log(0, "%s: not enough buffer space", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    arrimxf::writer::Window window(buffer->host_address, buffer->size, kFunction);
    const int64_t written = arrimxf::writer::WritePartitionPack(file, window, kind, this_offset, header_bytes,
                                                                index_bytes, carries_essence, false);
    if (written > 0) {
        buffer->host_address += written;
        buffer->size -= static_cast<uint64_t>(written);
    }
    return written;
}

int64_t arrimxf_write_its(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer)
{
    static constexpr const char* kFunction = "arrimxf_write_its";
    if (file == nullptr || buffer == nullptr || buffer->host_address == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (const int status = arrimxf::writer::CheckWriteFile(file, kFunction); status != ARRIMXF_OK)
        return status;
    arrimxf::writer::WriterState& state = *arrimxf::writer::State(file);
    // A VBE layout writes its pending per-frame entries; any other layout writes an entry-less CBE
    // segment.
    const bool cbe = !state.config.cp.vbe;
    arrimxf::writer::Window window(buffer->host_address, buffer->size, kFunction);
    const int64_t written = arrimxf::writer::WriteIts(file, window, !cbe, cbe);
    if (written > 0) {
        buffer->host_address += written;
        buffer->size -= static_cast<uint64_t>(written);
    }
    return written;
}

} // extern "C"
