// Index tables and frame location: finding and loading the index table segments, the clip's
// partition layout, the package layout learned from the first package, and the offsets, lengths
// and picture spans of frames with their continuity and UMID checks.

#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using arrimxf::AddU64;
using arrimxf::ByteView;
using arrimxf::KlvItem;
using arrimxf::MulU64;

// Local set items here carry two-byte lengths; this is passed as the length size to every item
// lookup and to the local tag search.
constexpr uint32_t kTwoByteLengths = 2;
// The bound used in place of the file size when the file size is unknown (0): segment bytes and
// index entry bytes may not exceed it.
constexpr uint64_t kUnsizedIndexLimit = 1ull << 30;
// The smallest first read (at least a partition pack), and the margin kept after a pack's index
// bytes so that the next key still lies in the read.
constexpr uint64_t kPackRead = 512;

// Bytes that can be loaded from `offset`: offset % minIo plus the result is the largest multiple
// of minIo that fits the scratch. Example: capacity 1,048,576, minIo 4,096, offset 5,000 gives
// 1,048,576 - 904 - 0 = 1,047,672.
uint64_t ScratchLoad(const arrimxf_file* file, uint64_t offset)
{
    const uint64_t minIo = arrimxf::MinIo(file);
    return file->scratch_capacity - offset % minIo - (file->scratch_capacity % minIo);
}

// Finds the index table segment that begins at a file offset: at the offset itself, or, when a
// partition pack begins there, after its fill and header metadata (fill items before the segment
// are passed over). A partition pack names its index bytes, so only they (and what follows them up
// to the next pack's key) are read, and nothing when it has none; elsewhere a scratch load is read.
// `guess` bytes are read first (at least a pack) in the hope that they hold all that is needed.
int FindIndexSegment(arrimxf_file* file, uint64_t offset, ByteView& load, KlvItem& segment, const char* function,
                     uint64_t guess = 0)
{
    // The largest load the scratch allows from this offset; the first read is `guess` raised to
    // kPackRead and cut to this.
    const uint64_t full = ScratchLoad(file, offset);
    int status = arrimxf::ReadScratch(file, offset, std::min(std::max(guess, kPackRead), full), load, function);
    if (status != ARRIMXF_OK)
        return status;
    arrimxf_partition_values values{};
    uint64_t wanted = full;
    // When a partition pack begins at the offset, the load is cut to its fill, header metadata and
    // index bytes plus kPackRead. Example: skip 120, header 8,000, index 300 gives at most 8,920
    // bytes.
    if (arrimxf::ParsePartitionPack(load, values, arrimxf::MinIo(file), function) == ARRIMXF_OK) {
        // A pack with no index bytes holds no segment, so nothing more is read.
        if (values.index_byte_count == 0)
            return ARRIMXF_ERR_NO_MATCH;
        uint64_t end = 0;
        // If any sum overflows, `wanted` stays at the full scratch load.
        if (AddU64(values.skip, values.header_byte_count, end) && AddU64(end, values.index_byte_count, end) &&
            AddU64(end, kPackRead, end))
            wanted = std::min(wanted, end);
    }
    // A second read from the same offset happens only when the first one was short; it replaces
    // `load`.
    if (load.size() < wanted && (status = arrimxf::ReadScratch(file, offset, wanted, load, function)) != ARRIMXF_OK)
        return status;
    uint64_t at = 0;
    arrimxf_partition_values pack{};
    // The pack is parsed again on the new load. Past a pack the scan starts after its fill and
    // header metadata; with no pack it starts at the offset itself (at = 0). An overflowing sum is
    // damage.
    if (arrimxf::ParsePartitionPack(load, pack, arrimxf::MinIo(file), function) == ARRIMXF_OK &&
        !AddU64(pack.skip, pack.header_byte_count, at))
        return ARRIMXF_ERR_INVALID_DATA;
    // Each KLV header is read before its key is tested. The first index table key ends the search,
    // fill items are stepped over by their value length, and any other key stops the scan with
    // NO_MATCH.
    while (load.remaining(at) >= arrimxf::kKeySize) {
        KlvItem item;
        status = arrimxf::ReadKlvHeader(load, at, item);
        if (status != ARRIMXF_OK)
            return status;
        if (arrimxf::KeyMatch(load.data() + at, arrimxf_key_index_table) == ARRIMXF_OK) {
            // The item's offsets count from the start of `load`, which callers use as
            // `segment.offset`.
            segment = item;
            return ARRIMXF_OK;
        }
        // A fill item whose end overflows also ends the scan.
        if (arrimxf::KeyMatch(load.data() + at, arrimxf_key_fill_item) != ARRIMXF_OK ||
            !AddU64(item.valueOffset(), item.valueLength, at))
            break;
    }
    return ARRIMXF_ERR_NO_MATCH;
}

// True when the item's whole value lies inside `load`; the offset after it is not needed here.
bool SegmentFits(ByteView load, const KlvItem& item)
{
    uint64_t next = 0;
    return arrimxf::ValueFits(load, item, next);
}

// A package ends at the next partition at the latest: the first partition after `offset` when it
// comes before `end`.
uint64_t PartitionBefore(const arrimxf_file* file, uint64_t offset, uint64_t end)
{
    // A null partition table gives an empty range, so `end` is returned unchanged.
    const uint64_t* first = file->partition_offsets;
    const uint64_t* last = first + (first != nullptr ? file->partition_count : 0);
    // upper_bound expects partition_offsets in ascending order. The run-in is subtracted from
    // `offset` (floored at zero) before the search, and FileOffsetOf maps the entry found for the
    // comparison with `offset` and `end`.
    const uint64_t* after = std::upper_bound(first, last, offset - std::min(offset, file->run_in));
    uint64_t partition = 0;
    // Only a partition strictly after `offset` and strictly before `end` shortens the package.
    // Example: offset 10,000, end 50,000, next partition at 30,000 gives 30,000.
    if (after != last && arrimxf::FileOffsetOf(file, *after, partition) && partition > offset && partition < end)
        return partition;
    return end;
}

// Ceiling of duration / segment duration without overflow; the segment duration is not 0.
uint64_t SegmentCountFor(uint64_t duration, uint64_t segmentDuration)
{
    // Example: 250 frames in segments of 100 give 2 + 1 = 3; 200 frames give exactly 2.
    return duration / segmentDuration + (duration % segmentDuration != 0 ? 1 : 0);
}

