// Content packages: splitting one package into its picture, sound and data views, and the
// per-frame metadata positions.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/common/MxfDynamicFields.h"
#include "mxf/read/MxfReader.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

using arrimxf::AddU64;
using arrimxf::ByteView;
using arrimxf::KlvItem;

// Size of the buffer that each Peek fills, and the most bytes any one peek asks for; ReadKlvHeader
// then parses an element's key and length from whatever part of these bytes was actually obtained.
constexpr uint64_t kPeek = 24;

// Set when a structure error was logged; cleared by a package that parses cleanly.
std::atomic<bool> gPackageErrorReported{false};

// The exchange returns the previous value, so only the first structure error after a cleanly
// parsed package is logged, even when several threads fail at once; arrimxf_get_cp_data clears the
// flag on success.
void StructureError(const char* what, const char* function, long status)
{
    if (!gPackageErrorReported.exchange(true))
        arrimxf_log(0, "%s: %s (%ld)", function, what, status);
}

// Up to 24 bytes of the package at `offset`, from its memory or through copy-in.
int Peek(arrimxf_file* file, const arrimxf_media_buffer_t& package, uint64_t relative, uint8_t* bytes, uint64_t& got)
{
    // Reset first so that every early return leaves got at 0, which callers read as "key not
    // found" because got is then below kKeySize.
    got = 0;
    // The package begins `position` bytes into the caller's buffer.
    uint64_t offset = 0;
    // The peek offset is measured from the start of the caller's buffer, so an overflow of
    // position plus relative is rejected rather than wrapped.
    if (!AddU64(package.position, relative, offset))
        return ARRIMXF_ERR_INVALID_DATA;
    // With a known buffer size, a peek at or past the end returns success with got 0, and a peek
    // near the end is clamped: size 100 and offset 90 give got 10.
    if (package.size != 0) {
        if (offset >= package.size)
            return ARRIMXF_OK;
        got = std::min<uint64_t>(kPeek, package.size - offset);
    } else {
        // With size 0 the buffer's extent is unknown, so the full kPeek bytes are requested and
        // the copy-in call-back alone limits the read.
        got = kPeek;
    }
    // A negative result from arrimxf_cpyin is an error code and is passed back unchanged as the
    // status.
    const int64_t copied = arrimxf_cpyin(file, bytes, &package, offset, got);
    if (copied < 0)
        return static_cast<int>(copied);
    return ARRIMXF_OK;
}

} // namespace

