// Streaming reader: a clip fed buffer by buffer, the header partition with its metadata first,
// then one content package per buffer (optionally after a body partition pack). Bytes come through
// the copy-in call-back or straight from the buffer's memory; no file position is ever sought.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <cstring>

namespace {

using arrimxf::AddU64;
using arrimxf::ByteView;
using arrimxf::KlvItem;

// Bytes copied to read a partition pack. The header parse fails with an internal error when the
// scratch buffer is smaller than this.
constexpr uint64_t kPackCopy = 512;
// A buffer that starts with a generic partition pack but is shorter than this is rejected as
// invalid data before the pack is parsed.
constexpr uint64_t kFeedPackMinimum = 113;
// Bytes copied from the start of a package to find its system items and picture key. The picture
// key must lie within this window.
constexpr uint64_t kLayoutCopy = 8192;
// After the picture: the sound elements and the data element behind them.
constexpr uint64_t kDataSearchCopy = 65536;

// Copies `size` bytes at `offset` of the buffer into the scratch buffer; the view covers them.
int CopyIn(arrimxf_file* file, arrimxf_media_buffer_t* buffer, uint64_t offset, uint64_t size, ByteView& view)
{
    // The aligned copy can place the requested bytes after some leading bytes in the scratch
    // buffer, so the view starts `lead` bytes in.
    uint64_t lead = 0;
    const int status = arrimxf_copy_to_scratch_aligned(file, buffer, offset, size, &lead);
    if (status != ARRIMXF_OK)
        return status;
    view = ByteView(file->scratch_data + lead, size);
    return ARRIMXF_OK;
}

// Bytes of the buffer from `offset`, at most `wanted`.
uint64_t Available(const arrimxf_media_buffer_t* buffer, uint64_t offset, uint64_t wanted)
{
    // A size of 0 means the buffer's length is unknown. The whole request is then assumed to be
    // there, and the copy-in decides.
    if (buffer->size == 0)
        return wanted;
    // An offset at or past the end gives 0. Example: size 1000, offset 900, wanted 512 gives 100.
    return offset < buffer->size ? std::min<uint64_t>(wanted, buffer->size - offset) : 0;
}

// Tries to accept the buffer as the stream's header. header_seen is set before the generation is
// selected and the metadata is read, and cleared again if either fails, so a later feed retries
// the header. A no-match or missing-key status counts as a frame arriving before any header and
// returns OK. Any other failure is returned as loss of sync.
int FeedHeader(arrimxf_file* file, arrimxf_media_buffer_t* buffer)
{
    static constexpr const char* kFunction = "arrimxf_stream_feed";
    int status = arrimxf_parse_init_header(file, buffer);
    if (status == ARRIMXF_OK) {
        file->reader.header_seen = true;
        status = arrimxf_set_active_generation_index(file, -1);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "arrimxf_set_active_generation_index: %d", status);
        } else if (file->metadata_variant != 2) {
            const int metadata = arrimxf_read_arri_metadata(file);
            // A failed metadata read is tolerated only when the open mode keeps clips without
            // metadata; status then stays OK.
            if (metadata != ARRIMXF_OK && (file->open_mode & ARRIMXF_MODE_KEEP_WITHOUT_METADATA) == 0) {
                arrimxf_log(0, "arrimxf_read_arri_metadata failed: %d", metadata);
                status = metadata;
            }
        }
        if (status == ARRIMXF_OK)
            return ARRIMXF_OK;
        file->reader.header_seen = false;
    } else {
        arrimxf_log(0, "arrimxf_parse_init_header failed: %d", status);
    }
    if (status == ARRIMXF_ERR_NO_MATCH || status == ARRIMXF_ERR_NO_SMPTE_KEY) {
        arrimxf_log(2, "%s: possibly frame received but no header seen yet", kFunction);
        return ARRIMXF_OK;
    }
    arrimxf_log(0, "%s: probably out of sync (%ld / %s)", kFunction, static_cast<long>(status),
                arrimxf_strerror(status));
    return status;
}

} // namespace

