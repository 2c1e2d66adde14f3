// Bytes reach the reader only through the caller's call-backs: reads through the read call-back,
// media buffers and their views, copy-in from a caller's buffer, and reads into the scratch buffer
// aligned to the caller's min_io.

#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace arrimxf {

// A min_io of zero is treated as 1, so the modulo and rounding steps in the scratch reads below
// never divide by zero.
uint64_t MinIo(const arrimxf_file* file)
{
    return file->callbacks.min_io == 0 ? 1 : file->callbacks.min_io;
}

// Partition offsets are counted from the end of the run-in, so adding run_in gives the absolute
// file offset. AddU64's success flag is passed on, so a sum it refuses reaches the caller as
// false.
bool FileOffsetOf(const arrimxf_file* file, uint64_t partitionOffset, uint64_t& fileOffset)
{
    return AddU64(file->run_in, partitionOffset, fileOffset);
}

// Handles opened for writing are refused and logged under the caller's function name; any other
// state passes.
bool IsReadFile(const arrimxf_file* file, const char* function)
{
    if ((file->state_flags & kArrimxfStateWriteFile) != 0) {
        arrimxf_log(0, "%s: file is no read file", function);
        return false;
    }
    return true;
}

// The size comes from the get_attrib call-back and is cached in file_size. If there is no
// call-back, or it returns a negative status, the cached value is returned unchanged, so a size
// that was never learned stays zero.
uint64_t QueryFileSize(arrimxf_file* file)
{
    if (file->callbacks.get_attrib == nullptr)
        return file->file_size;
    arrimxf_file_attrib_t attributes{};
    if (file->callbacks.get_attrib(&attributes, file->callbacks.user_data) < 0)
        return file->file_size;
    file->file_size = attributes.file_size;
    return file->file_size;
}

// A file_size of zero means the size is unknown, and any span is then accepted. Otherwise the span
// must lie within the first file_size bytes.
bool InsideFile(const arrimxf_file* file, uint64_t offset, uint64_t size)
{
    return file->file_size == 0 || InsideSpan(offset, size, 0, file->file_size);
}