// The package must be laid out as system item, picture element, optional fill, one sound element
// per stream (each optionally followed by fill), then, in dynamic variant 3, a data element; each
// part is located by peeking at its KLV header. On success the picture, sound and data views,
// lengths and index-entry fields are filled, and the structure-error flag is cleared.
int arrimxf_get_cp_data(arrimxf_file_t* file, uint64_t frame, arrimxf_content_package_t* package)
{
    static constexpr const char* kFunction = "arrimxf_get_cp_data";
    if (file == nullptr || package == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    // In stream mode the content-package layout must already be known and is not initialised here;
    // otherwise arrimxf_init_cp_internals runs on every call.
    int status = (file->state_flags & kArrimxfStateStream) != 0
                     ? (reader.cp_known ? ARRIMXF_OK : ARRIMXF_ERR_NOT_INITIALIZED)
                     : arrimxf_init_cp_internals(file);
    if (status != ARRIMXF_OK)
        return status;
    arrimxf_media_buffer_t& whole = package->package;
    // A package with no host memory, no size and no copy-in call-back gives nothing to read from,
    // so it is treated like a null argument.
    if (whole.host_address == nullptr && whole.size == 0 && file->callbacks.cpyin == nullptr)
        return arrimxf::NullArgument(kFunction);
    const uint64_t total = package->total_length;
    // A host-accessible package of known length is read only inside that length.
    if (whole.host_address != nullptr && total != 0 &&
        (whole.size == 0 || whole.size - std::min(whole.size, whole.position) > total))
        whole.size = whole.position + total;
    // Every offset below is relative to base, the package's start within the buffer; the
    // media-buffer views are placed at base plus that offset.
    const uint64_t base = whole.position;
    // Every element must end inside the package: inside its stated length and inside the bytes the
    // buffer holds (0: neither is known, the copy-in call-back alone bounds the reads).
    uint64_t limit = total;
    // The limit is the smaller of total_length and the bytes held past base, for example total 100
    // and held 80 give 80; total 0 uses held alone, and a buffer holding nothing past base is an
    // incomplete package.
    if (whole.size != 0) {
        const uint64_t held = whole.size > base ? whole.size - base : 0;
        limit = total == 0 ? held : std::min(total, held);
        if (limit == 0)
            return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }

    uint8_t head[kPeek];
    uint64_t got = 0;
    // The picture element is expected immediately after the system item, whose length comes from
    // the reader's layout.
    uint64_t position = reader.system_item_length;
    package->picture = arrimxf_media_buffer_t{};
    package->sound = arrimxf_media_buffer_t{};
    package->data = arrimxf_media_buffer_t{};
    // The picture view starts at the picture element's key, so it includes the KLV header.
    arrimxf_media_buffer_offset(&package->picture, &whole, base + position);
    status = Peek(file, whole, position, head, got);
    if (status != ARRIMXF_OK)
        return status;
    const ByteView headView(head, got);
    KlvItem picture;
    // The picture key must be fully peeked, must match the reader's picture element key, and must
    // have a readable KLV header; anything else is a structure error.
    if (got < arrimxf::kKeySize || arrimxf::KeyMatch(head, reader.picture_element_key) != ARRIMXF_OK ||
        arrimxf::ReadKlvHeader(headView, 0, picture) != ARRIMXF_OK) {
        StructureError("structure error: video wrapping key not found", kFunction, ARRIMXF_ERR_NO_MATCH);
        return ARRIMXF_ERR_NO_MATCH;
    }
    // The image start and end offsets are subtracted from the element's value length to give the
    // essence length: value length 1000, start 16 and end 8 give 976.
    const uint64_t internal = uint64_t{reader.picture.image_start_offset} + reader.picture.image_end_offset;
    if (picture.valueLength < internal || picture.valueLength > UINT32_MAX)
        return ARRIMXF_ERR_INVALID_DATA;
    package->picture_essence_length = static_cast<uint32_t>(picture.valueLength - internal);
    uint64_t pictureEnd = 0;
    // pictureEnd is relative to base and covers the whole picture KLV item: position 28, header 20
    // and value 1000 give 1048; it must fit the 32-bit picture_end field.
    if (!AddU64(position, picture.valueOffset(), pictureEnd) || !AddU64(pictureEnd, picture.valueLength, pictureEnd) ||
        pictureEnd > UINT32_MAX)
        return ARRIMXF_ERR_INVALID_DATA;
    package->picture_end = static_cast<uint32_t>(pictureEnd);
    // A package shorter than its picture: the picture values stand, the caller learns it is cut.
    if (limit != 0 && limit < pictureEnd) {
        // Returned only after picture_essence_length and picture_end are set, so the caller still
        // has the picture values.
        arrimxf_log(2, "%s: total_length does not cover video! (%lu/%lu)", kFunction, static_cast<unsigned long>(limit),
                    static_cast<unsigned long>(pictureEnd));
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }
    // Sound streams or a variant-3 data element must follow the picture, so a missing fill item is
    // tolerated only if the expected next key is present.
    const bool needsMore = reader.sound_count != 0 || reader.dynamic_variant == 3;
    // Nothing after the picture is examined when the picture reaches exactly to a known limit.
    if (limit == 0 || pictureEnd < limit) {
        status = Peek(file, whole, pictureEnd, head, got);
        if (status != ARRIMXF_OK)
            return status;
        KlvItem next;
        // A fill item after the picture is optional: the next element may follow at once.
        const arrimxf_match_key_t* following =
            reader.sound_count != 0 ? reader.sound_element_key : reader.data_element_key;
        // A fill item directly after the picture extends picture_end over the fill's whole KLV
        // item; the element after the fill is not checked here but by the sound or data parsing
        // below.
        if (got >= arrimxf::kKeySize && arrimxf::KeyMatch(head, arrimxf_key_fill_item) == ARRIMXF_OK &&
            arrimxf::ReadKlvHeader(ByteView(head, got), 0, next) == ARRIMXF_OK) {
            if (!AddU64(pictureEnd, next.valueOffset() + next.valueLength, pictureEnd) || pictureEnd > UINT32_MAX)
                return ARRIMXF_ERR_INVALID_DATA;
            // The fill belongs to the picture's part, which ends inside the package.
            if (limit != 0 && pictureEnd > limit)
                return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
            package->picture_end = static_cast<uint32_t>(pictureEnd);
        } else if (needsMore && (got < arrimxf::kKeySize || arrimxf::KeyMatch(head, following) != ARRIMXF_OK)) {
            StructureError("parse error after video item", kFunction, ARRIMXF_ERR_NO_MATCH);
            return ARRIMXF_ERR_NO_MATCH;
        }
    }
    uint64_t after = pictureEnd;
    if (reader.sound_count != 0) {
        // No bytes left for the first sound element is reported as invalid data, unlike a sound
        // element that runs past the limit, which counts as incomplete.
        if (limit != 0 && after >= limit) {
            arrimxf_log(0, "%s: CP incomplete (%lu, %lu)", kFunction, static_cast<unsigned long>(after),
                        static_cast<unsigned long>(limit));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // The sound view starts at the first sound element's key and covers the streams that
        // follow it.
        arrimxf_media_buffer_offset(&package->sound, &whole, base + after);
        // Each stream must contribute exactly one element with the reader's sound key, in order.
        for (uint32_t stream = 0; stream < reader.sound_count; ++stream) {
            status = Peek(file, whole, after, head, got);
            if (status != ARRIMXF_OK)
                return status;
            KlvItem sound;
            if (got < arrimxf::kKeySize || arrimxf::KeyMatch(head, reader.sound_element_key) != ARRIMXF_OK ||
                arrimxf::ReadKlvHeader(ByteView(head, got), 0, sound) != ARRIMXF_OK) {
                StructureError("audio wrapping key not found", kFunction, ARRIMXF_ERR_NO_MATCH);
                return ARRIMXF_ERR_NO_MATCH;
            }
            // Only the first stream sets the sample count and stride: a 4800-byte value at 24
            // quantization bits gives 4800*8/24 = 1600 samples, and the stride is that element's
            // full KLV size, header included.
            if (stream == 0) {
                if (reader.sound[0].quantization_bits == 0)
                    return ARRIMXF_ERR_INVALID_DATA;
                package->sound_samples =
                    static_cast<uint32_t>(sound.valueLength * 8 / reader.sound[0].quantization_bits);
                package->sound_stride = static_cast<uint32_t>(sound.valueOffset() + sound.valueLength);
            }
            // Advances past this sound element; an overflow, or an element ending past a known
            // limit, makes the package incomplete.
            if (!AddU64(after, sound.valueOffset() + sound.valueLength, after) || (limit != 0 && after > limit))
                return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
            // Fill items between the sound elements.
            status = Peek(file, whole, after, head, got);
            if (status == ARRIMXF_OK && got >= arrimxf::kKeySize &&
                arrimxf::KeyMatch(head, arrimxf_key_fill_item) == ARRIMXF_OK &&
                arrimxf::ReadKlvHeader(ByteView(head, got), 0, sound) == ARRIMXF_OK &&
                !AddU64(after, sound.valueOffset() + sound.valueLength, after))
                return ARRIMXF_ERR_INVALID_DATA;
        }
    }
    // The data element follows the last sound element, or the picture part when there is no sound.
    if (reader.dynamic_variant == 3) {
        if (limit != 0 && after >= limit) {
            arrimxf_log(0, "%s: CP incomplete (%lu, %lu)", kFunction, static_cast<unsigned long>(after),
                        static_cast<unsigned long>(limit));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // The data view starts at the data element's key; arrimxf_get_cp_dyn_metadata later reads
        // data_size bytes from this position.
        arrimxf_media_buffer_offset(&package->data, &whole, base + after);
        status = Peek(file, whole, after, head, got);
        if (status != ARRIMXF_OK)
            return status;
        KlvItem data;
        if (got < arrimxf::kKeySize || arrimxf::KeyMatch(head, reader.data_element_key) != ARRIMXF_OK ||
            arrimxf::ReadKlvHeader(ByteView(head, got), 0, data) != ARRIMXF_OK) {
            StructureError("data wrapping key not found", kFunction, ARRIMXF_ERR_NO_MATCH);
            return ARRIMXF_ERR_NO_MATCH;
        }
        // The data element's full KLV size must fit the 32-bit data_size field.
        if (data.valueOffset() + data.valueLength > UINT32_MAX)
            return ARRIMXF_ERR_INVALID_DATA;
        // A data element cut off by the end of the package is incomplete, as sound is.
        uint64_t dataEnd = 0;
        // dataEnd is used only for this bounds check; after is not advanced, because the data
        // element is the last part parsed.
        if (!AddU64(after, data.valueOffset() + data.valueLength, dataEnd) || (limit != 0 && dataEnd > limit))
            return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
        package->data_size = static_cast<uint32_t>(data.valueOffset() + data.valueLength);
    }
    package->temporal_offset = 0;
    package->key_frame_offset = 0;
    package->flags = 0;
    if ((file->state_flags & kArrimxfStateIndexEntries) != 0 && (file->state_flags & kArrimxfStateStream) == 0 &&
        arrimxf_prepare_index_entry(file, frame) == ARRIMXF_OK) {
        if (const uint8_t* entry = arrimxf::IndexEntry(file, frame)) {
            package->temporal_offset = static_cast<int8_t>(entry[0]);
            package->key_frame_offset = static_cast<int8_t>(entry[1]);
            package->flags = entry[2];
        }
    }
    // Reached only when the whole package parsed, so the next structure error will be logged
    // again.
    gPackageErrorReported = false;
    return ARRIMXF_OK;
}

// Gives the absolute file offset and length of a frame's metadata: the system item at the package
// start, or in variant 3 the tail of the package from the data element onward. Offset and length
// come from arrimxf_get_cp_offset and arrimxf_get_cp_length.
int arrimxf_get_cp_metadata_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* offset, uint64_t* length)
{
    static constexpr const char* kFunction = "arrimxf_get_cp_metadata_offset";
    if (file == nullptr || offset == nullptr || length == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint64_t package = 0;
    int status = arrimxf_get_cp_offset(file, frame, &package);
    if (status != ARRIMXF_OK)
        return status;
    const arrimxf_reader& reader = file->reader;
    uint64_t packageLength = 0;
    status = arrimxf_get_cp_length(file, frame, &packageLength);
    if (status != ARRIMXF_OK)
        return status;
    if (reader.dynamic_variant != 3) {
        // The system item, inside its package.
        if (reader.system_item_length > packageLength)
            return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
        *offset = package;
        *length = reader.system_item_length;
        return ARRIMXF_OK;
    }
    // The data element's delta entry is counted back from the end of the delta array by the number
    // of data streams: delta_count 4 and data_stream_count 1 give entry 3, the last one.
    const uint32_t elements = reader.delta_count;
    const uint32_t streamIndex = reader.data_stream_count;
    if (streamIndex >= elements) {
        arrimxf_log(0, "%s: inconsistent data, streams %lu > count %lu", kFunction,
                    static_cast<unsigned long>(streamIndex), static_cast<unsigned long>(elements));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The delta entry number must name an entry of the array.
    const uint32_t entryNumber = elements - streamIndex;
    // With data_stream_count 0 the entry number equals delta_count, one past the array, and it is
    // rejected here.
    if (entryNumber >= reader.delta_count)
        return ARRIMXF_ERR_INVALID_DATA;
    // The delta gives the data element's offset within the package; packages of variable size add
    // a 32-bit big-endian value read at byte 11 of the frame's index entry, and use the delta
    // alone if the entry is missing or too short.
    uint64_t inside = reader.deltas[entryNumber].element_delta;
    if (reader.constant_package_size == 0) {
        const uint8_t* entry = arrimxf::IndexEntry(file, frame);
        uint32_t slice = 0;
        if (entry != nullptr && ByteView(entry, reader.index_entry_length).be32(11, slice))
            inside += slice;
    }
    // The metadata runs from the data element to the package end, so an offset past that end is
    // invalid.
    if (inside > packageLength)
        return ARRIMXF_ERR_INVALID_DATA;
    *offset = package + inside;
    *length = packageLength - inside;
    return ARRIMXF_OK;
}

// Decodes one metadata item value into out by its byte length, converting big-endian integers to
// host order; out must have room for length bytes. A negative value_length in the record accepts
// any of the supported lengths, and any other length, including 0, is invalid data.
int arrimxf_read_item(const uint8_t* value, uint64_t length, const arrimxf_match_key_t* record, void* out)
{
    if (value == nullptr || record == nullptr || out == nullptr)
        return arrimxf::NullArgument("arrimxf_read_item");
    if (record->value_length >= 0 && length != static_cast<uint64_t>(record->value_length))
        return ARRIMXF_ERR_INVALID_DATA;
    const ByteView bytes(value, length);
    uint64_t number = 0;
    switch (length) {
    case 1:
        *static_cast<uint8_t*>(out) = value[0];
        return ARRIMXF_OK;
    case 2: {
        bytes.be(0, 2, number);
        const uint16_t narrow = static_cast<uint16_t>(number);
        std::memcpy(out, &narrow, 2);
        return ARRIMXF_OK;
    }
    case 4: {
        bytes.be(0, 4, number);
        const uint32_t narrow = static_cast<uint32_t>(number);
        std::memcpy(out, &narrow, 4);
        return ARRIMXF_OK;
    }
    case 8:
        // The rational flag is tested first, so a record flagged as both rational and timestamp is
        // decoded as two big-endian 32-bit halves, numerator first.
        if ((record->value_type & ARRIMXF_VT_RATIONAL) != 0) {
            arrimxf_rational_t rational{};
            bytes.be32(0, rational.numerator);
            bytes.be32(4, rational.denominator);
            std::memcpy(out, &rational, 8);
        } else if ((record->value_type & ARRIMXF_VT_TIMESTAMP) != 0) {
            // Timestamps keep their file byte order, copied unchanged.
            std::memcpy(out, value, 8);
        } else {
            bytes.be64(0, number);
            std::memcpy(out, &number, 8);
        }
        return ARRIMXF_OK;
    case 16:
    case 32:
        // Values of 16 and 32 bytes are copied unchanged, with no byte-order conversion.
        std::memcpy(out, value, length);
        return ARRIMXF_OK;
    default:
        return ARRIMXF_ERR_INVALID_DATA;
    }
}

// Decodes dynamic metadata from a package already split by arrimxf_get_cp_data, taking the bytes
// from host memory: the data element in variant 3, otherwise the system item. The views are
// bounded by package.size, so a size of 0 makes every sub-view fail.
int arrimxf_get_cp_dyn_metadata(arrimxf_file_t* file, const arrimxf_content_package_t* package,
                                arrimxf_dynamic_metadata_t* record)
{
    static constexpr const char* kFunction = "arrimxf_get_cp_dyn_metadata";
    if (file == nullptr || package == nullptr || record == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (package->package.host_address == nullptr) {
        arrimxf_log(0, "%s: buffer must be host-accessible", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (file->reader.dynamic_variant == 3) {
        // A zero data_size or data position is taken to mean that arrimxf_get_cp_data has not yet
        // filled this package.
        if (package->data_size == 0 || package->data.position == 0) {
            arrimxf_log(0, "%s: call to arrimxf_get_cp_data() is required first", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        const ByteView whole(package->package.host_address, package->package.size);
        ByteView data;
        // data.position is read as an offset into the host buffer, and the element must lie wholly
        // inside package.size.
        if (!whole.sub(package->data.position, package->data_size, data))
            return ARRIMXF_ERR_INVALID_DATA;
        return arrimxf_dyn_metadata(file, data.range(), record);
    }
    // The system item at the start of the package.
    const ByteView whole(package->package.host_address, package->package.size);
    ByteView system;
    // The system item starts at the package's own position and has the reader's system item
    // length.
    if (!whole.sub(package->package.position, file->reader.system_item_length, system))
        return ARRIMXF_ERR_INVALID_DATA;
    return arrimxf_dyn_metadata(file, system.range(), record);
}

// Reads a frame's metadata from the file into scratch memory and then decodes it; unlike
// arrimxf_get_cp_dyn_metadata it needs no caller buffer.
int arrimxf_get_frame_dyn_metadata(arrimxf_file_t* file, uint64_t frame, arrimxf_dynamic_metadata_t* record)
{
    static constexpr const char* kFunction = "arrimxf_get_frame_dyn_metadata";
    if (file == nullptr || record == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint64_t package = 0;
    int status = arrimxf_get_cp_offset(file, frame, &package);
    if (status != ARRIMXF_OK)
        return status;
    if (file->reader.dynamic_variant == 3) {
        // The frame's data element, where its metadata is.
        uint64_t offset = 0;
        uint64_t length = 0;
        status = arrimxf_get_cp_metadata_offset(file, frame, &offset, &length);
        if (status != ARRIMXF_OK)
            return status;
        ByteView data;
        // At most half the scratch capacity is read: with a 1 MiB scratch and a 2 MiB tail, only
        // 512 KiB are decoded.
        status =
            arrimxf::ReadScratch(file, offset, std::min<uint64_t>(length, file->scratch_capacity / 2), data, kFunction);
        if (status != ARRIMXF_OK)
            return status;
        return arrimxf_dyn_metadata(file, data.range(), record);
    }
    ByteView head;
    status = arrimxf::ReadScratch(file, package, file->reader.system_item_length, head, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // In UMID-check mode the continuity count and then the UMID are checked before decoding, and
    // the first failure is returned in place of the metadata.
    if ((file->open_mode & ARRIMXF_MODE_CHECK_UMID) != 0) {
        status = arrimxf_check_smp_cont_count(file, frame, head.range());
        if (status == ARRIMXF_OK)
            status = arrimxf_check_pms_umid(file, frame, head.range());
        if (status != ARRIMXF_OK)
            return status;
    }
    return arrimxf_dyn_metadata(file, head.range(), record);
}

namespace {

using arrimxf::DynamicField;
using arrimxf::DynamicKind;

// One field from the set's KLV items: 0, -6 absent, -9 a value of the wrong width.
int ReadField(ByteView set, const DynamicField& field, arrimxf_dynamic_metadata_t& record)
{
    // A missing key gives FindItemOffset's status unchanged, which ReadOptionalFields treats as an
    // absent field.
    KlvItem item;
    const int status = arrimxf::FindItemOffset(set, *field.key, item);
    if (status != ARRIMXF_OK)
        return status;
    ByteView value;
    if (!set.sub(item.valueOffset(), item.valueLength, value))
        return ARRIMXF_ERR_INVALID_DATA;
    // field.value and field.present are byte offsets into the record, which is written as raw
    // bytes.
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    // Text is copied as raw bytes with its byte length, and must fit the fixed text array.
    if (field.kind == DynamicKind::Text) {
        arrimxf_utf16_string_t text{};
        if (value.size() > sizeof text.text)
            return ARRIMXF_ERR_INVALID_DATA;
        text.length = static_cast<uint32_t>(value.size());
        value.copy(0, text.text, value.size());
        std::memcpy(bytes + field.value, &text, sizeof text);
    } else {
        // Every field that is not text must have exactly its table width.
        if (value.size() != field.width)
            return ARRIMXF_ERR_INVALID_DATA;
        uint64_t number = 0;
        // Rational values are two big-endian 32-bit halves, numerator first, stored in host order.
        if (field.kind == DynamicKind::Rational) {
            uint32_t parts[2];
            value.be32(0, parts[0]);
            value.be32(4, parts[1]);
            std::memcpy(bytes + field.value, parts, 8);
        } else if (field.width == 1) {
            value.u8(0, bytes[field.value]);
        } else if (field.width == 2) {
            value.be(0, 2, number);
            const uint16_t narrow = static_cast<uint16_t>(number);
            std::memcpy(bytes + field.value, &narrow, 2);
        } else {
            // Float values keep their bits: big-endian in the file, host order here.
            value.be(0, 4, number);
            const uint32_t narrow = static_cast<uint32_t>(number);
            std::memcpy(bytes + field.value, &narrow, 4);
        }
    }
    // The present flag is set only after a value was stored; absent or rejected fields leave it as
    // it was.
    bytes[field.present] = 1;
    return ARRIMXF_OK;
}

// Every value is optional on its own: an absent one clears its flag and the later ones are still
// read (a camera may leave out one in the middle); a damaged one is an error.
template <size_t N>
int ReadOptionalFields(ByteView set, const DynamicField (&fields)[N], arrimxf_dynamic_metadata_t& record)
{
    // Only a no-match status is skipped; any other failure stops the loop, leaving the fields read
    // before it in place.
    for (const DynamicField& field : fields) {
        const int status = ReadField(set, field, record);
        if (status != ARRIMXF_OK && status != ARRIMXF_ERR_NO_MATCH)
            return status;
    }
    return ARRIMXF_OK;
}

// The set of one kind inside the data element, with its data stream id.
int FindDataSet(ByteView element, const arrimxf_match_key_t& key, ByteView& set)
{
    // A set counts as found only if it also holds a data stream id item; without one the no-match
    // status fails the whole decode, and the id's value is not used.
    KlvItem item;
    int status = arrimxf::FindItemOffset(element, key, item);
    if (status != ARRIMXF_OK)
        return status;
    if (!element.sub(item.valueOffset(), item.valueLength, set))
        return ARRIMXF_ERR_INVALID_DATA;
    KlvItem id;
    return arrimxf::FindItemOffset(set, arrimxf_key_data_stream_id, id);
}

// All three sets must be found inside the supplemental data element before any field is read, so a
// missing set returns its status and writes no values. Fields are then read position, lens,
// capture, stopping at the first damaged one.
int DecodeRdd55(ByteView range, arrimxf_dynamic_metadata_t& record)
{
    KlvItem element;
    int status = arrimxf::FindItemOffset(range, arrimxf_key_supplemental_data_element, element);
    if (status != ARRIMXF_OK)
        return status;
    ByteView value;
    if (!range.sub(element.valueOffset(), element.valueLength, value))
        return ARRIMXF_ERR_INVALID_DATA;
    ByteView position;
    ByteView lens;
    ByteView capture;
    status = FindDataSet(value, arrimxf_key_camera_position_and_orientation, position);
    if (status == ARRIMXF_OK)
        status = FindDataSet(value, arrimxf_key_lens_configuration, lens);
    if (status == ARRIMXF_OK)
        status = FindDataSet(value, arrimxf_key_frame_capture, capture);
    if (status != ARRIMXF_OK)
        return status;
    status = ReadOptionalFields(position, arrimxf::kDynamicPositionFields, record);
    if (status == ARRIMXF_OK)
        status = ReadOptionalFields(lens, arrimxf::kDynamicLensFields, record);
    if (status == ARRIMXF_OK)
        status = ReadOptionalFields(capture, arrimxf::kDynamicCaptureFields, record);
    return status;
}

int DecodeLegacy(const arrimxf_file* file, ByteView range, arrimxf_dynamic_metadata_t& record)
{
    static constexpr const char* kFunction = "arrimxf_dyn_metadata";
    // Set to 1 before any parsing, so it stays 1 on every return that comes before the conversion.
    record.averaged_frames = 1;
    KlvItem set;
    int status = arrimxf::FindItemOffset(range, arrimxf_key_picture_metadata_set, set);
    if (status != ARRIMXF_OK)
        return status;
    ByteView value;
    if (!range.sub(set.valueOffset(), set.valueLength, value))
        return ARRIMXF_ERR_INVALID_DATA;
    // An empty picture metadata set holds no elements, and counts as no match.
    if (value.empty())
        return ARRIMXF_ERR_NO_MATCH;
    uint64_t at = 0;
    while (at < value.size()) {
        uint8_t marker = 0;
        uint16_t length = 0;
        ByteView element;
        // Each element: 0x88, a 16-bit length, a value inside the set.
        if (!value.u8(at, marker) || marker != 0x88 || !value.be16(at + 1, length) ||
            !value.sub(at + 3, length, element)) {
            arrimxf_log(0, "%s: parse error in picture metadata set", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        at += 3 + uint64_t{length};
        KlvItem lens;
        ByteView lensSet;
        // Elements without a lens unit set, or with one running past the element, are skipped
        // rather than rejected.
        if (arrimxf::FindItemOffset(element, arrimxf_key_rdd18_lens_unit_metadata_set, lens) != ARRIMXF_OK ||
            !element.sub(lens.valueOffset(), lens.valueLength, lensSet))
            continue;
        uint64_t item = 0;
        // Inside the lens set, items are a 2-byte tag and a 2-byte length followed by the value; a
        // tail shorter than 4 bytes ends the scan.
        while (lensSet.remaining(item) >= 4) {
            uint16_t tag = 0;
            uint16_t itemLength = 0;
            lensSet.be16(item, tag);
            lensSet.be16(item + 2, itemLength);
            ByteView block;
            if (!lensSet.sub(item + 4, itemLength, block))
                return ARRIMXF_ERR_INVALID_DATA;
            // The first block with this tag ends the whole decode, whether it converts or not.
            if (tag == 0x8200) {
                if (block.size() != ARRIMXF_LEGACY_DYNMETA_SIZE) {
                    arrimxf_log(0, "%s: dynamic metadata block has wrong size %lu", kFunction,
                                static_cast<unsigned long>(block.size()));
                    return ARRIMXF_ERR_INVALID_DATA;
                }
                arrimxf_dynmeta_legacy_t legacy;
                block.copy(0, legacy.bytes, ARRIMXF_LEGACY_DYNMETA_SIZE);
                if (arrimxf_dynmeta_legacy_to_dynmeta(&legacy, true, true, &record) != ARRIMXF_OK) {
                    arrimxf_log(0, "%s: conversion of legacy metadata failed.", kFunction);
                    return ARRIMXF_ERR_INVALID_DATA;
                }
                // The clip's header block adds the values that stay the same for every frame.
                const arrimxf_arri_file_header_t* header = file->reader.legacy_header;
                // Without a clip header block, the converted frame values alone are returned as
                // success.
                if (header == nullptr)
                    return ARRIMXF_OK;
                const int added = arrimxf_add_4k_legacy_to_dynmeta(header, &record);
                if (added != ARRIMXF_OK)
                    arrimxf_log(0, "%s: adding of ArriFileV3 to dynmeta data failed: %ld (%s)", kFunction,
                                static_cast<long>(added), arrimxf_strerror(added));
                // A failure to add the header's values is logged and returned, while the record
                // keeps the converted frame values.
                return added;
            }
            item += 4 + uint64_t{itemLength};
        }
    }
    // Reached when no element held a dynamic metadata block.
    return ARRIMXF_ERR_NO_MATCH;
}

} // namespace

// Zeroes the record before decoding so that absent fields stay zero with their present flags
// clear, and nothing remains from an earlier call; variant 3 is decoded as sets of KLV fields, and
// any other variant as the legacy block.
int arrimxf_dyn_metadata(arrimxf_file_t* file, arrimxf_range_t range, arrimxf_dynamic_metadata_t* record)
{
    if (file == nullptr || record == nullptr || range.data == nullptr)
        return arrimxf::NullArgument("arrimxf_dyn_metadata");
    *record = arrimxf_dynamic_metadata_t{};
    const ByteView view(range);
    return file->reader.dynamic_variant == 3 ? DecodeRdd55(view, *record) : DecodeLegacy(file, view, *record);
}