// The index entry array of one loaded segment: entries copied to the index buffer for its frames.
int TakeEntries(arrimxf_file* file, uint64_t segment, ByteView value, const char* function)
{
    arrimxf_reader& reader = file->reader;
    arrimxf_range_t array{};
    // In/out: the size of the length fields of the local tags searched.
    uint32_t lengthSize = kTwoByteLengths;
    int status =
        arrimxf_find_local_tag_via_key(file, &array, value.range(), &arrimxf_key_index_entry_array, &lengthSize, false);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: segment %llu has no index entry array", function, static_cast<unsigned long long>(segment));
        // A segment without its array is treated as damage, not as "not found".
        return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_ERR_INVALID_DATA : status;
    }
    const ByteView entries(array);
    uint32_t count = 0;
    uint32_t length = 0;
    // The array begins with a big-endian count at byte 0 and an element length at byte 4, and its
    // entries start at byte 8. The element length must equal the one fixed by
    // arrimxf_parse_index_segment, and the product is formed in 64 bits so that it cannot wrap.
    if (!entries.be32(0, count) || !entries.be32(4, length) || length != reader.index_entry_length ||
        uint64_t{count} * length > entries.remaining(8)) {
        arrimxf_log(0, "%s: can not handle index array element length %lu!", function,
                    static_cast<unsigned long>(length));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The segment's first frame and the frames it must cover; the last segment may be shorter.
    // Example: segment_duration 100, duration 250, segment 2 gives first 200 and wanted 50.
    const uint64_t first = segment * reader.segment_duration;
    const uint64_t wanted = std::min<uint64_t>(reader.segment_duration, reader.duration - first);
    // Extra entries are ignored, and too few are an error.
    if (count < wanted) {
        arrimxf_log(0, "%s: element count %lu, need index %lu!", function, static_cast<unsigned long>(count),
                    static_cast<unsigned long>(wanted));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The buffer holds index_entry_capacity entries, so frames beyond it have no slot.
    if (first + wanted > reader.index_entry_capacity)
        return ARRIMXF_ERR_NO_SPACE;
    // Each frame's entry lands at frame × entry length in index_buffer, so IndexEntry can find it
    // by frame number.
    entries.copy(8, file->index_buffer + first * length, wanted * length);
    return ARRIMXF_OK;
}

// Parses the index segment KLV at `offset` of `load` and takes its entries.
int LoadSegmentAt(arrimxf_file* file, uint64_t segment, ByteView load, uint64_t offset, const char* function)
{
    KlvItem item;
    // The segment key must start exactly at `offset` of the load, and its value must lie inside
    // the load.
    if (load.remaining(offset) < arrimxf::kKeySize ||
        arrimxf::KeyMatch(load.data() + offset, arrimxf_key_index_table) != ARRIMXF_OK ||
        arrimxf::ReadKlvHeader(load, offset, item) != ARRIMXF_OK || !SegmentFits(load, item)) {
        arrimxf_log(0, "%s: no index table segment %llu", function, static_cast<unsigned long long>(segment));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    return TakeEntries(file, segment, load.from(item.valueOffset()).from(0), function);
}

int AllocateIndexBuffer(arrimxf_file* file, uint64_t entries, const char* function)
{
    arrimxf_reader& reader = file->reader;
    uint64_t bytes = 0;
    // Entry bytes are the entry count × entry length; an overflowing product counts as running out
    // of space.
    if (!MulU64(entries, reader.index_entry_length, bytes)) {
        arrimxf_log(0, "%s: could not alloc index buffer", function);
        return ARRIMXF_ERR_NO_SPACE;
    }
    // A file in a static slot keeps its fixed buffer, which is only checked for size and never
    // reallocated.
    if (file->static_slot >= 0) {
        if (bytes > file->index_buffer_size) {
            arrimxf_log(0, "index table buffer too small (%u, %u, %u, %u, %llu, %llu)", reader.index_entry_length,
                        reader.slice_count, reader.delta_count, file->partition_limit,
                        static_cast<unsigned long long>(bytes),
                        static_cast<unsigned long long>(file->index_buffer_size));
            return ARRIMXF_ERR_NO_SPACE;
        }
    } else {
        // The old buffer is dropped first, and the size stays 0 until the new one exists, so a
        // failed allocation leaves no stale size.
        std::free(file->index_buffer);
        file->index_buffer = nullptr;
        file->index_buffer_size = 0;
        // A zero-byte request is raised to 1 so that calloc's result for 0 cannot be mistaken for
        // failure; the buffer starts zeroed.
        file->index_buffer = static_cast<uint8_t*>(std::calloc(1, bytes == 0 ? 1 : bytes));
        if (file->index_buffer == nullptr) {
            arrimxf_log(0, "%s: could not alloc index buffer", function);
            return ARRIMXF_ERR_ALLOCATION;
        }
        file->index_buffer_size = bytes;
    }
    // Set on both paths: the number of frames whose entries fit, checked by TakeEntries.
    reader.index_entry_capacity = entries;
    return ARRIMXF_OK;
}

int LoadAllSegments(arrimxf_file* file, const char* function)
{
    arrimxf_reader& reader = file->reader;
    const uint64_t count = reader.segment_count;
    // The segments are in the file: their bytes bound the index buffer.
    uint64_t total = 0;
    // The segment count may not exceed the partition limit, and count × stride (the bytes of all
    // segments) may not exceed the file size, or kUnsizedIndexLimit when the size is unknown.
    if (count > file->partition_limit || !MulU64(count, reader.segment_stride, total) ||
        (file->file_size != 0 ? total > file->file_size : total > kUnsizedIndexLimit)) {
        arrimxf_log(0, "index table buffer too small (%u, %u, %u, %u, %llu, %llu)", reader.index_entry_length,
                    reader.slice_count, reader.delta_count, file->partition_limit,
                    static_cast<unsigned long long>(count), static_cast<unsigned long long>(reader.segment_stride));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // Every frame's entry lies in the file: a duration (from the time code) that needs more entry
    // bytes than the file holds is a damaged field, never an allocation.
    uint64_t entryBytes = 0;
    if (!MulU64(reader.duration, reader.index_entry_length, entryBytes) ||
        entryBytes > (file->file_size != 0 ? file->file_size : kUnsizedIndexLimit)) {
        arrimxf_log(0, "%s: duration %llu needs %llu bytes of index entries, more than the file holds", function,
                    static_cast<unsigned long long>(reader.duration), static_cast<unsigned long long>(entryBytes));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // A clip being recovered may hold more packages than its index describes.
    const bool recovering = (file->state_flags & kArrimxfStateRecoveryNeeded) != 0;
    uint64_t entries = reader.duration;
    // In recovery with a known file size, the buffer takes the larger of the duration and an
    // estimate derived from the file size, leaving room for frames a package walk finds beyond the
    // index.
    if (recovering && file->file_size != 0)
        entries = std::max<uint64_t>(entries, (file->file_size + 83886080) / 250000);
    int status = AllocateIndexBuffer(file, entries, function);
    if (status != ARRIMXF_OK)
        return status;
    arrimxf_log(4, "index load start");
    uint64_t segment = 0;
    // Each call may load a batch of segments and returns how many; 0 or less is a failure.
    while (segment < count) {
        const int64_t loaded = arrimxf_load_index_segment(file, segment, count - 1, nullptr);
        if (loaded <= 0) {
            arrimxf_log(0, "%s: could not load index segment %u (%ld)", function, static_cast<unsigned>(segment),
                        static_cast<long>(loaded));
            // Recovery keeps the segments read so far; the package walk finds the rest.
            if (recovering && segment > 0)
                break;
            // A count of 0 is not an error code, so it is reported as invalid data.
            return loaded < 0 ? static_cast<int>(loaded) : ARRIMXF_ERR_INVALID_DATA;
        }
        segment += static_cast<uint64_t>(loaded);
    }
    reader.segments_loaded = segment;
    // Frames whose entries are in the buffer, capped at the duration. Example: 3 segments of 100
    // for 250 frames give 250; 2 loaded give 200.
    reader.entries_known = std::min<uint64_t>(reader.duration, segment * reader.segment_duration);
    arrimxf_log(4, "index load done (%u segments)", static_cast<unsigned>(count));
    return ARRIMXF_OK;
}

// Layout 5 with constant packages: each essence partition is indexed by the segment of the triad
// before it. A first segment that covers the whole clip (the footer's) tells nothing of how the
// frames are shared out over the essence partitions; the first triad's own segment does, when it
// states its extent. Nothing changes when it does not (the partition spacing decides at open).
int TakeTriadExtent(arrimxf_file* file, const char* function)
{
    arrimxf_reader& reader = file->reader;
    // This applies only when there are at least two partitions and the first holds an index but no
    // essence; otherwise nothing changes.
    if (file->partition_count < 2 || (file->partition_flags[0] & ARRIMXF_PARTITION_HAS_ESSENCE) != 0 ||
        (file->partition_flags[0] & ARRIMXF_PARTITION_HAS_INDEX) == 0)
        return ARRIMXF_OK;
    uint64_t offset = 0;
    if (!arrimxf::FileOffsetOf(file, file->partition_offsets[0], offset))
        return ARRIMXF_ERR_INVALID_DATA;
    ByteView load;
    KlvItem segment;
    int status = FindIndexSegment(file, offset, load, segment, function);
    // Only read and internal errors are passed on. A missing segment or a value outside the load
    // leaves segment_duration as it is.
    if (status == ARRIMXF_ERR_READ || status == ARRIMXF_ERR_INTERNAL)
        return status;
    ByteView value;
    if (status != ARRIMXF_OK || !load.sub(segment.valueOffset(), segment.valueLength, value))
        return ARRIMXF_OK;
    uint64_t start = 0;
    uint64_t duration = 0;
    // The segment must start at frame 0 and state a nonzero extent shorter than the current one.
    // Example: a footer segment of 1,000 frames and a first-triad segment of 240 set
    // segment_duration to 240.
    if (arrimxf::ReadUintItem(file, value, arrimxf_key_index_start_position, kTwoByteLengths, 8, start) == ARRIMXF_OK &&
        arrimxf::ReadUintItem(file, value, arrimxf_key_index_duration, kTwoByteLengths, 8, duration) == ARRIMXF_OK &&
        start == 0 && duration != 0 && duration < reader.segment_duration) {
        arrimxf_log(4, "%s: essence partitions of %llu frames", function, static_cast<unsigned long long>(duration));
        reader.segment_duration = duration;
    }
    return ARRIMXF_OK;
}

// The package [offset, offset + length) of a frame, handed out only when the file holds it whole
// (a package cut off by the end of the file is incomplete).
int PackageInsideFile(const arrimxf_file* file, uint64_t frame, uint64_t offset, uint64_t length, uint64_t& out,
                      const char* function)
{
    // The whole span [offset, offset + length) must lie inside the file; only then is the length
    // written out.
    if (!arrimxf::InsideFile(file, offset, length)) {
        arrimxf_log(0, "%s: package of frame %llu (%llu bytes at %llu) runs past the end of the file", function,
                    static_cast<unsigned long long>(frame), static_cast<unsigned long long>(length),
                    static_cast<unsigned long long>(offset));
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }
    out = length;
    return ARRIMXF_OK;
}

} // namespace

int arrimxf_parse_index_segment(arrimxf_file_t* file, arrimxf_range_t segment)
{
    static constexpr const char* kFunction = "arrimxf_parse_index_segment";
    // `segment` must start with an index table key, and its value must lie wholly inside the
    // range.
    if (file == nullptr || segment.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    const ByteView view(segment);
    KlvItem item;
    if (view.size() < arrimxf::kKeySize || arrimxf::KeyMatch(view.data(), arrimxf_key_index_table) != ARRIMXF_OK ||
        arrimxf::ReadKlvHeader(view, 0, item) != ARRIMXF_OK || !SegmentFits(view, item))
        return ARRIMXF_ERR_INVALID_DATA;
    const ByteView value(view.data() + item.valueOffset(), item.valueLength);
    uint64_t number = 0;
    // The edit unit byte count (4 bytes). Nonzero means every package has this size, which is how
    // the offset and length functions use it.
    int status = arrimxf::ReadUintItem(file, value, arrimxf_key_edit_unit_byte_count, kTwoByteLengths, 4, number);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error finding edit_unit_byte_count", kFunction);
        return status;
    }
    reader.constant_package_size = number;
    status = arrimxf::ReadUintItem(file, value, arrimxf_key_index_sid, kTwoByteLengths, 4, number);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error finding index_sid", kFunction);
        return status;
    }
    // SID changes are only logged; the stored index_sid and body_sid are left as they were.
    if (number != reader.index_sid)
        arrimxf_log(2, "%s: index_sid changed from %u to %u", kFunction, reader.index_sid,
                    static_cast<unsigned>(number));
    status = arrimxf::ReadUintItem(file, value, arrimxf_key_body_sid, kTwoByteLengths, 4, number);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error finding body_sid", kFunction);
        return status;
    }
    if (number != reader.body_sid)
        arrimxf_log(2, "%s: body_sid changed from %u to %u", kFunction, reader.body_sid, static_cast<unsigned>(number));
    // A one-byte slice count.
    status = arrimxf::ReadUintItem(file, value, arrimxf_key_slice_count, kTwoByteLengths, 1, number);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error finding slice count", kFunction);
        return status;
    }
    reader.slice_count = static_cast<uint32_t>(number);

    ByteView deltas;
    status = arrimxf::FindItem(file, value, arrimxf_key_delta_entry_array, kTwoByteLengths, deltas);
    // The delta array is optional: NO_MATCH leaves delta_count at 0, and other lookup errors are
    // returned.
    reader.delta_count = 0;
    if (status == ARRIMXF_OK) {
        // Together with the count check below, this keeps count at most ARRIMXF_MAX_DELTA_ENTRIES:
        // the array holds an 8-byte header and 6 bytes per entry.
        if (deltas.size() > 8 + 6 * ARRIMXF_MAX_DELTA_ENTRIES) {
            arrimxf_log(0, "%s: not enough space for delta entry array (%lu)", kFunction,
                        static_cast<unsigned long>(deltas.size()));
            return ARRIMXF_ERR_NO_SPACE;
        }
        uint32_t count = 0;
        uint32_t length = 0;
        // Each entry is 6 bytes: a one-byte position table index, a one-byte slice and a four-byte
        // element delta.
        if (!deltas.be32(0, count) || !deltas.be32(4, length) || length != 6) {
            arrimxf_log(0, "%s: don't know how to handle delta entry length %lu", kFunction,
                        static_cast<unsigned long>(length));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        if (uint64_t{count} * 6 > deltas.remaining(8)) {
            arrimxf_log(0, "%s: error getting delta entry array", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // From one entry to the next, the slice must stay the same or rise by one. A rise of two
        // is accepted with a warning, and anything else, a fall included, is rejected. Example:
        // 0,0,1,3 passes with a warning; 0,2,1 fails at the third entry.
        uint8_t previous = 0;
        for (uint32_t i = 0; i < count; ++i) {
            arrimxf_delta_entry& entry = reader.deltas[i];
            deltas.u8(8 + i * 6, entry.position_table_index);
            deltas.u8(9 + i * 6, entry.slice);
            deltas.be32(10 + i * 6, entry.element_delta);
            if (i > 0 && entry.slice != previous && entry.slice != previous + 1) {
                if (entry.slice == previous + 2) {
                    arrimxf_log(2, "%s: accepting invalid slice number %u at index %u", kFunction, entry.slice, i);
                } else {
                    arrimxf_log(0, "%s: invalid slice number %u at index %u", kFunction, entry.slice, i);
                    return ARRIMXF_ERR_INVALID_DATA;
                }
            }
            previous = entry.slice;
        }
        // delta_count is set only after every entry passes, so a rejected array leaves it at 0
        // even though some entries were written.
        reader.delta_count = count;
    } else if (status != ARRIMXF_ERR_NO_MATCH) {
        arrimxf_log(0, "%s: error getting delta entry array", kFunction);
        return status;
    }
    // The index duration (8 bytes). 0 means the segment covers the whole clip, so the clip
    // duration is taken.
    status = arrimxf::ReadUintItem(file, value, arrimxf_key_index_duration, kTwoByteLengths, 8, number);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error getting index duration", kFunction);
        return status;
    }
    reader.segment_duration = number == 0 ? reader.duration : number;

    ByteView entries;
    status = arrimxf::FindItem(file, value, arrimxf_key_index_entry_array, kTwoByteLengths, entries);
    if (status == ARRIMXF_OK) {
        uint32_t length = 0;
        // An entry holds 11 bytes, 4 per slice and 8 per position-table entry, each count at most 255:
        // a longer entry is damage, and would size the index buffer beyond any file.
        constexpr uint32_t kLongestIndexEntry = 11 + 4 * 255 + 8 * 255;
        // Only the element length is read here (its count is checked per segment in TakeEntries),
        // and it must lie between 11 and kLongestIndexEntry.
        if (!entries.be32(4, length) || length < 11 || length > kLongestIndexEntry) {
            arrimxf_log(0, "%s: can not handle index array element length %lu!", kFunction,
                        static_cast<unsigned long>(length));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        file->state_flags |= kArrimxfStateIndexEntries;
        reader.index_entry_length = length;
        // The stride is the whole segment KLV (key, length field and value); it is the default
        // spacing between consecutive segments.
        reader.segment_stride = item.valueOffset() + item.valueLength;
        arrimxf_log(4, "%s: use its_length %lu", kFunction, static_cast<unsigned long>(reader.segment_stride));
    } else if (status != ARRIMXF_ERR_NO_MATCH) {
        return status;
    } else {
        // Without an entry array, frames are located only through the constant package size.
        file->state_flags &= ~kArrimxfStateIndexEntries;
        reader.segment_stride = item.valueOffset() + item.valueLength;
    }
    return ARRIMXF_OK;
}

int64_t arrimxf_load_index_segment(arrimxf_file_t* file, uint64_t first, uint64_t last, uint8_t* destination)
{
    static constexpr const char* kFunction = "arrimxf_load_index_segment";
    (void)destination;
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    // The inclusive range [first, last] must lie within the segment count. On success the result
    // is the number of segments loaded, which is at least 1; otherwise it is a negative status.
    if (last < first || last >= reader.segment_count)
        return ARRIMXF_ERR_RANGE;
    if (reader.layout == 3) {
        // The index of a segment follows its essence in the next partition; that of the last
        // segment may lie in the footer.
        const uint64_t partition = first + 1;
        // The segment after the last partition can only be the footer's, and only when there is a
        // footer.
        const bool footer = partition == file->partition_count && file->footer_offset != 0;
        if (partition >= file->partition_count && !footer) {
            arrimxf_log(0, "%s: index error, %lu >= %lu", kFunction, static_cast<unsigned long>(partition),
                        static_cast<unsigned long>(file->partition_count));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        uint64_t offset = 0;
        if (!arrimxf::FileOffsetOf(file, footer ? file->footer_offset : file->partition_offsets[partition], offset))
            return ARRIMXF_ERR_INVALID_DATA;
        ByteView load;
        KlvItem segment;
        // The pack and its fill, a segment like the first one with its fill, and the next key.
        const int status =
            FindIndexSegment(file, offset, load, segment, kFunction, 3 * kPackRead + reader.segment_stride);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: error loading segment %lu: %ld (type %lu, offset 0x%llx, min_io 0x%lx)", kFunction,
                        static_cast<unsigned long>(first), static_cast<long>(status),
                        static_cast<unsigned long>(reader.layout), static_cast<unsigned long long>(offset),
                        static_cast<unsigned long>(arrimxf::MinIo(file)));
            return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_ERR_INVALID_DATA : status;
        }
        const int taken = LoadSegmentAt(file, first, load, segment.offset, kFunction);
        // This layout loads one segment per call.
        return taken == ARRIMXF_OK ? 1 : taken;
    }
    // Consecutive segments at the first one's position plus number x spacing.
    const uint64_t spacing = reader.segment_spacing != 0 ? reader.segment_spacing : reader.segment_stride;
    // A batch uses half the scratch, so one segment must fit in it.
    if (spacing == 0 || reader.segment_stride > file->scratch_capacity / 2) {
        arrimxf_log(0, "%s: internal error %lu < %lu", kFunction, static_cast<unsigned long>(file->scratch_capacity),
                    static_cast<unsigned long>(reader.segment_stride));
        return ARRIMXF_ERR_INTERNAL;
    }
    // The number of segments that fit in half the scratch, clamped to between 1 and the count
    // requested. Example: scratch 1,048,576 and spacing 40,000 give 13; asking for segments 0 to 4
    // gives 5.
    uint64_t batch = (file->scratch_capacity / 2) / spacing;
    batch = std::max<uint64_t>(1, std::min<uint64_t>(batch, last - first + 1));
    if (batch > 1)
        arrimxf_log(5, "%s: try to read %u segments at once", kFunction, static_cast<unsigned>(batch));
    uint64_t start = 0;
    uint64_t span = 0;
    // The read runs from the first segment's start to the end of the last: (batch - 1) × spacing +
    // stride. Example: batch 5, spacing 40,000, stride 38,000 give 198,000 bytes.
    if (!MulU64(first, spacing, start) || !AddU64(start, reader.first_segment_offset, start) ||
        !MulU64(batch - 1, spacing, span) || !AddU64(span, reader.segment_stride, span))
        return ARRIMXF_ERR_INVALID_DATA;
    ByteView load;
    const int status = arrimxf::ReadScratch(file, start, span, load, kFunction);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: error loading segment %lu: %ld (type %lu, offset 0x%llx, min_io 0x%lx)", kFunction,
                    static_cast<unsigned long>(first), static_cast<long>(status),
                    static_cast<unsigned long>(reader.layout), static_cast<unsigned long long>(start),
                    static_cast<unsigned long>(arrimxf::MinIo(file)));
        return status;
    }
    for (uint64_t i = 0; i < batch; ++i) {
        const int taken = LoadSegmentAt(file, first + i, load, i * spacing, kFunction);
        // A failure after at least one segment returns how many were taken, so the caller resumes
        // at the failed one; a failure on the first returns its status.
        if (taken != ARRIMXF_OK)
            return i == 0 ? taken : static_cast<int64_t>(i);
    }
    return static_cast<int64_t>(batch);
}