// The read starts at the min_io boundary at or below fileOffset and its length is rounded up to a
// min_io multiple; view then starts lead bytes into scratch. Example: min_io 512, fileOffset 1000,
// size 100 gives lead 488, total 588 and aligned 1024, so 1024 bytes are read from offset 512 and
// view covers scratch+488.
int ReadScratch(arrimxf_file* file, uint64_t fileOffset, uint64_t size, ByteView& view, const char* function)
{
    if (file->scratch_data == nullptr || file->scratch_capacity == 0) {
        arrimxf_log(0, "%s: scratch buffer not initialized", function);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    const uint64_t minIo = MinIo(file);
    const uint64_t lead = fileOffset % minIo;
    uint64_t total = 0;
    // The lead bytes share the buffer with the wanted ones, so size plus lead must fit the
    // capacity, and the sum must not overflow.
    if (!AddU64(size, lead, total) || total > file->scratch_capacity) {
        arrimxf_log(0, "%s:%d error: read size %lu > buffer size %lu", function, __LINE__,
                    static_cast<unsigned long>(total), static_cast<unsigned long>(file->scratch_capacity));
        return ARRIMXF_ERR_INTERNAL;
    }
    uint64_t aligned = total;
    if (aligned % minIo != 0)
        aligned += minIo - aligned % minIo;
    // When rounding up passes the capacity, the length falls back to the largest min_io multiple
    // the buffer holds. Example: capacity 1000, min_io 512, total 600 gives 1024, then 512, which
    // is below total and is refused next.
    if (aligned > file->scratch_capacity)
        aligned = file->scratch_capacity - file->scratch_capacity % minIo;
    if (aligned < total) {
        arrimxf_log(0, "%s:%d error: read size %lu > buffer size %lu", function, __LINE__,
                    static_cast<unsigned long>(total), static_cast<unsigned long>(file->scratch_capacity));
        return ARRIMXF_ERR_INTERNAL;
    }
    // The read call takes a signed offset, so an aligned start above INT64_MAX cannot be passed to
    // it.
    if (fileOffset - lead > static_cast<uint64_t>(INT64_MAX))
        return ARRIMXF_ERR_INVALID_DATA;
    const int64_t got = arrimxf_file_read(file, &file->scratch, 0, static_cast<int64_t>(fileOffset - lead), aligned);
    if (got < 0)
        return static_cast<int>(got);
    const uint64_t delivered = static_cast<uint64_t>(got);
    // A short read shrinks the view: only bytes past the lead count, capped at size. A read that
    // ends inside the lead yields an empty view together with ARRIMXF_OK, so callers have to check
    // view.size().
    const uint64_t usable = delivered > lead ? std::min<uint64_t>(delivered - lead, size) : 0;
    view = ByteView(file->scratch_data + lead, usable);
    return ARRIMXF_OK;
}

// Entries sit back to back, so frame n starts at n * index_entry_length. nullptr is returned when
// there is no buffer, when the entry length is zero, or when the frame is at or past either the
// capacity or entries_known.
const uint8_t* IndexEntry(const arrimxf_file* file, uint64_t frame)
{
    const arrimxf_reader& reader = file->reader;
    if (file->index_buffer == nullptr || reader.index_entry_length == 0 || frame >= reader.index_entry_capacity ||
        frame >= reader.entries_known)
        return nullptr;
    return file->index_buffer + frame * reader.index_entry_length;
}

// Consecutive KLV items are walked from the start of range, and the first one whose key matches
// record is returned. A malformed header returns ReadKlvHeader's status; a value that runs past
// the range ends the search with NO_MATCH.
int FindItemOffset(ByteView range, const arrimxf_match_key_t& record, KlvItem& found)
{
    uint64_t offset = 0;
    while (range.remaining(offset) >= kKeySize) {
        KlvItem item;
        const int status = ReadKlvHeader(range, offset, item);
        if (status != ARRIMXF_OK)
            return status;
        if (KeyMatch(range.data() + offset, record) == ARRIMXF_OK) {
            found = item;
            return ARRIMXF_OK;
        }
        uint64_t next = 0;
        if (!ValueFits(range, item, next))
            return ARRIMXF_ERR_NO_MATCH;
        offset = next;
    }
    return ARRIMXF_ERR_NO_MATCH;
}

// lengthSize is handed on as the width of the set's item lengths. On success value views the
// matched item's value inside the set.
int FindItem(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize, ByteView& value)
{
    arrimxf_range_t found{};
    uint32_t size = lengthSize;
    const int status = arrimxf_find_local_tag_via_key(file, &found, set.range(), &record, &size, true);
    if (status != ARRIMXF_OK)
        return status;
    value = ByteView(found);
    return ARRIMXF_OK;
}

// The value must be exactly width bytes and is read big-endian, so a shorter or longer item is
// INVALID_DATA. Example: width 4 with bytes 00 00 01 00 gives 256.
int ReadUintItem(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize,
                 uint32_t width, uint64_t& value)
{
    ByteView item;
    const int status = FindItem(file, set, record, lengthSize, item);
    if (status != ARRIMXF_OK)
        return status;
    if (item.size() != width || !item.be(0, width, value))
        return ARRIMXF_ERR_INVALID_DATA;
    return ARRIMXF_OK;
}

// The item is copied raw, and only when its size equals size exactly.
int CopyItem(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize, void* out,
             uint32_t size)
{
    ByteView item;
    const int status = FindItem(file, set, record, lengthSize, item);
    if (status != ARRIMXF_OK)
        return status;
    if (item.size() != size)
        return ARRIMXF_ERR_INVALID_DATA;
    item.copy(0, out, size);
    return ARRIMXF_OK;
}

namespace {

// A set under a placeholder key (category 0x7f, standing for a label no public register lists):
// its items carry 2-byte lengths whatever byte 5 says.
bool IsPlaceholderSet(const uint8_t* key)
{
    // Only keys whose byte 4 is 0x7f are candidates. Of these, only keys that match a registered
    // record flagged both as a set and as unverified count.
    if (key[4] != 0x7f)
        return false;
    for (size_t i = 0; i < arrimxf_known_key_count; ++i) {
        const arrimxf_match_key_t& record = *arrimxf_known_key_list[i];
        if ((record.value_type & ARRIMXF_VT_SET) != 0 && (record.value_type & ARRIMXF_VT_UNVERIFIED) != 0 &&
            KeyMatch(key, record) == ARRIMXF_OK)
            return true;
    }
    return false;
}

} // namespace

// Any result of the general look-up other than NO_MATCH, success or error, is returned as it is.
// Only on NO_MATCH is the header metadata walked item by item.
int FindSetByInstanceUid(arrimxf_file* file, const uint8_t* uid, const uint8_t*& key, ByteView& value)
{
    arrimxf_range_t found{};
    int status = arrimxf_find_set_by_instance_uid(file, uid, &key, nullptr, &found);
    if (status == ARRIMXF_OK)
        value = ByteView(found);
    if (status != ARRIMXF_ERR_NO_MATCH)
        return status;
    // The look-up of any set knows only registered set keys; placeholder sets are searched here.
    const ByteView range(file->header_metadata);
    uint64_t offset = 0;
    while (range.remaining(offset) >= kKeySize) {
        KlvItem item;
        uint64_t next = 0;
        // A malformed item, or one whose value runs past the header metadata, ends the walk with
        // NO_MATCH.
        if (ReadKlvHeader(range, offset, item) != ARRIMXF_OK || !ValueFits(range, item, next))
            break;
        const uint8_t* setKey = range.data() + offset;
        ByteView set;
        ByteView instance;
        // A match needs a placeholder key, a value inside the range, and an instance UID item with
        // 2-byte lengths that is exactly 16 bytes long and equal to uid.
        if (IsPlaceholderSet(setKey) && range.sub(item.valueOffset(), item.valueLength, set) &&
            FindItem(file, set, arrimxf_key_instance_uid, 2, instance) == ARRIMXF_OK && instance.size() == 16 &&
            std::memcmp(instance.data(), uid, 16) == 0) {
            // key and value point into header_metadata, so they stay usable only while that buffer
            // lives.
            key = setKey;
            value = set;
            return ARRIMXF_OK;
        }
        offset = next;
    }
    return ARRIMXF_ERR_NO_MATCH;
}

// The reference item must hold a 16-byte UID. With setKey null, placeholder sets can also match;
// otherwise the general look-up is limited to sets under setKey. targetKey is optional.
int ResolveReference(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& reference, uint32_t lengthSize,
                     const arrimxf_match_key_t* setKey, ByteView& target, const uint8_t** targetKey)
{
    ByteView uid;
    int status = FindItem(file, set, reference, lengthSize, uid);
    if (status != ARRIMXF_OK)
        return status;
    if (uid.size() != 16)
        return ARRIMXF_ERR_INVALID_DATA;
    const uint8_t* key = nullptr;
    if (setKey == nullptr) {
        status = FindSetByInstanceUid(file, uid.data(), key, target);
        if (status == ARRIMXF_OK && targetKey != nullptr)
            *targetKey = key;
        return status;
    }
    arrimxf_range_t value{};
    status = arrimxf_find_set_by_instance_uid(file, uid.data(), &key, setKey, &value);
    if (status != ARRIMXF_OK)
        return status;
    target = ByteView(value);
    if (targetKey != nullptr)
        *targetKey = key;
    return ARRIMXF_OK;
}

int ParsePartitionPack(ByteView pack, arrimxf_partition_values& values, uint64_t minIo, const char* function)
{
    if (pack.size() < kKeySize)
        return ARRIMXF_ERR_NO_MATCH;
    // The pack view has to start with a partition pack key. Its kind and status are then taken
    // from key bytes 13 and 14.
    int status = KeyMatch(pack.data(), arrimxf_key_generic_partition_pack);
    if (status != ARRIMXF_OK)
        return status;
    KlvItem item;
    status = ReadKlvHeader(pack, 0, item);
    if (status != ARRIMXF_OK)
        return status;
    ByteView value;
    // The pack's fixed fields and its container batch must lie inside its value and the bytes read.
    uint32_t containerCount = 0;
    // The fixed part of the value is 88 bytes, with the container count at byte 80, and each
    // container label takes 16 more bytes. Example: 2 containers need a valueLength of at least
    // 120. The count is widened to 64 bits so the product cannot overflow.
    if (item.valueLength < 88 || !pack.sub(item.valueOffset(), 88, value) || !value.be32(80, containerCount) ||
        item.valueLength < 88 + uint64_t{containerCount} * 16) {
        arrimxf_log(0, "%s: partition pack too short (%llu bytes)", function,
                    static_cast<unsigned long long>(item.valueLength));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    values.kind = pack.data()[13];
    values.status = pack.data()[14];
    // These reads go unchecked because every field ends by byte 64, inside the 88 bytes already
    // checked.
    value.be32(4, values.kag_size);
    value.be64(8, values.this_partition);
    value.be64(16, values.previous_partition);
    value.be64(24, values.footer_partition);
    value.be64(32, values.header_byte_count);
    value.be64(40, values.index_byte_count);
    value.be32(48, values.index_sid);
    value.be64(52, values.body_offset);
    value.be32(60, values.body_sid);
    // pack_size counts key, length and value from the start of the view. It is also the default
    // skip when no fill item follows.
    values.pack_size = item.valueOffset() + item.valueLength;
    values.skip = values.pack_size;
    // A fill item after the pack belongs to the pack's share of the partition.
    KlvItem fill;
    // A fill item counts only if a whole key fits after the pack within the bytes read. skip then
    // runs to the fill's end. Example: pack_size 140, fill value offset 160 and length 352 give a
    // skip of 512. A sum that overflows leaves skip at the end of the pack.
    if (pack.remaining(values.pack_size) >= kKeySize &&
        KeyMatch(pack.data() + values.pack_size, arrimxf_key_fill_item) == ARRIMXF_OK &&
        ReadKlvHeader(pack, values.pack_size, fill) == ARRIMXF_OK) {
        uint64_t skip = 0;
        if (AddU64(fill.valueOffset(), fill.valueLength, skip))
            values.skip = skip;
    } else if (values.kag_size > 1 && pack.remaining(values.pack_size) < kKeySize) {
        (void)minIo;
    }
    return ARRIMXF_OK;
}

} // namespace arrimxf

using arrimxf::ByteView;

// The return value is the count of bytes delivered, which can be short at the end of the data, or
// a negative error code.
int64_t arrimxf_file_read(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t offset_in_buffer,
                          int64_t file_offset, uint64_t size)
{
    if (file == nullptr || buffer == nullptr)
        return arrimxf::NullArgument("arrimxf_file_read");
    if (file->callbacks.read == nullptr) {
        arrimxf_log(0, "Error: %s no read callback set", "arrimxf_file_read");
        return ARRIMXF_ERR_PARAMETER;
    }
    // A zero size returns 0 before any call-back is made.
    if (size == 0)
        return 0;
    int64_t position = file_offset;
    // With a known size, a negative offset counts back from the end. Example: size 10000 and
    // offset -512 give position 9488; an offset past the start is clamped to 0.
    if (position < 0 && file->file_size != 0) {
        const int64_t fromEnd = static_cast<int64_t>(file->file_size) + position;
        position = fromEnd < 0 ? 0 : fromEnd;
    }
    // A position at or past the known end is reported as zero bytes.
    if (file->file_size != 0 && position >= 0 && static_cast<uint64_t>(position) >= file->file_size)
        return 0;
    uint64_t wanted = size;
    // The read is clamped to the bytes left. Example: file_size 1000, position 900, size 512 gives
    // wanted 100.
    if (file->file_size != 0 && position >= 0 && wanted > file->file_size - static_cast<uint64_t>(position))
        wanted = file->file_size - static_cast<uint64_t>(position);
    // With a still-negative position, the read is capped at -position bytes so it stops at the
    // end. The form -(position+1)+1 avoids negating INT64_MIN.
    if (position < 0 && wanted > static_cast<uint64_t>(-(position + 1)) + 1)
        wanted = static_cast<uint64_t>(-(position + 1)) + 1;
    // The buffer's own user_data takes precedence over the file's.
    void* const userData = buffer->user_data != nullptr ? buffer->user_data : file->callbacks.user_data;
    uint64_t done = 0;
    while (done < wanted) {
        // Each call asks for the remainder at position+done. Negative positions are passed with
        // whence 1 and the others with 0.
        arrimxf_fileoffset_t where{};
        where.offset = position + static_cast<int64_t>(done);
        where.whence = where.offset < 0 ? 1 : 0;
        const int64_t got = file->callbacks.read(buffer, offset_in_buffer + done, &where, wanted - done, userData);
        if (got < 0) {
            // errno is saved at once, before logging can change it.
            const int error = errno;
            arrimxf_log(0, "error during read (%d/%s)", error, std::strerror(error));
            return ARRIMXF_ERR_READ;
        }
        // A call-back returning zero ends the loop with the short count so far.
        if (got == 0)
            break;
        // A call-back that claims more than it was asked for is not believed.
        done += std::min<uint64_t>(static_cast<uint64_t>(got), wanted - done);
    }
    return static_cast<int64_t>(done);
}

int arrimxf_media_buffer_address_set(arrimxf_media_buffer_t* buffer, uint8_t* address)
{
    if (buffer == nullptr)
        return arrimxf::NullArgument("arrimxf_media_buffer_address_set");
    buffer->host_address = address;
    buffer->address_valid = 1;
    return ARRIMXF_OK;
}

int arrimxf_media_buffer_address_invalidate(arrimxf_media_buffer_t* buffer)
{
    if (buffer == nullptr)
        return arrimxf::NullArgument("arrimxf_media_buffer_address_invalidate");
    buffer->address_valid = 0;
    return ARRIMXF_OK;
}

// The type is copied. user_data and the address are copied only where the view has none of its
// own. host_address is not advanced: the offset is carried only in position.
int arrimxf_media_buffer_offset(arrimxf_media_buffer_t* view, const arrimxf_media_buffer_t* source, uint64_t offset)
{
    if (view == nullptr || source == nullptr)
        return arrimxf::NullArgument("arrimxf_media_buffer_offset");
    view->type = source->type;
    if (view->user_data == nullptr)
        view->user_data = source->user_data;
    if (!view->address_valid) {
        view->address_valid = source->address_valid;
        view->host_address = source->host_address;
    }
    // The view's position is its offset inside the package; its size what remains of the source.
    view->position = offset;
    // Example: a source size of 1000 with offset 1200 gives a view size of 0.
    view->size = source->size > offset ? source->size - offset : 0;
    arrimxf_log(6, "%s: offset %llu", "arrimxf_media_buffer_offset", static_cast<unsigned long long>(offset));
    return ARRIMXF_OK;
}

// With an alloc call-back, the call-back fills the buffer. Its returned value becomes buffer->size
// and can differ from size. A negative result or a null address is an allocation error.
int64_t arrimxf_media_alloc(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t size)
{
    if (file == nullptr || buffer == nullptr)
        return arrimxf::NullArgument("arrimxf_media_alloc");
    if (file->callbacks.alloc != nullptr) {
        const int64_t provided = file->callbacks.alloc(buffer, size);
        if (provided < 0 || buffer->host_address == nullptr)
            return ARRIMXF_ERR_ALLOCATION;
        buffer->size = static_cast<uint64_t>(provided);
        buffer->address_valid = 1;
        return provided;
    }
    // The size is returned as int64_t, so anything above INT64_MAX cannot be reported.
    if (size > static_cast<uint64_t>(INT64_MAX))
        return ARRIMXF_ERR_ALLOCATION;
    // A size of 0 still allocates 1 byte so the address is non-null, while size is recorded as 0.
    buffer->host_address = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (buffer->host_address == nullptr) {
        arrimxf_log(0, "alloc of media buffer failed");
        return ARRIMXF_ERR_ALLOCATION;
    }
    buffer->size = size;
    buffer->address_valid = 1;
    return static_cast<int64_t>(size);
}

// The release path follows the alloc call-back present at release time, so it has to match the one
// used at allocation. A second release finds host_address null and does nothing.
void arrimxf_media_release(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer)
{
    if (file == nullptr || buffer == nullptr || buffer->host_address == nullptr)
        return;
    if (file->callbacks.alloc != nullptr) {
        if (file->callbacks.release != nullptr)
            file->callbacks.release(buffer);
    } else {
        std::free(buffer->host_address);
    }
    buffer->host_address = nullptr;
    buffer->size = 0;
    buffer->address_valid = 0;
}

// A zero length returns 0 without any copy.
int64_t arrimxf_cpyin(arrimxf_file_t* file, void* destination, const arrimxf_media_buffer_t* buffer,
                      uint64_t source_offset, uint64_t length)
{
    static constexpr const char* kFunction = "arrimxf_cpyin";
    if (file == nullptr || destination == nullptr || buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (length == 0)
        return 0;
    if (file->callbacks.cpyin != nullptr) {
        void* const userData = buffer->user_data != nullptr ? buffer->user_data : file->callbacks.user_data;
        const int64_t result = file->callbacks.cpyin(destination, buffer, source_offset, length, userData);
        // A call-back's non-negative result is replaced by length.
        return result < 0 ? result : static_cast<int64_t>(length);
    }
    if (buffer->host_address == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Without a copy-in call-back the buffer's size bounds the copy.
    const ByteView source(buffer->host_address, buffer->size);
    // A span reaching past buffer->size, or overflowing, makes the copy fail with INVALID_DATA.
    if (!source.copy(source_offset, destination, length))
        return ARRIMXF_ERR_INVALID_DATA;
    return static_cast<int64_t>(length);
}

// The alignment matches ReadScratch, but the source is a media buffer; *lead tells the caller
// where the wanted bytes start in scratch.
int arrimxf_copy_to_scratch_aligned(arrimxf_file_t* file, const arrimxf_media_buffer_t* buffer, uint64_t offset,
                                    uint64_t size, uint64_t* lead)
{
    static constexpr const char* kFunction = "arrimxf_copy_to_scratch_aligned";
    if (file == nullptr || buffer == nullptr || lead == nullptr)
        return arrimxf::NullArgument(kFunction);
    const uint64_t minIo = arrimxf::MinIo(file);
    *lead = offset % minIo;
    uint64_t total = 0;
    if (!arrimxf::AddU64(size, *lead, total) || total > file->scratch_capacity || file->scratch_data == nullptr) {
        arrimxf_log(0, "%s: error: read size %lu > buffer size %lu", kFunction, static_cast<unsigned long>(total),
                    static_cast<unsigned long>(file->scratch_capacity));
        return ARRIMXF_ERR_INTERNAL;
    }
    uint64_t aligned = total;
    // The length is rounded up only if the rounded length still fits the scratch capacity;
    // otherwise the unrounded total is copied.
    if (aligned % minIo != 0 && aligned + (minIo - aligned % minIo) <= file->scratch_capacity)
        aligned += minIo - aligned % minIo;
    // The aligned tail may reach past a buffer whose size is known: copy what it holds.
    if (buffer->size != 0 && offset - *lead + aligned > buffer->size)
        aligned = total;
    const int64_t copied = arrimxf_cpyin(file, file->scratch_data, buffer, offset - *lead, aligned);
    if (copied < 0) {
        arrimxf_log(0, "error during cpyin (%ld/%s)", static_cast<long>(copied), arrimxf_strerror(copied));
        return static_cast<int>(copied);
    }
    return ARRIMXF_OK;
}