// The four unnamed size parameters are ignored. status may be null.
arrimxf_file_t* arrimxf_stream_init(uint32_t mode, int* status, uint64_t, uint64_t, uint64_t, uint64_t,
                                    arrimxf_read_callback_t read, arrimxf_write_callback_t write,
                                    arrimxf_size_callback_t size, arrimxf_alloc_callback_t alloc,
                                    arrimxf_release_callback_t release, arrimxf_uuid_callback_t uuid,
                                    arrimxf_cpyin_callback_t cpyin, arrimxf_cpyout_callback_t cpyout,
                                    arrimxf_attrib_callback_t get_attrib, arrimxf_frame_callback_t frame,
                                    void* user_data, uint64_t min_io)
{
    int ignored = 0;
    // result aliases the caller's status, or a local when none is given, so every path writes the
    // outcome in one place.
    int& result = status != nullptr ? *status : ignored;
    // An alloc call-back without a release call-back is refused before anything is allocated.
    if (alloc != nullptr && release == nullptr) {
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
    file->callbacks = arrimxf_callbacks_t{read,  write,  size,       alloc, release,   uuid,
                                          cpyin, cpyout, get_attrib, frame, user_data, min_io == 0 ? 1 : min_io};
    const int code = arrimxf_file_init(file, mode, alloc);
    if (code != ARRIMXF_OK) {
        arrimxf_log(0, "arrimxf_init failed: %d", code);
        arrimxf_release(file);
        result = code;
        return nullptr;
    }
    // arrimxf_stream_feed checks this flag and refuses handles opened any other way.
    file->state_flags |= kArrimxfStateStream;
    result = ARRIMXF_OK;
    return file;
}

// Reads the header partition pack at the run-in offset, copies the header metadata it announces
// into a buffer of its own, and parses that metadata.
int arrimxf_parse_init_header(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer)
{
    static constexpr const char* kFunction = "arrimxf_parse_init_header";
    if (file == nullptr || buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    if (file->scratch_capacity < kPackCopy) {
        arrimxf_log(0, "%s:%d error: read size %lu > buffer size %lu", kFunction, __LINE__,
                    static_cast<unsigned long>(kPackCopy), static_cast<unsigned long>(file->scratch_capacity));
        return ARRIMXF_ERR_INTERNAL;
    }
    // Fewer bytes than a key yields no match, which FeedHeader treats as "no header yet" rather
    // than as an error.
    const uint64_t available = Available(buffer, file->run_in, kPackCopy);
    if (available < arrimxf::kKeySize)
        return ARRIMXF_ERR_NO_MATCH;
    ByteView pack;
    int status = CopyIn(file, buffer, file->run_in, available, pack);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "error during cpyin (%ld/%s)", static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    // Only a header partition pack starts the stream.
    if (arrimxf::KeyMatch(pack.data(), arrimxf_key_header_partition_pack) != ARRIMXF_OK)
        return ARRIMXF_ERR_NO_MATCH;
    // The partition pack header and the metadata partition values are both parsed from the same
    // copied bytes.
    status = arrimxf_parse_partition_pack_header(file, pack.range());
    if (status != ARRIMXF_OK)
        return status;
    status = arrimxf_parse_metadata_partition_pack(file, pack.range());
    if (status != ARRIMXF_OK)
        return status;
    arrimxf_reader& reader = file->reader;
    const uint64_t byteCount = reader.metadata_partition.header_byte_count;
    uint64_t start = 0;
    uint64_t end = 0;
    // The header byte count sizes an allocation: bounded by the buffer, or by 1 GiB when its size
    // is not known.
    if (!AddU64(file->run_in, reader.metadata_partition.skip, start) || !AddU64(start, byteCount, end) ||
        byteCount == 0 || end > (buffer->size != 0 ? buffer->size : arrimxf::kUnsizedHeaderLimit)) {
        // Example: run_in 0, skip 512 and a byte count of 4096 in a 4000-byte buffer give an end
        // of 4608, which exceeds 4000 and is rejected.
        arrimxf_log(0, "%s: header metadata of %llu bytes exceeds the buffer", kFunction,
                    static_cast<unsigned long long>(byteCount));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // A header buffer kept from an earlier header is released, and its struct cleared, before the
    // new allocation.
    arrimxf_media_release(file, &file->header_buffer);
    file->header_buffer = arrimxf_media_buffer_t{};
    const int64_t provided = arrimxf_media_alloc(file, &file->header_buffer, byteCount);
    // Records whether the call-back provided the buffer. This is set even when the allocation then
    // fails.
    file->header_from_callback = file->callbacks.alloc != nullptr;
    // A short allocation counts as a failure, since the whole header must fit.
    if (provided < 0 || static_cast<uint64_t>(provided) < byteCount) {
        arrimxf_log(0, "%s: could not allocate header buffer", kFunction);
        return ARRIMXF_ERR_ALLOCATION;
    }
    // The metadata is copied from run_in plus skip, the start computed above.
    const int64_t copied = arrimxf_cpyin(file, file->header_buffer.host_address, buffer, start, byteCount);
    if (copied < 0) {
        arrimxf_log(0, "error during cpyin (%ld/%s)", static_cast<long>(copied), arrimxf_strerror(copied));
        return static_cast<int>(copied);
    }
    // The parse reads header_metadata, which points into header_buffer, so the buffer must outlive
    // the parsed header.
    file->header_metadata = arrimxf_range_t{file->header_buffer.host_address, byteCount};
    return arrimxf_parse_header(file);
}

// Learns the layout of a content package from the first one fed: where the picture key starts, the
// size of the picture's header and, for variant 3, where the data element lies. cp_known then
// stops the feed from doing this again.
int arrimxf_stream_init_cp_internals(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer)
{
    static constexpr const char* kFunction = "arrimxf_stream_init_cp_internals";
    if (file == nullptr || buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    arrimxf_reader& reader = file->reader;
    if (!reader.header_seen || reader.picture_element_key == nullptr) {
        arrimxf_log(0, "%s: not initialized", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    const uint64_t available = Available(buffer, buffer->position, kLayoutCopy);
    ByteView head;
    int status = CopyIn(file, buffer, buffer->position, available, head);
    if (status != ARRIMXF_OK)
        return status;
    // The system item: its items share the system metadata pack's label but for the item numbers.
    reader.has_system_item = head.size() >= arrimxf::kKeySize &&
                             arrimxf::KeyMatch(head.data(), arrimxf_key_system_metadata_pack) == ARRIMXF_OK;
    uint64_t systemEnd = 0;
    if (reader.has_system_item) {
        arrimxf_match_key_t systemItem = arrimxf_key_system_metadata_pack;
        // Clearing mask bytes 14 and 15 lets every item number match, so all consecutive system
        // items are stepped over.
        systemItem.mask[14] = 0;
        systemItem.mask[15] = 0;
        KlvItem item;
        uint64_t next = 0;
        // Stops at the first key that is not a system item, at a header that cannot be read, or at
        // a value that runs past the copied window.
        while (head.remaining(systemEnd) >= arrimxf::kKeySize &&
               arrimxf::KeyMatch(head.data() + systemEnd, systemItem) == ARRIMXF_OK &&
               arrimxf::ReadKlvHeader(head, systemEnd, item) == ARRIMXF_OK && arrimxf::ValueFits(head, item, next))
            systemEnd = next;
    }
    KlvItem picture;
    if (arrimxf::FindItemOffset(head.from(systemEnd), reader.picture_element_key, picture) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no picture wrapping key found in frame", kFunction);
        return ARRIMXF_ERR_NO_MATCH;
    }
    // The picture key's offset from the package start. Example: system items ending at 100 with
    // the picture key found right there give 100.
    reader.system_item_length = systemEnd + picture.offset;
    reader.picture_length_size = picture.lengthSize;
    // Key, length field and the image start offset. Example: a 4-byte length and an image offset
    // of 0 give the key size plus 4.
    reader.picture_header_size = arrimxf::kKeySize + picture.lengthSize + reader.picture.image_start_offset;
    reader.sound_header_size = 20;

    // RDD 55: the data element after the picture (and the sound), and a fill item after it.
    if (reader.dynamic_variant == 3) {
        uint64_t pictureEnd = 0;
        uint64_t from = 0;
        // pictureEnd is the package-relative end of the picture value: systemEnd, plus the value
        // offset, plus the value length. from adds the buffer position. Any overflow is invalid
        // data.
        if (!AddU64(systemEnd, picture.valueOffset(), pictureEnd) ||
            !AddU64(pictureEnd, picture.valueLength, pictureEnd) || !AddU64(buffer->position, pictureEnd, from))
            return ARRIMXF_ERR_INVALID_DATA;
        ByteView tail;
        status = CopyIn(file, buffer, from, Available(buffer, from, kDataSearchCopy), tail);
        if (status != ARRIMXF_OK)
            return status;
        KlvItem data;
        status = arrimxf::FindDataElementAndFill(tail, reader.data_element_key, data, kFunction);
        if (status == ARRIMXF_ERR_NO_MATCH)
            arrimxf_log(0, "%s: no data wrapping key found in frame", kFunction);
        if (status != ARRIMXF_OK)
            return status;
        // Stored relative to the package start, like the other layout offsets.
        reader.data_element_offset = pictureEnd + data.offset;
    }
    arrimxf_log(4, "%s: video offset 0x%08lx, hdr 0x%08lx, offset 0x%08lx", kFunction,
                static_cast<unsigned long>(reader.system_item_length),
                static_cast<unsigned long>(reader.picture_header_size), 0ul);
    reader.cp_known = true;
    return ARRIMXF_OK;
}

int arrimxf_stream_feed(arrimxf_file_t* file, arrimxf_media_buffer_t* buffer, uint64_t size)
{
    static constexpr const char* kFunction = "arrimxf_stream_feed";
    if (file == nullptr || buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    if ((file->state_flags & kArrimxfStateStream) == 0)
        return ARRIMXF_ERR_WRONG_MODE;
    // A copy is changed, so the caller's buffer keeps its own size and position. size replaces the
    // buffer's size as the fed length.
    arrimxf_media_buffer_t whole = *buffer;
    whole.size = size;
    whole.position = 0;
    // Until a header is accepted, every buffer goes to the header path, and buffers that are not a
    // header return OK there.
    if (!file->reader.header_seen)
        return FeedHeader(file, &whole);

    // Bytes of a body partition pack, its fill, metadata and index in front of the package. 0 when
    // the buffer starts with the package.
    uint64_t headerSize = 0;
    if (size >= arrimxf::kKeySize) {
        ByteView key;
        int status = CopyIn(file, &whole, 0, arrimxf::kKeySize, key);
        if (status != ARRIMXF_OK)
            return status;
        if (arrimxf::KeyMatch(key.data(), arrimxf_key_generic_partition_pack) == ARRIMXF_OK) {
            if (size < kFeedPackMinimum) {
                arrimxf_log(0, "%s: not enough data", kFunction);
                return ARRIMXF_ERR_INVALID_DATA;
            }
            ByteView pack;
            status = CopyIn(file, &whole, 0, std::min<uint64_t>(size, kPackCopy), pack);
            if (status != ARRIMXF_OK)
                return status;
            arrimxf_partition_values values{};
            status = arrimxf::ParsePartitionPack(pack, values, arrimxf::MinIo(file), kFunction);
            // A pack that fails to parse is reported as invalid data, not as no match.
            if (status != ARRIMXF_OK)
                return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_ERR_INVALID_DATA : status;
            // 64-bit sums: a header larger than the buffer is an error, an equal one leaves nothing.
            if (!AddU64(values.skip, values.header_byte_count, headerSize) ||
                !AddU64(headerSize, values.index_byte_count, headerSize) || headerSize > size) {
                arrimxf_log(0, "%s: partition header exceeds the buffer", kFunction);
                return ARRIMXF_ERR_INVALID_DATA;
            }
            // A buffer holding only a partition returns OK and delivers no frame.
            if (headerSize == size)
                return ARRIMXF_OK;
        }
    }
    whole.position = headerSize;
    // When learning the layout fails, the buffer is dropped with OK and cp_known stays false, so
    // the next buffer tries again.
    if (!file->reader.cp_known) {
        const int status = arrimxf_stream_init_cp_internals(file, &whole);
        if (status != ARRIMXF_OK)
            return ARRIMXF_OK;
    }
    arrimxf_content_package_t package{};
    package.package = whole;
    package.total_length = static_cast<uint32_t>(std::min<uint64_t>(size - headerSize, UINT32_MAX));
    // A package the reader cannot locate is dropped silently with OK.
    if (arrimxf_get_cp_data(file, 0, &package) != ARRIMXF_OK)
        return ARRIMXF_OK;
    // Without a frame call-back, the located package has nowhere to go and the feed fails.
    if (file->callbacks.frame == nullptr)
        return ARRIMXF_ERR_INVALID_DATA;
    // The caller gets the element values: picture image bytes, the first sound element, the data.
    arrimxf_media_buffer_t views[3] = {package.picture, package.sound, package.data};
    // Index 0 is the picture, 1 the sound and 2 the data. Sound is skipped without sound elements
    // and data unless the dynamic variant is 3; skipped entries keep what get_cp_data gave.
    for (int i = 0; i < 3; ++i) {
        if (i == 1 && file->reader.sound_count == 0)
            continue;
        if (i == 2 && file->reader.dynamic_variant != 3)
            continue;
        ByteView head;
        KlvItem item;
        // Enough bytes for the key and up to 9 bytes of BER length.
        const uint64_t available = Available(&whole, views[i].position, arrimxf::kKeySize + 9);
        if (CopyIn(file, &whole, views[i].position, available, head) != ARRIMXF_OK ||
            arrimxf::ReadKlvHeader(head, 0, item) != ARRIMXF_OK)
            return ARRIMXF_OK;
        // Moves each view from its key to its value.
        views[i].position += item.valueOffset();
        views[i].size = item.valueLength;
        if (i == 0) {
            // The picture view also skips the image start offset and covers only the picture
            // essence length.
            views[i].position += file->reader.picture.image_start_offset;
            views[i].size = package.picture_essence_length;
        }
        // No view reaches past the bytes fed: such a package is dropped.
        uint64_t end = 0;
        if (!AddU64(views[i].position, views[i].size, end) || end > size)
            return ARRIMXF_OK;
    }
    arrimxf_log(4, "%s: success", "arrimxf_stream_feed_frame");
    // The frame call-back's return value becomes the feed's result; headerSize tells it how many
    // bytes came before the package.
    return file->callbacks.frame(views, file->callbacks.user_data, headerSize);
}