int arrimxf_init_index_access(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_init_index_access";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    arrimxf_reader& reader = file->reader;
    // Both flags are cleared first, so any failure below leaves the index uninitialized.
    reader.index_initialized = false;
    reader.cp_known = false;
    const bool fromFooter = (file->state_flags & kArrimxfStateMetadataFromFooter) != 0;
    const bool single = (file->state_flags & kArrimxfStateSinglePartition) != 0;

    uint64_t offset = 0;
    bool afterMetadata = false;
    // When the metadata partition names index bytes, the segment follows its header metadata;
    // otherwise the search starts at the first partition.
    if (reader.metadata_partition.index_byte_count != 0) {
        uint64_t relative = 0;
        if (!AddU64(reader.metadata_partition_offset, reader.metadata_partition.skip, relative) ||
            !AddU64(relative, reader.metadata_partition.header_byte_count, relative) ||
            !arrimxf::FileOffsetOf(file, relative, offset))
            return ARRIMXF_ERR_INVALID_DATA;
        afterMetadata = true;
    } else {
        if (file->partition_count == 0) {
            arrimxf_log(0, "%s: index table error (1)", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        arrimxf_log(4, "%s: search first body partition", kFunction);
        if (!arrimxf::FileOffsetOf(file, file->partition_offsets[0], offset))
            return ARRIMXF_ERR_INVALID_DATA;
    }
    ByteView load;
    KlvItem segment;
    int status = FindIndexSegment(file, offset, load, segment, kFunction);
    if (status == ARRIMXF_ERR_READ || status == ARRIMXF_ERR_INTERNAL) {
        arrimxf_log(0, "%s: error during read (1), (%d/%s)", kFunction, status, arrimxf_strerror(status));
        return status;
    }
    uint64_t segmentOffset = 0;
    if (status == ARRIMXF_OK) {
        // The layout is chosen from where the first segment was found. After metadata that was not
        // read from the footer it is 1. After footer metadata it is 4 when there is one partition,
        // or when the second holds both index and essence, and 5 otherwise. In a single partition
        // it is 5 when a partition pack follows the segment, and 2 otherwise. Elsewhere it is 2
        // for one partition and 5 for more.
        if (afterMetadata && !fromFooter)
            reader.layout = 1;
        else if (afterMetadata)
            reader.layout =
                (file->partition_count <= 1 ||
                 (file->partition_flags[1] & (ARRIMXF_PARTITION_HAS_INDEX | ARRIMXF_PARTITION_HAS_ESSENCE)) ==
                     (ARRIMXF_PARTITION_HAS_INDEX | ARRIMXF_PARTITION_HAS_ESSENCE))
                    ? 4
                    : 5;
        else if (single) {
            uint64_t after = 0;
            // The segment's value must lie in the read before the offset after it is used.
            bool fits = SegmentFits(load, segment) && AddU64(segment.valueOffset(), segment.valueLength, after);
            // Fill items may stand between the segment and the next partition pack.
            KlvItem fill;
            while (fits && load.remaining(after) >= arrimxf::kKeySize &&
                   arrimxf::KeyMatch(load.data() + after, arrimxf_key_fill_item) == ARRIMXF_OK &&
                   arrimxf::ReadKlvHeader(load, after, fill) == ARRIMXF_OK)
                fits = AddU64(after, fill.valueOffset() + fill.valueLength, after);
            const bool next = fits && load.remaining(after) >= arrimxf::kKeySize &&
                              arrimxf::KeyMatch(load.data() + after, arrimxf_key_generic_partition_pack) == ARRIMXF_OK;
            reader.layout = next ? 5 : 2;
        } else {
            reader.layout = file->partition_count == 1 ? 2 : 5;
        }
        arrimxf_log(4, "%s:%d found first index segment", kFunction, __LINE__);
    } else {
        // With no segment at the first place, a single partition falls back to scanning for the
        // first frame; otherwise the second partition, or else the footer, is searched.
        if (single)
            return arrimxf::FirstFrameScan(file);
        uint64_t relative = file->partition_count > 1 ? file->partition_offsets[1] : file->footer_offset;
        if (file->partition_count <= 1 && file->footer_offset == 0) {
            arrimxf_log(0, "%s: index table error (2)", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        if (!arrimxf::FileOffsetOf(file, relative, offset))
            return ARRIMXF_ERR_INVALID_DATA;
        status = FindIndexSegment(file, offset, load, segment, kFunction);
        if (status == ARRIMXF_ERR_READ || status == ARRIMXF_ERR_INTERNAL) {
            arrimxf_log(0, "%s: error during read (2), (%d/%s)", kFunction, status, arrimxf_strerror(status));
            return status;
        }
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: index table error (2)", kFunction);
            return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_ERR_INVALID_DATA : status;
        }
        // An index found only in a later partition gives layout 3 (index after its essence) when
        // partitions follow, and 4 otherwise.
        reader.layout = file->partition_count > 1 ? 3 : 4;
    }
    // The file offset of the segment's key: the read's file offset plus the segment's offset in
    // the load.
    segmentOffset = offset + segment.offset;
    if (!SegmentFits(load, segment)) {
        arrimxf_log(0, "%s: index table error (segment exceeds the read)", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The parsed range runs from the segment's key to the end of the load.
    status = arrimxf_parse_index_segment(file, load.from(segment.offset).range());
    if (status != ARRIMXF_OK)
        return status;
    reader.first_segment_offset = segmentOffset;
    // The spacing starts as the stride and is measured below when segments follow each other in
    // one read.
    reader.segment_spacing = reader.segment_stride;
    // Without a footer and random index pack the file may end anywhere: its frames need counting.
    if (single)
        file->state_flags |= kArrimxfStateRecoveryNeeded;

    // A clip whose duration is unknown (0, or all ones) needs recovery; nothing to load.
    if (reader.duration == 0 || reader.duration == UINT64_MAX || !reader.duration_known) {
        file->state_flags |= kArrimxfStateRecoveryNeeded;
        reader.entries_known = 0;
        if ((file->state_flags & kArrimxfStateIndexEntries) != 0) {
            // Both 0 and all ones become all ones, so one segment is taken to span every frame.
            if (reader.segment_duration == 0 || reader.segment_duration == UINT64_MAX)
                reader.segment_duration = UINT64_MAX;
            // The buffer is sized from an estimate derived from the file size, or for no entries
            // when the size is unknown; a walk fills it later.
            const uint64_t frames = file->file_size != 0 ? (file->file_size + 83886080) / 250000 : 0;
            status = AllocateIndexBuffer(file, frames, kFunction);
            if (status != ARRIMXF_OK)
                return status;
        }
        reader.index_initialized = true;
        return ARRIMXF_OK;
    }
    if ((file->state_flags & kArrimxfStateIndexEntries) != 0) {
        if (reader.segment_duration == 0)
            reader.segment_duration = reader.duration;
        // Several segments in the same run are spaced by the distance from this segment's key to
        // the next index table key in the read; layout 3 instead finds each segment through its
        // partition.
        if (reader.segment_duration < reader.duration && reader.layout != 3) {
            uint64_t after = segment.valueOffset() + segment.valueLength;
            KlvItem next;
            if (load.remaining(after) < arrimxf::kKeySize ||
                arrimxf::FindItemOffset(load.from(after), arrimxf_key_index_table, next) != ARRIMXF_OK) {
                // Without a footer the other segments are found by recovery, partition by partition.
                if (single)
                    return arrimxf::FirstFrameScan(file);
                arrimxf_log(0, "%s: index table error (can not handle segment offset)", kFunction);
                return ARRIMXF_ERR_INVALID_DATA;
            }
            // `after` and `segment.offset` count from the load, and `next.offset` from `after`.
            // Example: segment at 200, value ending at 38,200, next key 1,800 further gives a
            // spacing of 39,800.
            reader.segment_spacing = after + next.offset - segment.offset;
        }
        reader.segment_count = SegmentCountFor(reader.duration, reader.segment_duration);
        status = LoadAllSegments(file, kFunction);
        if (status != ARRIMXF_OK)
            return status;
    } else if (reader.constant_package_size == 0) {
        arrimxf_log(0, "%s: index table error: needs index entry array", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    } else {
        if (reader.segment_duration == 0)
            reader.segment_duration = reader.duration;
        if (reader.layout == 5) {
            status = TakeTriadExtent(file, kFunction);
            if (status != ARRIMXF_OK)
                return status;
        }
    }
    reader.index_initialized = true;
    return ARRIMXF_OK;
}

int arrimxf_prepare_index_entry(arrimxf_file_t* file, uint64_t frame)
{
    static constexpr const char* kFunction = "arrimxf_prepare_index_entry";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    const arrimxf_reader& reader = file->reader;
    if (!reader.index_initialized) {
        arrimxf_log(0, "%s: not initialized!", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    // In recovery, frames past the stated duration are allowed, since a walk may find more
    // packages.
    if (frame >= reader.duration && (file->state_flags & kArrimxfStateRecoveryNeeded) == 0) {
        arrimxf_log(0, "%s: frame requested %llu, duration %llu", kFunction, static_cast<unsigned long long>(frame),
                    static_cast<unsigned long long>(reader.duration));
        return ARRIMXF_ERR_RANGE;
    }
    return ARRIMXF_OK;
}

int arrimxf_get_cp_offset_nocheck(arrimxf_file_t* file, uint64_t frame, uint64_t* offset)
{
    static constexpr const char* kFunction = "arrimxf_get_cp_offset_nocheck";
    if (file == nullptr || offset == nullptr)
        return arrimxf::NullArgument(kFunction);
    const arrimxf_reader& reader = file->reader;
    uint64_t result = 0;
    if ((file->state_flags & kArrimxfStateIndexEntries) != 0) {
        // Each entry holds its stream offset as 8 big-endian bytes from byte 3.
        const uint8_t* entry = arrimxf::IndexEntry(file, frame);
        // Frame 0 begins the essence even before a walk has found any package.
        if ((entry == nullptr && frame != 0) || reader.segment_duration == 0)
            return ARRIMXF_ERR_RANGE;
        uint64_t streamOffset = 0;
        if (entry != nullptr)
            ByteView(entry, reader.index_entry_length).be64(3, streamOffset);
        if (reader.layout == 5 && (file->state_flags & kArrimxfStateFirstFrameScan) == 0) {
            // Each segment's packages lie in their own essence partition: the offset counts from
            // that partition's essence and from the segment's first stream offset.
            uint64_t partition = 0;
            uint64_t head = 0;
            int status = arrimxf_get_essence_partition_offset(file, frame, &partition, &head);
            if (status != ARRIMXF_OK)
                return status;
            // The entry of the segment's first frame gives the stream offset at which that
            // segment's partition begins.
            const uint8_t* first = arrimxf::IndexEntry(file, frame - frame % reader.segment_duration);
            uint64_t firstOffset = 0;
            if (first != nullptr)
                ByteView(first, reader.index_entry_length).be64(3, firstOffset);
            // The result is the file offset of the essence partition + head + (stream offset -
            // segment start). Example: head 8,192, stream offset 1,500,000, segment start
            // 1,000,000 give the partition's file offset + 508,192. A stream offset below the
            // segment start is damage.
            if (streamOffset < firstOffset || !arrimxf::FileOffsetOf(file, partition, result) ||
                !AddU64(result, head, result) || !AddU64(result, streamOffset - firstOffset, result))
                return ARRIMXF_ERR_INVALID_DATA;
        } else {
            uint64_t overhead = 0;
            // Every segment before the frame's own adds one partition_overhead. Example:
            // essence_start 65,536, stream offset 3,000,000, frame 250, segment_duration 100,
            // overhead 4,096 give 3,073,728.
            if (!MulU64(frame / reader.segment_duration, reader.partition_overhead, overhead) ||
                !AddU64(reader.essence_start, streamOffset, result) || !AddU64(result, overhead, result))
                return ARRIMXF_ERR_INVALID_DATA;
        }
    } else if (reader.layout == 5) {
        uint64_t partition = 0;
        uint64_t extra = 0;
        int status = arrimxf_get_essence_partition_offset(file, frame, &partition, &extra);
        if (status != ARRIMXF_OK)
            return status;
        if (reader.segment_duration == 0)
            return ARRIMXF_ERR_INVALID_DATA;
        uint64_t within = 0;
        uint64_t absolute = 0;
        // With constant packages in layout 5, the result is the partition's file offset +
        // partition_overhead + (frame mod segment_duration) × package size.
        if (!MulU64(frame % reader.segment_duration, reader.constant_package_size, within) ||
            !arrimxf::FileOffsetOf(file, partition, absolute) || !AddU64(absolute, reader.partition_overhead, result) ||
            !AddU64(result, within, result))
            return ARRIMXF_ERR_INVALID_DATA;
    } else {
        uint64_t within = 0;
        // A single run of constant packages: essence_start + frame × size. Example: size 2,000,000
        // and frame 3 give essence_start + 6,000,000.
        if (!MulU64(frame, reader.constant_package_size, within) || !AddU64(reader.essence_start, within, result))
            return ARRIMXF_ERR_INVALID_DATA;
    }
    *offset = result;
    arrimxf_log(4, "%s: index %lu -> offset 0x%08lx", "arrimxf_get_cp_offset", static_cast<unsigned long>(frame),
                static_cast<unsigned long>(result));
    return ARRIMXF_OK;
}

int arrimxf_get_cp_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* offset)
{
    static constexpr const char* kFunction = "arrimxf_get_cp_offset";
    if (file == nullptr || offset == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The package internals are set up and the frame is range-checked before the offset is
    // computed; the offset must then have at least its first byte inside the file.
    int status = arrimxf_init_cp_internals(file);
    if (status != ARRIMXF_OK)
        return status;
    status = arrimxf_prepare_index_entry(file, frame);
    if (status != ARRIMXF_OK)
        return status;
    status = arrimxf_get_cp_offset_nocheck(file, frame, offset);
    // An index that places a package at or past the end of the file names no package there.
    if (status == ARRIMXF_OK && !arrimxf::InsideFile(file, *offset, 1)) {
        arrimxf_log(0, "%s: package of frame %llu at %llu lies past the end of the file", kFunction,
                    static_cast<unsigned long long>(frame), static_cast<unsigned long long>(*offset));
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }
    return status;
}

int arrimxf_get_cp_length(arrimxf_file_t* file, uint64_t frame, uint64_t* length)
{
    static constexpr const char* kFunction = "arrimxf_get_cp_length";
    if (file == nullptr || length == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint64_t offset = 0;
    int status = arrimxf_get_cp_offset(file, frame, &offset);
    if (status != ARRIMXF_OK)
        return status;
    const arrimxf_reader& reader = file->reader;
    // Constant packages have a known length and need no search for their end.
    if (reader.constant_package_size != 0)
        return PackageInsideFile(file, frame, offset, reader.constant_package_size, *length, kFunction);
    uint64_t end = 0;
    const bool segmented = arrimxf_layout_is_segmented(reader.layout) && file->partition_count > 1;
    const uint64_t segmentDuration = reader.segment_duration;
    // The last frame of a segment (but not of the clip) ends where the next essence partition
    // begins. That partition is segment + 1, or 3 × segment + 1 in layout 5. Example:
    // segment_duration 100, frame 199 gives partition 2, or 4 in layout 5.
    if (segmented && segmentDuration != 0 && (frame + 1) % segmentDuration == 0 && frame + 1 < reader.duration) {
        uint64_t partition = frame / segmentDuration + 1;
        if (reader.layout == 5 && !MulU64(frame / segmentDuration, 3, partition))
            return ARRIMXF_ERR_INVALID_DATA;
        if (reader.layout == 5)
            ++partition;
        if (partition >= file->partition_count) {
            arrimxf_log(0, "%s: inconsistent partition count for %llu: %llu, %llu", kFunction,
                        static_cast<unsigned long long>(frame), static_cast<unsigned long long>(partition),
                        static_cast<unsigned long long>(file->partition_count));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // The partition must start after the package, or the offsets disagree.
        if (!arrimxf::FileOffsetOf(file, file->partition_offsets[partition], end) || end <= offset) {
            arrimxf_log(0, "%s: inconsistent offsets for %llu: %llu, %llu", kFunction,
                        static_cast<unsigned long long>(frame), static_cast<unsigned long long>(end),
                        static_cast<unsigned long long>(offset));
            return ARRIMXF_ERR_INVALID_DATA;
        }
    } else if (frame + 1 < reader.duration) {
        // Otherwise a package ends where the next frame's begins, or earlier at a partition in
        // between.
        status = arrimxf_get_cp_offset_nocheck(file, frame + 1, &end);
        if (status != ARRIMXF_OK)
            return status;
        end = PartitionBefore(file, offset, end);
    } else {
        // The last frame ends at the footer. Without one it ends at the recovered end, or else at
        // the file size; if neither is known its length is not available.
        if (file->footer_offset == 0 || !arrimxf::FileOffsetOf(file, file->footer_offset, end)) {
            // A recovered clip ends with its last whole package.
            if (reader.recovered_end != 0)
                end = reader.recovered_end;
            else if (file->file_size == 0)
                return ARRIMXF_ERR_NOT_AVAILABLE;
            else
                end = file->file_size;
        }
        // A clip cut before its footer ends where the file ends.
        if (file->file_size != 0 && end > file->file_size)
            end = file->file_size;
        end = PartitionBefore(file, offset, end);
    }
    // An end before the start cannot be turned into a length.
    if (end < offset) {
        arrimxf_log(0, "%s: internal error, frame_id %llu, %llu > %llu", kFunction,
                    static_cast<unsigned long long>(frame), static_cast<unsigned long long>(offset),
                    static_cast<unsigned long long>(end));
        return ARRIMXF_ERR_INTERNAL;
    }
    return PackageInsideFile(file, frame, offset, end - offset, *length, kFunction);
}

int arrimxf_umid_get(arrimxf_file_t* file, arrimxf_range_t view, uint8_t* umid32, uint32_t* umid_length,
                     uint64_t* set_length)
{
    static constexpr const char* kFunction = "arrimxf_umid_get";
    if (file == nullptr || view.data == nullptr || umid32 == nullptr || umid_length == nullptr || set_length == nullptr)
        return arrimxf::NullArgument(kFunction);
    KlvItem item;
    const ByteView bytes(view);
    // The UMID is the first item of the package metadata set found in `view`.
    if (arrimxf::FindItemOffset(bytes, arrimxf_key_package_metadata_set, item) != ARRIMXF_OK) {
        arrimxf_log(2, "%s: package metadata set not found", kFunction);
        return ARRIMXF_ERR_NO_MATCH;
    }
    ByteView set;
    // A set whose stated length runs past the view is cut to the bytes present.
    if (!bytes.sub(item.valueOffset(), item.valueLength, set))
        set = bytes.from(item.valueOffset());
    uint8_t tag = 0;
    uint16_t length = 0;
    // The item must open with this fixed tag byte.
    if (!set.u8(0, tag) || tag != 0x83) {
        arrimxf_log(0, "%s: incorrect UMID header", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The UMID's stated length must lie inside the set.
    if (!set.be16(1, length) || length < 32 || !set.has(3, length)) {
        arrimxf_log(0, "%s: invalid UMID length", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Only the first 32 bytes are copied, whatever the stated length; the stated length goes to
    // the caller, which checks it.
    set.copy(3, umid32, 32);
    *umid_length = length;
    *set_length = item.valueLength;
    return ARRIMXF_OK;
}

int arrimxf_compare_package_umid_with_file_umid(const uint8_t* clip_umid32, const uint8_t* package_umid32)
{
    if (clip_umid32 == nullptr || package_umid32 == nullptr)
        return arrimxf::NullArgument("arrimxf_compare_package_umid_with_file_umid");
    // The UMIDs must match byte for byte, except that byte 16 of the package may be one more than
    // the clip's (wrapping at 256). Example: clip 0x41 with package 0x42 matches, and so do clip
    // 0xFF with package 0x00.
    for (int i = 0; i < 32; ++i) {
        if (clip_umid32[i] == package_umid32[i])
            continue;
        if (i == 16 && package_umid32[i] == static_cast<uint8_t>(clip_umid32[i] + 1))
            continue;
        return ARRIMXF_ERR_NO_MATCH;
    }
    return ARRIMXF_OK;
}

int arrimxf_check_pms_umid(arrimxf_file_t* file, uint64_t frame, arrimxf_range_t view)
{
    static constexpr const char* kFunction = "arrimxf_check_pms_umid";
    if (file == nullptr || view.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint8_t umid[32];
    uint32_t length = 0;
    uint64_t setLength = 0;
    int status = arrimxf_umid_get(file, view, umid, &length, &setLength);
    if (status != ARRIMXF_OK)
        return status;
    const bool extended = (file->state_flags & kArrimxfStateExtendedUmid) != 0;
    // The stated UMID length must be 64 when the file uses extended UMIDs, and 32 otherwise.
    if (length != (extended ? 64u : 32u)) {
        arrimxf_log(0, "%s: incorrect UMID header 0x%016llx", kFunction, static_cast<unsigned long long>(frame));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Byte 12 of the package UMID is overwritten with a fixed value, so for that byte only the
    // clip's UMID decides the match.
    umid[12] = 0x13;
    if (arrimxf_compare_package_umid_with_file_umid(file->reader.package_umid, umid) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: UMID does not match 0x%016llx", kFunction, static_cast<unsigned long long>(frame));
        return ARRIMXF_ERR_NO_MATCH;
    }
    return ARRIMXF_OK;
}

int arrimxf_check_smp_cont_count(arrimxf_file_t* file, uint64_t frame, arrimxf_range_t view)
{
    static constexpr const char* kFunction = "arrimxf_check_smp_cont_count";
    if (file == nullptr || view.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView bytes(view);
    KlvItem item;
    uint16_t count = 0;
    // The system metadata pack needs at least 7 value bytes; its two-byte continuity count sits at
    // value byte 5.
    if (arrimxf::FindItemOffset(bytes, arrimxf_key_system_metadata_pack, item) != ARRIMXF_OK || item.valueLength < 7 ||
        !bytes.be16(item.valueOffset() + 5, count)) {
        arrimxf_log(0, "%s: system metadata pack not found", kFunction);
        return ARRIMXF_ERR_NO_MATCH;
    }
    // Only the low 16 bits of the frame number are compared. Example: frame 65,537 expects a count
    // of 1.
    if (count != static_cast<uint16_t>(frame)) {
        arrimxf_log(2, "%s: cont_count 0x%04x does not match frame_id 0x%016llx", kFunction, count,
                    static_cast<unsigned long long>(frame));
        return ARRIMXF_ERR_NO_MATCH;
    }
    return ARRIMXF_OK;
}

namespace {

// A picture span is handed out only inside its package (whose length the file holds): a picture
// length that runs past it is an incomplete package, whatever the length field says.
int PictureInsidePackage(uint64_t frame, uint64_t value, uint64_t pictureSize, uint64_t package, uint64_t packageLength,
                         uint64_t& offset, uint64_t& size)
{
    // The span [value, value + pictureSize) must lie inside [package, package + packageLength);
    // only then are offset and size written.
    if (!arrimxf::InsideSpan(value, pictureSize, package, packageLength)) {
        arrimxf_log(0, "%s: picture of frame %llu (%llu bytes) runs past its package of %llu bytes",
                    "arrimxf_get_video_frame_span", static_cast<unsigned long long>(frame),
                    static_cast<unsigned long long>(pictureSize), static_cast<unsigned long long>(packageLength));
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }
    offset = value;
    size = pictureSize;
    return ARRIMXF_OK;
}

} // namespace

int arrimxf_get_video_frame_span(arrimxf_file_t* file, uint64_t frame, uint64_t* offset, uint64_t* size)
{
    static constexpr const char* kFunction = "arrimxf_get_video_frame_span";
    if (file == nullptr || offset == nullptr || size == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint64_t package = 0;
    // Both calls run the index checks, so a frame out of range or a package past the end of the
    // file fails here.
    int status = arrimxf_get_cp_offset(file, frame, &package);
    if (status != ARRIMXF_OK)
        return status;
    uint64_t packageLength = 0;
    status = arrimxf_get_cp_length(file, frame, &packageLength);
    if (status != ARRIMXF_OK)
        return status;
    const arrimxf_reader& reader = file->reader;
    uint64_t value = 0;
    // The picture value normally starts after the system item and the learned picture header.
    if (!AddU64(package, reader.system_item_length, value) || !AddU64(value, reader.picture_header_size, value))
        return ARRIMXF_ERR_INVALID_DATA;
    // Constant packages without UMID checking use the learned picture start and size, with nothing
    // read.
    if (reader.constant_package_size != 0 && (file->open_mode & ARRIMXF_MODE_CHECK_UMID) == 0)
        return PictureInsidePackage(frame, value, reader.picture_constant_size, package, packageLength, *offset, *size);
    // Up to the picture's key and the longest BER field, at least to the learned value start.
    const uint64_t headSize = std::max<uint64_t>(value - package, reader.system_item_length + arrimxf::kKeySize + 9);
    ByteView head;
    status = arrimxf::ReadScratch(file, package, headSize, head, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // A short read must still hold the picture key and the first byte of its length.
    if (head.size() < reader.system_item_length + arrimxf::kKeySize + 1)
        return ARRIMXF_ERR_READ;
    // The continuity count is always checked on this path; the UMID is checked only when the file
    // was opened to check it.
    status = arrimxf_check_smp_cont_count(file, frame, head.range());
    if (status != ARRIMXF_OK)
        return status;
    if ((file->open_mode & ARRIMXF_MODE_CHECK_UMID) != 0) {
        status = arrimxf_check_pms_umid(file, frame, head.range());
        if (status != ARRIMXF_OK)
            return status;
    }
    KlvItem picture;
    // The picture key must follow the system item directly.
    if (head.remaining(reader.system_item_length) < arrimxf::kKeySize ||
        arrimxf::KeyMatch(head.data() + reader.system_item_length, reader.picture_element_key) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no picture wrapping key found in frame %llu", kFunction,
                    static_cast<unsigned long long>(frame));
        return ARRIMXF_ERR_NO_MATCH;
    }
    status = arrimxf::ReadKlvHeader(head, reader.system_item_length, picture);
    if (status != ARRIMXF_OK)
        return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_ERR_BER : status;
    // The picture value holds bytes before and after the image; the span is the value without
    // both. Example: value length 5,000,000, start 4,096, end 512 give 4,995,392 bytes starting at
    // the value's offset + 4,096.
    const uint64_t internal = uint64_t{reader.picture.image_start_offset} + reader.picture.image_end_offset;
    if (picture.valueLength < internal)
        return ARRIMXF_ERR_INVALID_DATA;
    if (!AddU64(package, picture.valueOffset(), value) || !AddU64(value, reader.picture.image_start_offset, value))
        return ARRIMXF_ERR_INVALID_DATA;
    return PictureInsidePackage(frame, value, picture.valueLength - internal, package, packageLength, *offset, *size);
}
