// Opening a clip: run-in, header partition pack, random index pack, partition packs, the choice
// of the trusted header metadata, then header parsing, index access and the ARRI metadata.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <cstdlib>
#include <cstring>

namespace {

using arrimxf::AddU64;
using arrimxf::ByteView;
using arrimxf::KlvItem;

// Number of bytes scanned from the start of the file for the header partition pack key;
// arrimxf_synchronize rounds it up to a multiple of min_io, and the result must still fit the
// scratch buffer.
constexpr uint64_t kSynchronizeRead = 65560;
// Bytes read for every partition pack parse: the header pack, the footer pack, each partition's
// flags and the chosen metadata pack.
constexpr uint64_t kPackRead = 512;
// The file's last 12 bytes as read by arrimxf_read_init_header: a big-endian 64-bit footer offset
// at byte 0 and a 32-bit pack length at byte 8.
constexpr uint64_t kRipTail = 12;
// Size of each window read while walking fill items from the end of the footer's index towards the
// random index pack.
constexpr uint64_t kFillWalkRead = 4096;

// Log level for the notices about where the footer offset and the metadata come from: 2 when
// recovery is allowed, otherwise 4.
unsigned NoticeLevel(const arrimxf_file* file)
{
    return (file->open_mode & ARRIMXF_MODE_RECOVERY_ALLOWED) != 0 ? 2 : 4;
}

// Gives both tables partition_limit zeroed entries. A retry pass of arrimxf_read_init_header finds
// them already set, and a non-negative static_slot skips the allocation. ReadRandomIndexPack
// rejects any count above partition_limit, so the index loops stay inside these tables.
bool AllocatePartitionTables(arrimxf_file* file)
{
    if (file->static_slot >= 0 || file->partition_offsets != nullptr)
        return true;
    file->partition_offsets = static_cast<uint64_t*>(std::calloc(file->partition_limit, sizeof(uint64_t)));
    if (file->partition_offsets == nullptr) {
        arrimxf_log(0, "%s: could not alloc offset buffer", "arrimxf_read_init_header");
        return false;
    }
    // The flag table is allocated only after the offset table succeeds. Both are zero-filled, so a
    // flag that is never read stays 0.
    file->partition_flags = static_cast<uint32_t*>(std::calloc(file->partition_limit, sizeof(uint32_t)));
    if (file->partition_flags == nullptr) {
        arrimxf_log(0, "%s: could not alloc flag buffer", "arrimxf_read_init_header");
        return false;
    }
    return true;
}

// No usable random index pack: one partition after the header partition, when recovery is allowed.
int SinglePartitionFallback(arrimxf_file* file, const char* function)
{
    // Without ARRIMXF_MODE_RECOVERY_ALLOWED a missing or unusable random index pack is fatal.
    if ((file->open_mode & ARRIMXF_MODE_RECOVERY_ALLOWED) == 0) {
        arrimxf_log(0, "%s: recovery needed but not allowed", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Partition offsets are relative, with 0 being the header partition pack; FileOffsetOf maps
    // them to file offsets. The one partition is guessed to start right after the header
    // partition's pack, metadata and index. For example, skip 128, header 4096 and index 0 give
    // 4224. Overflow in either addition is reported as invalid data.
    const arrimxf_partition_values& header = file->reader.header_partition;
    uint64_t end = 0;
    if (!AddU64(header.skip, header.header_byte_count, end) || !AddU64(end, header.index_byte_count, end))
        return ARRIMXF_ERR_INVALID_DATA;
    file->partition_count = 1;
    file->partition_offsets[0] = end;
    file->partition_flags[0] = 0;
    // The footer is forgotten, so ReadHeaderMetadata cannot choose footer metadata.
    file->footer_offset = 0;
    file->reader.footer_partition = arrimxf_partition_values{};
    // This flag lets ReadPartitionFlags accept a guessed offset that holds no partition pack.
    file->state_flags |= kArrimxfStateSinglePartition;
    return ARRIMXF_OK;
}

// Where the random index pack begins: where the end of the file put it (checked when the footer
// offset was taken from it), or after the footer's header metadata and index, past any number of
// fill items. 0 when no pack is there; a read error is returned.
int LocateRandomIndexPack(arrimxf_file* file, uint64_t& ripOffset, const char* function)
{
    const arrimxf_partition_values& footer = file->reader.footer_partition;
    uint64_t offset = 0;
    // Start of the search = file offset of the footer pack + its skip + header byte count + index
    // byte count. If the offset cannot be mapped, or an addition overflows, the function returns
    // OK and ripOffset stays 0, meaning no pack.
    if (!arrimxf::FileOffsetOf(file, file->footer_offset, offset) || !AddU64(offset, footer.skip, offset) ||
        !AddU64(offset, footer.header_byte_count, offset) || !AddU64(offset, footer.index_byte_count, offset))
        return ARRIMXF_OK;
    // rip_offset is set only after arrimxf_read_init_header found the RIP key there. It is used
    // unless it lies before the end of the footer's index.
    if (file->reader.rip_offset != 0 && file->reader.rip_offset >= offset) {
        ripOffset = file->reader.rip_offset;
        return ARRIMXF_OK;
    }
    // Without the file size: the items after the index are fill items up to the pack, walked a
    // read at a time.
    for (;;) {
        ByteView view;
        const int status = arrimxf::ReadScratch(file, offset, kFillWalkRead, view, function);
        if (status != ARRIMXF_OK)
            return status == ARRIMXF_ERR_READ ? status : ARRIMXF_OK;
        uint64_t at = 0;
        KlvItem item;
        // A KLV header is parsed only while at least a key and 9 more bytes remain in the window.
        while (view.remaining(at) >= arrimxf::kKeySize + 9 && arrimxf::ReadKlvHeader(view, at, item) == ARRIMXF_OK) {
            if (arrimxf::KeyMatch(view.data() + at, arrimxf_key_random_index_pack) == ARRIMXF_OK) {
                // The pack position is returned as an absolute file offset: the window start plus
                // the item's place in it.
                ripOffset = offset + at;
                return ARRIMXF_OK;
            }
            // Any key other than fill ends the walk without a pack. A fill item is skipped by
            // adding its header size and value length.
            if (arrimxf::KeyMatch(view.data() + at, arrimxf_key_fill_item) != ARRIMXF_OK ||
                !AddU64(at, item.valueOffset(), at) || !AddU64(at, item.valueLength, at))
                return ARRIMXF_OK;
        }
        // Nothing more to walk in this read: the end of the file, or an item that is not whole here.
        if (at == 0 || !AddU64(offset, at, offset))
            return ARRIMXF_OK;
    }
}

// Reads the random index pack at the end of the footer partition into the partition table.
int ReadRandomIndexPack(arrimxf_file* file, const char* function)
{
    uint64_t ripOffset = 0;
    int status = LocateRandomIndexPack(file, ripOffset, function);
    if (status != ARRIMXF_OK)
        return status;
    ByteView view;
    if (ripOffset != 0) {
        // Reads up to the end of the file, capped at half the scratch buffer. For example, size
        // 10000 and pack offset 9900 read 100 bytes. When the size is unknown, or not beyond the
        // pack, half the buffer is read.
        const uint64_t available =
            file->file_size > ripOffset ? file->file_size - ripOffset : ARRIMXF_SCRATCH_BUFFER_SIZE / 2;
        const uint64_t want = std::min<uint64_t>(available, ARRIMXF_SCRATCH_BUFFER_SIZE / 2);
        status = arrimxf::ReadScratch(file, ripOffset, want, view, function);
        if (status != ARRIMXF_OK)
            return status;
    }
    // When no pack was located the view stays empty, so this branch also handles that case.
    if (view.size() < arrimxf::kKeySize ||
        arrimxf::KeyMatch(view.data(), arrimxf_key_random_index_pack) != ARRIMXF_OK) {
        if ((file->open_mode & ARRIMXF_MODE_RECOVERY_ALLOWED) == 0) {
            arrimxf_log(0, "%s: no random index pack key found - recovery needed but not allowed", function);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        return SinglePartitionFallback(file, function);
    }
    KlvItem item;
    status = arrimxf::ReadKlvHeader(view, 0, item);
    if (status != ARRIMXF_OK)
        return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_ERR_INVALID_DATA : status;
    uint64_t next = 0;
    // ValueFits requires the whole pack to be in the view and yields next, which the pack's
    // trailing length must equal.
    if (!arrimxf::ValueFits(view, item, next)) {
        arrimxf_log(0, "%s: can not handle such large footer partitions", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const ByteView value(view.data() + item.valueOffset(), item.valueLength);
    uint32_t trailing = 0;
    // The last 4 value bytes are a big-endian 32-bit length, and it must equal next, or the pack
    // is rejected.
    if (item.valueLength < 4 || !value.be32(item.valueLength - 4, trailing) || trailing != next) {
        arrimxf_log(0, "%s: length %lu != %lu", function, static_cast<unsigned long>(trailing),
                    static_cast<unsigned long>(next));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Header and footer entries at least; a shorter pack is no usable random index pack.
    const uint64_t entries = (item.valueLength - 4) / 12;
    if (entries < 2)
        return SinglePartitionFallback(file, function);
    const uint64_t count = entries - 2;
    if (count > file->partition_limit) {
        arrimxf_log(0, "%s: %llu partitions exceed the limit of %lu", function, static_cast<unsigned long long>(count),
                    static_cast<unsigned long>(file->partition_limit));
        // The tables hold partition_limit entries, so a larger count fails instead of being cut
        // short.
        return ARRIMXF_ERR_NO_SPACE;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t offset = 0;
        // Entry i + 1 is read, skipping the header entry 0 and the last (footer) entry, and only
        // its 8-byte offset at +4 is used. With count 2, offsets are read at value bytes 16 and
        // 28; ValueFits already covered them.
        value.be64(12 * (i + 1) + 4, offset);
        file->partition_offsets[i] = offset;
        file->partition_flags[i] = 0;
    }
    // count is at most partition_limit here, so the narrowing keeps its value.
    file->partition_count = static_cast<uint32_t>(count);
    arrimxf_log(4, "%s: done", function);
    return ARRIMXF_OK;
}

// Reads the footer partition pack and, behind it, the random index pack.
int ReadFooterAndPartitions(arrimxf_file* file, const char* function)
{
    // A footer offset of 0 means none is known, from the header pack or from the end of the file.
    if (file->footer_offset == 0)
        return SinglePartitionFallback(file, function);
    uint64_t offset = 0;
    if (!arrimxf::FileOffsetOf(file, file->footer_offset, offset))
        return SinglePartitionFallback(file, function);
    ByteView view;
    int status = arrimxf::ReadScratch(file, offset, kPackRead, view, function);
    arrimxf_partition_values footer{};
    if (status == ARRIMXF_OK)
        status = arrimxf::ParsePartitionPack(view, footer, arrimxf::MinIo(file), function);
    if (status != ARRIMXF_OK) {
        // A failing medium is reported as such, not taken for a clip without a footer.
        if (status == ARRIMXF_ERR_READ) {
            arrimxf_log(0, "error during read 1 (%d/%s), offset %llu/0x%llx, mio %lu", status, arrimxf_strerror(status),
                        static_cast<unsigned long long>(offset), static_cast<unsigned long long>(offset),
                        static_cast<unsigned long>(arrimxf::MinIo(file)));
            return status;
        }
        arrimxf_log(0, "%s: no partition pack key found (3)", function);
        // Invalid data is fatal without recovery. Other parse failures go to the fallback, which
        // fails in the same mode anyway.
        if (status == ARRIMXF_ERR_INVALID_DATA && (file->open_mode & ARRIMXF_MODE_RECOVERY_ALLOWED) == 0)
            return status;
        return SinglePartitionFallback(file, function);
    }
    file->reader.footer_partition = footer;
    // Footer metadata is a candidate only when it has a header byte count and a status of 2 or 4.
    // ReadHeaderMetadata then compares its status with the header's.
    if (footer.header_byte_count != 0 && (footer.status == 2 || footer.status == 4))
        file->state_flags |= kArrimxfStateFooterMetadata;
    return ReadRandomIndexPack(file, function);
}

int ReadPartitionFlags(arrimxf_file* file, const char* function)
{
    uint32_t limit = file->partition_count;
    // Unless ARRIMXF_MODE_ALL_PARTITION_FLAGS is set, at most the first 3 flags are read when
    // there are 4 or more partitions. With 10 partitions, flags 3 to 9 stay 0.
    if (limit >= 4 && (file->open_mode & ARRIMXF_MODE_ALL_PARTITION_FLAGS) == 0)
        limit = 3;
    for (uint32_t i = 0; i < limit; ++i) {
        uint64_t offset = 0;
        // An offset that cannot be mapped ends the open as invalid data, even for the
        // single-partition guess.
        if (!arrimxf::FileOffsetOf(file, file->partition_offsets[i], offset))
            return ARRIMXF_ERR_INVALID_DATA;
        ByteView view;
        int status = arrimxf::ReadScratch(file, offset, kPackRead, view, function);
        uint32_t flags = 0;
        if (status == ARRIMXF_OK)
            status = arrimxf_parse_partition_pack_flags(file, view.range(), &flags);
        if (status != ARRIMXF_OK) {
            // The single-partition guess may point at no pack at all: the index search copes.
            if ((file->state_flags & kArrimxfStateSinglePartition) != 0)
                return ARRIMXF_OK;
            arrimxf_log(0, "%s: could not initialize partition flags", function);
            return status;
        }
        file->partition_flags[i] = flags;
    }
    return ARRIMXF_OK;
}

int ReadHeaderMetadata(arrimxf_file* file, const char* function)
{
    arrimxf_reader& reader = file->reader;
    // The footer wins when flagged and its status is at least the header's; a tie also picks the
    // footer.
    const bool fromFooter = (file->state_flags & kArrimxfStateFooterMetadata) != 0 &&
                            reader.footer_partition.status >= reader.header_partition.status;
    if (fromFooter) {
        file->state_flags |= kArrimxfStateMetadataFromFooter;
        arrimxf_log(NoticeLevel(file), "%s: using metadata from footer partition (stat %u/%u)", function,
                    reader.footer_partition.status, reader.header_partition.status);
    } else {
        file->state_flags &= ~kArrimxfStateMetadataFromFooter;
        arrimxf_log(NoticeLevel(file), "%s: using metadata from header partition (stat %u/%u)", function,
                    reader.header_partition.status, reader.footer_partition.status);
    }
    // Relative offset of the chosen pack: 0 for the header partition, otherwise the footer offset.
    reader.metadata_partition_offset = fromFooter ? file->footer_offset : 0;
    uint64_t packOffset = 0;
    if (!arrimxf::FileOffsetOf(file, reader.metadata_partition_offset, packOffset))
        return ARRIMXF_ERR_INVALID_DATA;
    ByteView view;
    int status = arrimxf::ReadScratch(file, packOffset, kPackRead, view, function);
    if (status != ARRIMXF_OK)
        return status;
    // This parse fills reader.metadata_partition, whose skip and header byte count position the
    // read below.
    status = arrimxf_parse_metadata_partition_pack(file, view.range());
    if (status != ARRIMXF_OK)
        return status;

    const uint64_t byteCount = reader.metadata_partition.header_byte_count;
    uint64_t start = 0;
    // The metadata starts at the pack's file offset plus its skip.
    if (!AddU64(packOffset, reader.metadata_partition.skip, start))
        return ARRIMXF_ERR_INVALID_DATA;
    // The header byte count sizes an allocation: it must lie inside the file.
    if (file->file_size != 0 ? (start > file->file_size || byteCount > file->file_size - start)
                             : byteCount > arrimxf::kUnsizedHeaderLimit) {
        arrimxf_log(0, "%s: header byte count %llu exceeds the file", function,
                    static_cast<unsigned long long>(byteCount));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (byteCount == 0) {
        arrimxf_log(0, "%s: no header metadata", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const uint64_t minIo = arrimxf::MinIo(file);
    // The read is widened to min_io blocks: it starts lead bytes early and the size is rounded up.
    // For example, min_io 512, start 1300 and count 1000 give lead 276, size 1276 rounded to 1536,
    // read from 1024.
    const uint64_t lead = start % minIo;
    uint64_t size = byteCount + lead;
    if (size % minIo != 0)
        size += minIo - size % minIo;
    // A retry after a failed index reuses the buffer of the first pass.
    arrimxf_media_release(file, &file->header_buffer);
    file->header_metadata = arrimxf_range_t{nullptr, 0};
    file->header_buffer = arrimxf_media_buffer_t{};
    const int64_t provided = arrimxf_media_alloc(file, &file->header_buffer, size);
    // Records whether the header buffer came from the user's alloc callback.
    file->header_from_callback = file->callbacks.alloc != nullptr;
    if (provided < 0) {
        arrimxf_log(0, "%s: could not allocate header buffer", function);
        return ARRIMXF_ERR_ALLOCATION;
    }
    // A provider that returns less than the rounded size is treated as an allocation failure.
    if (static_cast<uint64_t>(provided) < size) {
        arrimxf_log(0, "%s: could not allocate header buffer", function);
        return ARRIMXF_ERR_ALLOCATION;
    }
    // The read targets buffer offset 0 from the aligned file position start - lead.
    const int64_t got = arrimxf_file_read(file, &file->header_buffer, 0, static_cast<int64_t>(start - lead), size);
    if (got < 0)
        return static_cast<int>(got);
    // Only lead + byteCount bytes must arrive; the rounding padding may fall short, for example at
    // the end of the file.
    if (static_cast<uint64_t>(got) < lead + byteCount) {
        arrimxf_log(0, "%s: header metadata cut off (%lld of %llu bytes)", function, static_cast<long long>(got),
                    static_cast<unsigned long long>(lead + byteCount));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // header_metadata skips the lead bytes so that it covers exactly the metadata.
    file->header_metadata = arrimxf_range_t{file->header_buffer.host_address + lead, byteCount};
    status = arrimxf_parse_header(file);
    arrimxf_log(4, "%s: done (res %d)", function, status);
    return status;
}

// Clears what one pass of the init header and the index set up, before a retry.
void ResetForRetry(arrimxf_file* file)
{
    arrimxf_reader& reader = file->reader;
    // The header buffer and every range recorded by the header parse are dropped, so the next pass
    // parses from scratch.
    arrimxf_media_release(file, &file->header_buffer);
    file->header_metadata = arrimxf_range_t{nullptr, 0};
    file->primer = arrimxf_range_t{nullptr, 0};
    file->identifications = arrimxf_range_t{nullptr, 0};
    const uint64_t kept = reader.metadata_used_end;
    (void)kept;
    // Metadata bounds, index state, layout, picture descriptors, data streams and the dm count are
    // all zeroed, so a second arrimxf_read_init_header and arrimxf_init_index_access start from
    // the same state as the first.
    reader.metadata_used_end = 0;
    reader.metadata_used_start = 0;
    reader.index_initialized = false;
    reader.segments_loaded = 0;
    reader.layout = 0;
    reader.picture.processing = nullptr;
    reader.picture.texture = nullptr;
    reader.picture.clip = nullptr;
    for (auto& data : reader.data)
        data = nullptr;
    reader.data_stream_count = 0;
    reader.dm.count = 0;
}

} // namespace

int arrimxf_parse_partition_pack_header(arrimxf_file_t* file, arrimxf_range_t pack)
{
    static constexpr const char* kFunction = "arrimxf_parse_partition_pack_header";
    if (file == nullptr || pack.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    arrimxf_partition_values values{};
    // Parsed into a local so that a failed parse leaves header_partition as it was.
    const int status = arrimxf::ParsePartitionPack(ByteView(pack), values, arrimxf::MinIo(file), kFunction);
    if (status != ARRIMXF_OK)
        return status;
    file->reader.header_partition = values;
    return ARRIMXF_OK;
}

int arrimxf_parse_partition_pack_flags(arrimxf_file_t* file, arrimxf_range_t pack, uint32_t* flags)
{
    static constexpr const char* kFunction = "arrimxf_parse_partition_pack_flags";
    if (file == nullptr || pack.data == nullptr || flags == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView view(pack);
    // A pack shorter than a key is a key mismatch, logged like one.
    if (view.size() < arrimxf::kKeySize) {
        arrimxf_log(0, "%s: arrimxf_check_key failed.", kFunction);
        return ARRIMXF_ERR_NO_MATCH;
    }
    // The generic partition pack key accepts any partition kind; KeyMatch's own status is returned
    // on mismatch.
    const int keyStatus = arrimxf::KeyMatch(view.data(), arrimxf_key_generic_partition_pack);
    if (keyStatus != ARRIMXF_OK) {
        arrimxf_log(0, "%s: arrimxf_check_key failed.", kFunction);
        return keyStatus;
    }
    arrimxf_partition_values values{};
    const int status = arrimxf::ParsePartitionPack(view, values, arrimxf::MinIo(file), kFunction);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: arrimxf_parse_length failed.", kFunction);
        return status;
    }
    // ARRIMXF_PARTITION_PARSED is always set. A status of 2 to 4 is stored as status - 1 from bit
    // 4 (status 3 gives 0x20); other statuses add nothing. Non-zero header and index byte counts
    // and a non-zero body SID add their bits.
    uint32_t result = ARRIMXF_PARTITION_PARSED;
    if (values.status >= 2 && values.status <= 4)
        result |= static_cast<uint32_t>(values.status - 1) << 4;
    if (values.header_byte_count != 0)
        result |= ARRIMXF_PARTITION_HAS_METADATA;
    if (values.index_byte_count != 0)
        result |= ARRIMXF_PARTITION_HAS_INDEX;
    if (values.body_sid != 0)
        result |= ARRIMXF_PARTITION_HAS_ESSENCE;
    *flags = result;
    return ARRIMXF_OK;
}

int arrimxf_synchronize(arrimxf_file_t* file, bool remember_run_in)
{
    static constexpr const char* kFunction = "arrimxf_synchronize";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    const uint64_t minIo = arrimxf::MinIo(file);
    // Rounded up to whole min_io blocks. For example, min_io 4096 turns 65560 into 69632.
    uint64_t size = kSynchronizeRead;
    if (size % minIo != 0)
        size += minIo - size % minIo;
    // Either size exceeding the scratch buffer fails with NO_SPACE before the capacity check
    // below.
    if (minIo > ARRIMXF_SCRATCH_BUFFER_SIZE || size > ARRIMXF_SCRATCH_BUFFER_SIZE) {
        arrimxf_log(0, "%s: read amount too large, probably min_io does not fit ARRIMXF_SCRATCH_BUFFER_SIZE",
                    kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (size > file->scratch_capacity || file->scratch_data == nullptr) {
        arrimxf_log(0, "%s:%d error: read size %lu > buffer size %lu", kFunction, __LINE__,
                    static_cast<unsigned long>(size), static_cast<unsigned long>(file->scratch_capacity));
        return ARRIMXF_ERR_INTERNAL;
    }
    // Reads from file offset 0; got can be less than size for a short file.
    const int64_t got = arrimxf_file_read(file, &file->scratch, 0, 0, size);
    if (got < 0)
        return static_cast<int>(got);
    const uint64_t length = static_cast<uint64_t>(got);
    // With remember_run_in the first 11 bytes of the header partition pack key are compared,
    // otherwise 4. With 100 bytes read and prefix 11, offsets 0 to 89 are tried.
    const uint64_t prefix = remember_run_in ? 11 : 4;
    const uint8_t* key = arrimxf_key_header_partition_pack.ul;
    for (uint64_t offset = 0; offset + prefix <= length; ++offset) {
        if (std::memcmp(file->scratch_data + offset, key, prefix) == 0) {
            // The first match becomes run_in, where arrimxf_read_init_header reads the header
            // pack.
            file->run_in = offset;
            return ARRIMXF_OK;
        }
    }
    // No match in the read bytes means the data is not taken for MXF.
    return ARRIMXF_ERR_NO_MXF;
}

int arrimxf_read_init_header(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_read_init_header";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    ByteView view;
    // The header partition pack is read at run_in, as found by arrimxf_synchronize.
    int status = arrimxf::ReadScratch(file, file->run_in, kPackRead, view, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    status = arrimxf_parse_partition_pack_header(file, view.range());
    if (status != ARRIMXF_OK)
        return status;
    // The footer offset named by the header pack; 0 sends the code below to the end of the file.
    file->footer_offset = file->reader.header_partition.footer_partition;

    // The file size, and the footer offset from the random index pack's last entry when the
    // header partition does not name it.
    arrimxf::QueryFileSize(file);
    if (file->footer_offset == 0) {
        if (file->callbacks.get_attrib == nullptr)
            arrimxf_log(4, "%s: no attrib callback set", kFunction);
        // Start of the 12-byte tail. It is negative when the size is below 12, including an
        // unknown size of 0.
        const int64_t where = file->file_size >= kRipTail ? static_cast<int64_t>(file->file_size - kRipTail)
                                                          : -static_cast<int64_t>(kRipTail);
        // A known size under 12 bytes cannot hold the tail; the footer stays unknown.
        if (file->file_size != 0 && file->file_size < kRipTail) {
            arrimxf_log(0, "error during (RIP) read (%ld/%ld)", 0L, static_cast<long>(kRipTail));
        } else {
            // The 12 bytes are read straight into a local array wrapped as a media buffer, leaving
            // the scratch buffer alone.
            uint8_t tail[kRipTail];
            arrimxf_media_buffer_t buffer{};
            buffer.host_address = tail;
            buffer.size = sizeof tail;
            buffer.address_valid = 1;
            const int64_t got = arrimxf_file_read(file, &buffer, 0, where, kRipTail);
            if (got < 0)
                return static_cast<int>(got);
            // A short read is logged and the footer stays unknown, which later leads to the
            // single-partition fallback.
            if (got < static_cast<int64_t>(kRipTail)) {
                arrimxf_log(0, "error during (RIP) read (%ld/%ld)", static_cast<long>(got),
                            static_cast<long>(kRipTail));
            } else {
                const ByteView bytes(tail, kRipTail);
                uint64_t footer = 0;
                uint32_t packLength = 0;
                bytes.be64(0, footer);
                bytes.be32(8, packLength);
                // The tail's values are used only when plausible: an all-ones offset, or an offset
                // or pack length beyond a known size, is rejected.
                if (footer == UINT64_MAX) {
                    arrimxf_log(0, "tentative footer partition offset invalid");
                } else if (file->file_size != 0 && footer > file->file_size) {
                    arrimxf_log(0, "tentative footer partition offset inconsistent: %llu > %llu",
                                static_cast<unsigned long long>(footer),
                                static_cast<unsigned long long>(file->file_size));
                } else if (file->file_size != 0 && packLength > file->file_size) {
                    arrimxf_log(0, "random index pack size inconsistent: %llu > %llu",
                                static_cast<unsigned long long>(packLength),
                                static_cast<unsigned long long>(file->file_size));
                } else if (file->file_size != 0 && packLength >= arrimxf::kKeySize) {
                    ByteView key;
                    status =
                        arrimxf::ReadScratch(file, file->file_size - packLength, arrimxf::kKeySize, key, kFunction);
                    // A read failure aborts the open; other failures only leave the tail's values
                    // unused.
                    if (status == ARRIMXF_ERR_READ)
                        return status;
                    if (status != ARRIMXF_OK || key.size() < arrimxf::kKeySize)
                        arrimxf_log(0,
                                    "%s: not enough bytes read for checking RIP key - tentative buffer offset invalid",
                                    kFunction);
                    else if (arrimxf::KeyMatch(key.data(), arrimxf_key_random_index_pack) != ARRIMXF_OK)
                        arrimxf_log(0, "%s: no random index pack key found - tentative buffer offset invalid",
                                    kFunction);
                    else {
                        file->footer_offset = footer;
                        file->reader.rip_offset = file->file_size - packLength;
                    }
                } else if (file->file_size == 0) {
                    file->footer_offset = footer;
                }
                if (file->footer_offset != 0)
                    arrimxf_log(NoticeLevel(file), "footer offset from RIP: 0x%016llx/%llu",
                                static_cast<unsigned long long>(file->footer_offset),
                                static_cast<unsigned long long>(file->footer_offset));
            }
        }
    }
    // A footer at or beyond a known size is dropped, so the footer read falls back to the
    // single-partition guess.
    if (file->file_size != 0 && file->footer_offset != 0 && file->footer_offset >= file->file_size)
        file->footer_offset = 0;

    // Order matters: the tables must exist before the footer or RIP fill them, flags need the
    // offsets, and the metadata choice needs the footer status.
    if (!AllocatePartitionTables(file))
        return ARRIMXF_ERR_ALLOCATION;
    status = ReadFooterAndPartitions(file, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    status = ReadPartitionFlags(file, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    return ReadHeaderMetadata(file, kFunction);
}

arrimxf_file_t* arrimxf_open(uint32_t mode, int* status, const arrimxf_callbacks_t* callbacks)
{
    int ignored = 0;
    // result writes through to *status, or to a local when the caller passed none.
    int& result = status != nullptr ? *status : ignored;
    if (callbacks == nullptr) {
        result = arrimxf::NullArgument("arrimxf_open");
        return nullptr;
    }
    if (callbacks->read == nullptr) {
        arrimxf_log(0, "read callback is needed");
        result = ARRIMXF_ERR_PARAMETER;
        return nullptr;
    }
    // A user alloc callback requires a release callback.
    if (callbacks->alloc != nullptr && callbacks->release == nullptr) {
        arrimxf_log(0, "release callback is needed");
        result = ARRIMXF_ERR_PARAMETER;
        return nullptr;
    }
    arrimxf_file* file = arrimxf_file_alloc(nullptr);
    if (file == nullptr) {
        arrimxf_log(0, "allocation of administration data structure failed");
        result = ARRIMXF_ERR_ALLOCATION;
        return nullptr;
    }
    file->callbacks = *callbacks;
    // arrimxf_file_init receives the alloc callback; on failure the half-built file is released.
    int code = arrimxf_file_init(file, mode, callbacks->alloc);
    if (code != ARRIMXF_OK) {
        arrimxf_log(0, "arrimxf_init failed: %d", code);
        arrimxf_release(file);
        result = code;
        return nullptr;
    }
    // min_io is a divisor in the alignment arithmetic, so 0 becomes 1.
    if (file->callbacks.min_io == 0)
        file->callbacks.min_io = 1;

    // The size first: every read is then kept inside the file, so a read call-back that answers
    // -1 at the end of the file is never asked past it (a clip shorter than the first read).
    arrimxf::QueryFileSize(file);
    // The longer 11-byte key prefix is used to find the run-in.
    code = arrimxf_synchronize(file, true);
    if (code != ARRIMXF_OK) {
        arrimxf_log(0, "arrimxf_synchronize failed:%d", code);
        arrimxf_release(file);
        result = code;
        return nullptr;
    }
    // At most two passes. A failed index read retries once in recovery mode when recovery is
    // allowed, and the recovery flag makes a second failure end the loop.
    for (;;) {
        code = arrimxf_read_init_header(file);
        if (code != ARRIMXF_OK) {
            arrimxf_log(0, "arrimxf_read_init_header failed: %d", code);
            break;
        }
        code = arrimxf_init_index_access(file);
        if (code == ARRIMXF_OK)
            break;
        if ((file->state_flags & kArrimxfStateRecoveryNeeded) != 0 || (mode & ARRIMXF_MODE_RECOVERY_ALLOWED) == 0) {
            arrimxf_log(0, "arrimxf_init_index_access failed: %d", code);
            break;
        }
        arrimxf_log(2, "reading index failed - enforce recovery");
        file->state_flags |= kArrimxfStateRecoveryNeeded;
        ResetForRetry(file);
    }
    // The segment duration is settled only for files opened without recovery.
    if (code == ARRIMXF_OK && (file->state_flags & kArrimxfStateRecoveryNeeded) == 0) {
        arrimxf_reader& reader = file->reader;
        if ((file->state_flags & kArrimxfStateIndexEntries) != 0) {
            reader.partition_segment_duration = reader.segment_duration;
        } else if (reader.constant_package_size != 0) {
            reader.partition_segment_duration = 0;
            // The first essence partition with a following entry sets the duration: its byte span
            // divided by the package size. Offsets 1000 and 51000 with package size 1000 give 50.
            // The last partition is never measured.
            for (uint32_t i = 0; i + 1 < file->partition_count; ++i) {
                if ((file->partition_flags[i] & ARRIMXF_PARTITION_HAS_ESSENCE) != 0) {
                    const uint64_t span = file->partition_offsets[i + 1] > file->partition_offsets[i]
                                              ? file->partition_offsets[i + 1] - file->partition_offsets[i]
                                              : 0;
                    reader.partition_segment_duration = span / reader.constant_package_size;
                    break;
                }
            }
            // Triads whose segments do not state their extent: the essence partitions are as long
            // as the first one, never one for the whole clip.
            if (reader.layout == 5 && reader.segment_duration >= reader.duration &&
                reader.partition_segment_duration != 0 && reader.partition_segment_duration < reader.duration)
                reader.segment_duration = reader.partition_segment_duration;
        } else {
            // Without index entries or a constant package size no segment duration can be derived,
            // and the open fails.
            arrimxf_log(0, "%s: could not initialize segment duration", "arrimxf_open");
            code = ARRIMXF_ERR_NOT_INITIALIZED;
        }
    }
    if (code == ARRIMXF_OK) {
        // Runs only after a successful open path; a failure releases the file below.
        code = arrimxf_set_active_generation_index(file, -1);
        if (code != ARRIMXF_OK)
            arrimxf_log(0, "arrimxf_set_active_generation_index: %d", code);
    }
    if (code == ARRIMXF_OK) {
        int metadata = ARRIMXF_OK;
        // metadata_variant 2 reads XDCAM XML metadata; any other value reads the ARRI metadata.
        if (file->metadata_variant == 2)
            metadata = arrimxf_find_xdcam_xml_metadata(file);
        else
            metadata = arrimxf_read_arri_metadata(file);
        // ARRIMXF_MODE_KEEP_WITHOUT_METADATA keeps the file open despite a metadata failure.
        if (metadata != ARRIMXF_OK && (mode & ARRIMXF_MODE_KEEP_WITHOUT_METADATA) == 0) {
            arrimxf_log(0, "arrimxf_read_arri_metadata failed: %d", metadata);
            code = metadata;
        }
    }
    if (code != ARRIMXF_OK) {
        arrimxf_release(file);
        result = code;
        return nullptr;
    }
    // A file opened through recovery is still returned, with ARRIMXF_RECOVERY_NEEDED as its
    // status.
    result = (file->state_flags & kArrimxfStateRecoveryNeeded) != 0 ? ARRIMXF_RECOVERY_NEEDED : ARRIMXF_OK;
    return file;
}
