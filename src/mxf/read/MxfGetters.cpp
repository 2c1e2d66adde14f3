// Reading getters: clip values, sizes, audio positions and samples, index data, descriptors,
// identifications and key-table lookups.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <cstring>

namespace {

using arrimxf::ByteView;

// A getter of one value held in the clip: null arguments refused, the value copied out.
template <typename T, typename Read>
int GetValue(arrimxf_file* file, T* out, const char* function, Read read)
{
    // The read functor gets the file by reference, and its result is stored in *out. The
    // descriptor getters below hand out pointers into the reader, which live as long as the file.
    if (file == nullptr || out == nullptr)
        return arrimxf::NullArgument(function);
    *out = read(*file);
    return ARRIMXF_OK;
}

// The same for a value of `size` bytes kept as an array.
int GetBytes(arrimxf_file* file, uint8_t* out, const uint8_t* (*read)(const arrimxf_file&), size_t size,
             const char* function)
{
    if (file == nullptr || out == nullptr)
        return arrimxf::NullArgument(function);
    // read must supply at least size bytes; the callers pass the reader's 32-byte UMID and its
    // 8-byte dates.
    std::memcpy(out, read(*file), size);
    return ARRIMXF_OK;
}

// This is the width of item lengths passed to FindItem for the identification sets.
constexpr uint32_t kTwoByteLengths = 2;

bool ReadHandle(arrimxf_file* file, const char* function)
{
    return arrimxf::IsReadFile(file, function);
}

// An absent item is not an error and leaves text as the caller set it. The value is copied raw:
// length counts bytes, and no terminator is added.
int ReadIdentificationText(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record,
                           arrimxf_utf16_string_t& text, const char* what)
{
    ByteView value;
    const int status = arrimxf::FindItem(file, set, record, kTwoByteLengths, value);
    if (status == ARRIMXF_ERR_NO_MATCH)
        return ARRIMXF_OK;
    if (status != ARRIMXF_OK)
        return status;
    if (value.size() > sizeof text.text) {
        arrimxf_log(0, "%s: %s length %lu exceeds limit %lu", "arrimxf_identifications_get", what,
                    static_cast<unsigned long>(value.size()), static_cast<unsigned long>(sizeof text.text));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    text.length = static_cast<uint32_t>(value.size());
    value.copy(0, text.text, value.size());
    return ARRIMXF_OK;
}

// At most 10 bytes, which is five 16-bit big-endian numbers, so numbers needs room for 5. An odd
// trailing byte is ignored. Example: 00 01 00 02 00 03 gives 1, 2, 3, and present is set only when
// the item exists.
int ReadVersion(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint8_t& present,
                uint16_t* numbers)
{
    ByteView value;
    const int status = arrimxf::FindItem(file, set, record, kTwoByteLengths, value);
    if (status == ARRIMXF_ERR_NO_MATCH)
        return ARRIMXF_OK;
    if (status != ARRIMXF_OK)
        return status;
    if (value.size() > 10) {
        arrimxf_log(0, "%s: Application Version length %lu exceeds limit %lu", "arrimxf_identifications_get",
                    static_cast<unsigned long>(value.size()), 10ul);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    for (uint64_t i = 0; i < value.size() / 2; ++i)
        value.be16(2 * i, numbers[i]);
    present = 1;
    return ARRIMXF_OK;
}

// The record is zeroed first, so optional fields that are absent stay zero. The generation UID is
// required; each later step runs only while the previous ones succeeded.
int ReadIdentification(arrimxf_file* file, ByteView set, arrimxf_identification_t& record)
{
    record = arrimxf_identification_t{};
    int status =
        arrimxf::CopyItem(file, set, arrimxf_key_this_generation_uid, kTwoByteLengths, record.this_generation_uid, 16);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "error finding generation uid: %ld (%s)", static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    status = ReadIdentificationText(file, set, arrimxf_key_company_name, record.company_name, "Company Name");
    if (status == ARRIMXF_OK)
        status = ReadIdentificationText(file, set, arrimxf_key_application_name, record.application_name,
                                        "Application Name");
    if (status == ARRIMXF_OK)
        status = ReadIdentificationText(file, set, arrimxf_key_application_version_string,
                                        record.application_version_string, "Application Version String");
    if (status == ARRIMXF_OK)
        status = ReadVersion(file, set, arrimxf_key_application_version_number, record.application_version_present,
                             record.application_version);
    if (status == ARRIMXF_OK)
        status =
            ReadVersion(file, set, arrimxf_key_toolkit_version, record.toolkit_version_present, record.toolkit_version);
    if (status != ARRIMXF_OK)
        return status;
    // The product UID is optional, but if present it must be exactly 16 bytes.
    ByteView value;
    status = arrimxf::FindItem(file, set, arrimxf_key_product_uid, kTwoByteLengths, value);
    if (status == ARRIMXF_OK) {
        if (value.size() != 16)
            return ARRIMXF_ERR_INVALID_DATA;
        value.copy(0, record.product_uid, 16);
    } else if (status != ARRIMXF_ERR_NO_MATCH) {
        return status;
    }
    // A modification date shorter than 8 bytes fills only the front of the field, and the rest
    // stays zero.
    status = arrimxf::FindItem(file, set, arrimxf_key_modification_date, kTwoByteLengths, value);
    if (status == ARRIMXF_OK) {
        if (value.size() > 8) {
            arrimxf_log(0, "%s: Modification Date length %lu does not match expected size %lu",
                        "arrimxf_identifications_get", static_cast<unsigned long>(value.size()), 8ul);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        value.copy(0, record.modification_date, value.size());
    } else if (status != ARRIMXF_ERR_NO_MATCH) {
        return status;
    }
    return ARRIMXF_OK;
}

} // namespace

// While recovery is pending the duration is not yet known, so 0 is written and NOT_AVAILABLE
// returned.
int arrimxf_get_duration(arrimxf_file_t* file, uint64_t* frames)
{
    if (file == nullptr || frames == nullptr)
        return arrimxf::NullArgument("arrimxf_get_duration");
    if ((file->state_flags & kArrimxfStateRecoveryNeeded) != 0) {
        *frames = 0;
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    *frames = file->reader.duration;
    return ARRIMXF_OK;
}

int arrimxf_edit_unit_size(arrimxf_file_t* file, uint64_t* bytes)
{
    static constexpr const char* kFunction = "arrimxf_edit_unit_size";
    if (file == nullptr || bytes == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Read handles run arrimxf_init_cp_internals first, so the size is set up. Write handles
    // return the stored value as it is, which can be 0.
    if ((file->state_flags & kArrimxfStateWriteFile) == 0) {
        const int status = arrimxf_init_cp_internals(file);
        if (status != ARRIMXF_OK)
            return status;
    }
    *bytes = file->reader.constant_package_size;
    return ARRIMXF_OK;
}

int arrimxf_cp_sizes(arrimxf_file_t* file, uint64_t* sizes)
{
    static constexpr const char* kFunction = "arrimxf_cp_sizes";
    if (file == nullptr || sizes == nullptr)
        return arrimxf::NullArgument(kFunction);
    if ((file->state_flags & kArrimxfStateWriteFile) == 0) {
        const int status = arrimxf_init_cp_internals(file);
        if (status != ARRIMXF_OK)
            return status;
    }
    const arrimxf_reader& reader = file->reader;
    // sizes must have room for every ARRIMXF_CP_SIZE_ index written here.
    sizes[ARRIMXF_CP_SIZE_PACKAGE] = reader.constant_package_size;
    sizes[ARRIMXF_CP_SIZE_PICTURE_LENGTH_SIZE] = reader.picture_length_size;
    sizes[ARRIMXF_CP_SIZE_PICTURE_HEADER] = reader.picture_header_size;
    sizes[ARRIMXF_CP_SIZE_PICTURE] = reader.picture_constant_size;
    sizes[ARRIMXF_CP_SIZE_PICTURE_OFFSET] = reader.system_item_length;
    sizes[ARRIMXF_CP_SIZE_SYSTEM_ITEM] = reader.system_item_length;
    return ARRIMXF_OK;
}

int arrimxf_get_video_relative_offset(arrimxf_file_t* file, uint64_t frame, uint64_t* offset)
{
    (void)frame;
    if (file == nullptr || offset == nullptr)
        return arrimxf::NullArgument("arrimxf_get_video_relative_offset");
    // Picture essence starts after the system item and the picture item's header. The same offset
    // is returned for every frame.
    const int status = arrimxf_init_cp_internals(file);
    if (status != ARRIMXF_OK)
        return status;
    *offset = file->reader.system_item_length + file->reader.picture_header_size;
    return ARRIMXF_OK;
}

int arrimxf_get_audio_relative_offset(arrimxf_file_t* file, uint64_t frame, uint32_t stream, uint64_t* offset)
{
    static constexpr const char* kFunction = "arrimxf_get_audio_relative_offset";
    if (file == nullptr || offset == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!ReadHandle(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    const arrimxf_reader& reader = file->reader;
    // Files without sound type or sound streams have no audio offset.
    if (reader.sound_type == 0 || reader.sound_count == 0)
        return ARRIMXF_ERR_NOT_AVAILABLE;
    int status = arrimxf_init_cp_internals(file);
    if (status != ARRIMXF_OK)
        return status;
    // Sound deltas start at index 2, so stream n uses deltas[n+2], and this check makes sure that
    // entry exists. A frame past the duration is allowed while recovery is pending, because the
    // duration is not yet known.
    if (stream >= reader.sound_count || uint64_t{stream} + 2 >= reader.delta_count ||
        (frame >= reader.duration && (file->state_flags & kArrimxfStateRecoveryNeeded) == 0))
        return ARRIMXF_ERR_RANGE;
    uint64_t slice = 0;
    const arrimxf_delta_entry& delta = reader.deltas[stream + 2];
    // Slice offsets follow byte 11 of an index entry, 4 bytes each, with slice 1 first. Example:
    // delta.slice 2 reads bytes 15 to 18. Without index entries, or with slice 0, the slice offset
    // is 0.
    if ((file->state_flags & kArrimxfStateIndexEntries) != 0 && delta.slice > 0) {
        const uint8_t* entry = arrimxf::IndexEntry(file, frame);
        uint32_t sliceOffset = 0;
        if (entry == nullptr ||
            !ByteView(entry, reader.index_entry_length).be32(11 + 4 * (uint64_t{delta.slice} - 1), sliceOffset))
            return ARRIMXF_ERR_RANGE;
        slice = sliceOffset;
    }
    *offset = slice + reader.sound_header_size + delta.element_delta;
    return ARRIMXF_OK;
}

// Each frame gets base samples, plus one when its bit in pattern is set at frame % cycle. Example:
// base 1601, cycle 5, pattern 0b01010 gives frame 6 (bit 1 set) 1602 and frame 7 (bit 2 clear)
// 1601. With cycle 0, every frame has base.
int arrimxf_get_audio_samples(arrimxf_file_t* file, uint64_t frame, uint32_t* samples)
{
    static constexpr const char* kFunction = "arrimxf_get_audio_samples";
    if (file == nullptr || samples == nullptr)
        return arrimxf::NullArgument(kFunction);
    const arrimxf_reader& reader = file->reader;
    if (!reader.cp_known || !reader.audio_sequence_known) {
        arrimxf_log(0, "Error: %s called for uninitialized file", kFunction);
        return ARRIMXF_ERR_NOT_INITIALIZED;
    }
    if (frame >= reader.duration && (file->state_flags & kArrimxfStateRecoveryNeeded) == 0) {
        arrimxf_log(0, "Error: %s frame id out of range (%llu)", kFunction, static_cast<unsigned long long>(frame));
        return ARRIMXF_ERR_RANGE;
    }
    const arrimxf_audio_sample_sequence_t& sequence = reader.audio_sequence;
    *samples = sequence.base;
    if (sequence.cycle != 0 && ((sequence.pattern >> (frame % sequence.cycle)) & 1u) != 0)
        ++*samples;
    return ARRIMXF_OK;
}

int arrimxf_get_audio_frame_span(arrimxf_file_t* file, uint64_t frame, uint32_t stream, uint64_t* offset,
                                 uint64_t* size)
{
    static constexpr const char* kFunction = "arrimxf_get_audio_frame_span";
    if (file == nullptr || offset == nullptr || size == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint64_t package = 0;
    int status = arrimxf_get_cp_offset(file, frame, &package);
    if (status != ARRIMXF_OK)
        return status;
    uint64_t relative = 0;
    status = arrimxf_get_audio_relative_offset(file, frame, stream, &relative);
    if (status != ARRIMXF_OK)
        return status;
    uint64_t value = 0;
    if (!arrimxf::AddU64(package, relative, value))
        return ARRIMXF_ERR_INVALID_DATA;
    const arrimxf_reader& reader = file->reader;
    if ((file->open_mode & ARRIMXF_MODE_CHECK_UMID) != 0) {
        ByteView key;
        // In UMID-checking mode, the sound element's key is read from just before its header size.
        // It must match sound_element_key, or NO_MATCH is returned.
        status = arrimxf::ReadScratch(file, value - reader.sound_header_size, arrimxf::kKeySize, key, kFunction);
        if (status != ARRIMXF_OK)
            return status;
        if (key.size() < arrimxf::kKeySize || arrimxf::KeyMatch(key.data(), reader.sound_element_key) != ARRIMXF_OK)
            return ARRIMXF_ERR_NO_MATCH;
    }
    uint32_t samples = 0;
    status = arrimxf_get_audio_samples(file, frame, &samples);
    if (status != ARRIMXF_OK)
        return status;
    // The sample width is taken from the first sound descriptor. Example: 1602 samples at 24 bits
    // give 4806 bytes.
    const uint64_t bytes = uint64_t{samples} * reader.sound[0].quantization_bits / 8;
    // The span is handed out only inside its package, which the file holds whole.
    uint64_t packageLength = 0;
    status = arrimxf_get_cp_length(file, frame, &packageLength);
    if (status != ARRIMXF_OK)
        return status;
    if (!arrimxf::InsideSpan(value, bytes, package, packageLength)) {
        arrimxf_log(0, "%s: sound of frame %llu stream %u runs past its package of %llu bytes", kFunction,
                    static_cast<unsigned long long>(frame), stream, static_cast<unsigned long long>(packageLength));
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }
    *offset = value;
    *size = bytes;
    return ARRIMXF_OK;
}

int arrimxf_audio_sample_sequence_get(arrimxf_file_t* file, arrimxf_audio_sample_sequence_t* sequence)
{
    if (file == nullptr || sequence == nullptr)
        return arrimxf::NullArgument("arrimxf_audio_sample_sequence_get");
    *sequence = file->reader.audio_sequence;
    return ARRIMXF_OK;
}

// The size covers the largest frame: base samples, plus one when a cycle exists, times bits over
// 8, plus 20, then aligned by arrimxf_align_size32. Example: 24 bits, base 1601, nonzero cycle
// give 4826 before alignment. A null sequence gives 0.
uint32_t arrimxf_audio_channel_offset(const arrimxf_audio_sample_sequence_t* sequence, uint32_t bits_per_sample,
                                      uint32_t alignment)
{
    if (sequence == nullptr) {
        arrimxf_log(0, "%s: called with zero pointer", "arrimxf_audio_channel_offset");
        return 0;
    }
    uint32_t size = bits_per_sample * (sequence->base + (sequence->cycle != 0 ? 1 : 0)) / 8 + 20;
    arrimxf_align_size32(&size, alignment, 20);
    return size;
}

int arrimxf_get_index_entry(arrimxf_file_t* file, uint64_t frame, const uint8_t** entry)
{
    static constexpr const char* kFunction = "arrimxf_get_index_entry";
    if (file == nullptr || entry == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Only files flagged with index entries have an entry array.
    if ((file->state_flags & kArrimxfStateIndexEntries) == 0) {
        arrimxf_log(0, "%s: file has no index entry array", kFunction);
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    // The pointer leads into index_buffer, which arrimxf_index_buffer_init frees and replaces. The
    // logged segment number is 0 when segment_duration is 0.
    const uint8_t* found = arrimxf::IndexEntry(file, frame);
    if (found == nullptr) {
        arrimxf_log(
            0, "%s: load of segment %lu failed", kFunction,
            static_cast<unsigned long>(file->reader.segment_duration != 0 ? frame / file->reader.segment_duration : 0));
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    *entry = found;
    return ARRIMXF_OK;
}

int arrimxf_get_index_data(arrimxf_file_t* file, uint64_t frame, arrimxf_index_data_t* data)
{
    static constexpr const char* kFunction = "arrimxf_get_index_data";
    if (file == nullptr || data == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The package length is the next frame's offset minus this one's. The last frame ends at the
    // footer partition, after adding the run-in.
    uint64_t offset = 0;
    int status = arrimxf_get_cp_offset(file, frame, &offset);
    if (status != ARRIMXF_OK)
        return status;
    const arrimxf_reader& reader = file->reader;
    uint64_t end = 0;
    if (frame + 1 < reader.duration) {
        status = arrimxf_get_cp_offset_nocheck(file, frame + 1, &end);
        if (status != ARRIMXF_OK)
            return status;
    } else if (file->footer_offset == 0 || !arrimxf::FileOffsetOf(file, file->footer_offset, end)) {
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    // A next offset before this one, or a length beyond 32 bits, is no package length.
    if (end < offset || end - offset > UINT32_MAX) {
        arrimxf_log(0, "%s: invalid length for frame %llu", kFunction, static_cast<unsigned long long>(frame));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (!arrimxf::InsideFile(file, offset, end - offset)) {
        arrimxf_log(0, "%s: package of frame %llu runs past the end of the file", kFunction,
                    static_cast<unsigned long long>(frame));
        return ARRIMXF_ERR_INCOMPLETE_PACKAGE;
    }
    *data = arrimxf_index_data_t{};
    data->offset = offset;
    data->length = static_cast<uint32_t>(end - offset);
    // Without an index entry these fields stay zero. Bytes 0 and 1 are signed offsets, byte 2 is
    // flags, and bytes 11 to 14 hold the first slice offset.
    if (const uint8_t* entry = arrimxf::IndexEntry(file, frame)) {
        const ByteView bytes(entry, reader.index_entry_length);
        uint8_t byte = 0;
        bytes.u8(0, byte);
        data->temporal_offset = static_cast<int8_t>(byte);
        bytes.u8(1, byte);
        data->key_frame_offset = static_cast<int8_t>(byte);
        bytes.u8(2, data->flags);
        bytes.be32(11, data->slice_offset);
    }
    // The first sound stream's delta sits at index 2, and the data delta follows the sound_count
    // sound entries.
    if (reader.delta_count > 2)
        data->audio_delta = reader.deltas[2].element_delta;
    if (reader.delta_count > 2 + reader.sound_count)
        data->data_delta = reader.deltas[2 + reader.sound_count].element_delta;
    return ARRIMXF_OK;
}

int arrimxf_picture_essence_descriptor_get(arrimxf_file_t* file, arrimxf_picture_essence_descriptor_t** descriptor)
{
    // The pointer returned leads into the file's reader.
    return GetValue(file, descriptor, "arrimxf_picture_essence_descriptor_get",
                    [](arrimxf_file& f) -> arrimxf_picture_essence_descriptor_t* { return &f.reader.picture; });
}

int arrimxf_number_of_audio_streams_get(arrimxf_file_t* file, uint32_t* count)
{
    return GetValue(file, count, "arrimxf_number_of_audio_streams_get",
                    [](arrimxf_file& f) -> uint32_t { return f.reader.sound_count; });
}

int arrimxf_number_of_data_streams_get(arrimxf_file_t* file, uint32_t* count)
{
    return GetValue(file, count, "arrimxf_number_of_data_streams_get",
                    [](arrimxf_file& f) -> uint32_t { return f.reader.data_stream_count; });
}

int arrimxf_aes3_sound_essence_descriptor_get(arrimxf_file_t* file, uint32_t stream,
                                              arrimxf_sound_essence_descriptor_t** descriptor)
{
    static constexpr const char* kFunction = "arrimxf_aes3_sound_essence_descriptor_get";
    if (file == nullptr || descriptor == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The index must be below sound_count; the descriptor is returned as a pointer into the
    // reader.
    if (stream >= file->reader.sound_count) {
        arrimxf_log(0, "%s: stream_index out of range (%u / %u)", kFunction, stream, file->reader.sound_count);
        return ARRIMXF_ERR_RANGE;
    }
    *descriptor = &file->reader.sound[stream];
    return ARRIMXF_OK;
}

int arrimxf_data_essence_descriptor_get(arrimxf_file_t* file, uint32_t stream,
                                        arrimxf_data_essence_descriptor_t** descriptor)
{
    static constexpr const char* kFunction = "arrimxf_data_essence_descriptor_get";
    if (file == nullptr || descriptor == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Data descriptors are held as pointers in an array of ARRIMXF_MAX_DATA_STREAMS, so an empty
    // slot is refused too.
    if (stream >= file->reader.data_stream_count || stream >= ARRIMXF_MAX_DATA_STREAMS ||
        file->reader.data[stream] == nullptr) {
        arrimxf_log(0, "%s: stream_index out of range (%u / %u)", kFunction, stream, file->reader.data_stream_count);
        return ARRIMXF_ERR_RANGE;
    }
    *descriptor = file->reader.data[stream];
    return ARRIMXF_OK;
}

int arrimxf_timecode_descriptor_get(arrimxf_file_t* file, arrimxf_timecode_descriptor_t** descriptor)
{
    return GetValue(file, descriptor, "arrimxf_timecode_descriptor_get",
                    [](arrimxf_file& f) -> arrimxf_timecode_descriptor_t* { return &f.reader.timecode; });
}

int arrimxf_metadata_variants_get(arrimxf_file_t* file, uint32_t* clip_variant, uint32_t* dynamic_variant)
{
    if (file == nullptr || clip_variant == nullptr || dynamic_variant == nullptr)
        return arrimxf::NullArgument("arrimxf_metadata_variants_get");
    *clip_variant = file->metadata_variant;
    *dynamic_variant = file->reader.dynamic_variant;
    return ARRIMXF_OK;
}

int arrimxf_clip_xml_metadata_get(arrimxf_file_t* file, const arrimxf_xml_metadata_t** xml)
{
    if (file == nullptr || xml == nullptr)
        return arrimxf::NullArgument("arrimxf_clip_xml_metadata_get");
    // The XML pointer is handed out only once the reader has flagged XML as present.
    if (!file->reader.xml_present)
        return ARRIMXF_ERR_NOT_AVAILABLE;
    *xml = &file->reader.xml;
    return ARRIMXF_OK;
}

int arrimxf_descriptive_metadata_get(arrimxf_file_t* file, const arrimxf_dm_list_t** list)
{
    return GetValue(file, list, "arrimxf_descriptive_metadata_get",
                    [](arrimxf_file& f) -> const arrimxf_dm_list_t* { return &f.reader.dm; });
}

int arrimxf_identifications_get(arrimxf_file_t* file, arrimxf_identification_t* records, uint32_t capacity,
                                uint32_t* count)
{
    static constexpr const char* kFunction = "arrimxf_identifications_get";
    if (file == nullptr || records == nullptr || count == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint32_t total = 0;
    // If the count exceeds capacity, NO_SPACE is returned before any record is written. On a later
    // error, records before the failing one are already filled and count is not written.
    int status = arrimxf_get_number_of_identifications(file, &total);
    if (status != ARRIMXF_OK)
        return status;
    if (total > capacity)
        return ARRIMXF_ERR_NO_SPACE;
    for (uint32_t i = 0; i < total; ++i) {
        uint8_t generation[16];
        arrimxf_range_t set{};
        status = arrimxf_find_generation_uid_by_index(file, generation, &set, i);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "error finding generation uid: %ld (%s)", static_cast<long>(status),
                        arrimxf_strerror(status));
            return status;
        }
        status = ReadIdentification(file, ByteView(set), records[i]);
        if (status != ARRIMXF_OK)
            return status;
    }
    *count = total;
    return ARRIMXF_OK;
}

int arrimxf_identification_list_get(arrimxf_file_t* file, uint32_t unused, arrimxf_identification_list_t* list)
{
    static constexpr const char* kFunction = "arrimxf_identification_list_get";
    (void)unused;
    if (file == nullptr || list == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_log(2, "%s: depracted, use arrimxf_identifications_get() instead.", kFunction);
    uint32_t count = 0;
    // The list is filled in place; list->count changes only on success.
    const int status = arrimxf_identifications_get(file, list->records, ARRIMXF_MAX_IDENTIFICATIONS, &count);
    if (status == ARRIMXF_ERR_NO_SPACE)
        arrimxf_log(0, "%s: too many identification sets in MXF clip to fit in the given structure.", kFunction);
    if (status != ARRIMXF_OK)
        return status;
    list->count = count;
    return ARRIMXF_OK;
}

int arrimxf_identification_set_get(arrimxf_file_t* file, uint32_t index, const arrimxf_identification_t** record)
{
    static constexpr const char* kFunction = "arrimxf_identification_set_get";
    if (file == nullptr || record == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_log(2, "%s: depracted, use arrimxf_identifications_get() instead.", kFunction);
    arrimxf_reader& reader = file->reader;
    // The list is built on the first successful call and reused afterwards without being re-read.
    // Pointers returned lead into that cached block.
    if (reader.identification_cache == nullptr) {
        // A failed call gives its block back: repeated calls on a clip they cannot read must not
        // use up the metadata buffer.
        const uint64_t reservedBefore = reader.metadata_used_end;
        uint8_t* block = nullptr;
        int status = arrimxf_static_metadata_buffer_reserve(file, sizeof(arrimxf_identification_list_t), &block);
        if (status != ARRIMXF_OK)
            return status;
        auto* list = reinterpret_cast<arrimxf_identification_list_t*>(block);
        uint32_t count = 0;
        status = arrimxf_identifications_get(file, list->records, ARRIMXF_MAX_IDENTIFICATIONS, &count);
        if (status != ARRIMXF_OK) {
            reader.metadata_used_end = reservedBefore;
            return status;
        }
        list->count = count;
        reader.identification_cache = list;
    }
    // index counts from 0 and must be below the cached count.
    if (index >= reader.identification_cache->count) {
        arrimxf_log(0, "%s", "Identification index out of bounds");
        return ARRIMXF_ERR_PARAMETER;
    }
    *record = &reader.identification_cache->records[index];
    return ARRIMXF_OK;
}

int arrimxf_ul_from_item_name_get(uint8_t* ul16, const char* item_name)
{
    if (ul16 == nullptr || item_name == nullptr)
        return arrimxf::NullArgument("arrimxf_ul_from_item_name_get");
    // Only names carried by a record in the key table resolve; the record's 16-byte UL is copied
    // out.
    const arrimxf_match_key_t* record = arrimxf_key_from_item_name_get(item_name);
    if (record == nullptr)
        return ARRIMXF_ERR_NO_MATCH;
    std::memcpy(ul16, record->ul, 16);
    return ARRIMXF_OK;
}

bool arrimxf_ul_by_item_name_check(const uint8_t* ul16, const char* item_name)
{
    if (ul16 == nullptr || item_name == nullptr) {
        arrimxf_log(0, "%s: ul (%p) or item_name (%p) is a NULL pointer", "arrimxf_ul_by_item_name_check",
                    static_cast<const void*>(ul16), static_cast<const void*>(item_name));
        return false;
    }
    // A name that no record carries matches nothing.
    const arrimxf_match_key_t* record = arrimxf_key_from_item_name_get(item_name);
    return record != nullptr && arrimxf::KeyMatch(ul16, *record) == ARRIMXF_OK;
}

int arrimxf_get_essence_types(arrimxf_file_t* file, uint32_t* picture_type, uint32_t* sound_type)
{
    if (file == nullptr || picture_type == nullptr || sound_type == nullptr)
        return arrimxf::NullArgument("arrimxf_get_essence_types");
    *picture_type = file->reader.picture_type;
    *sound_type = file->reader.sound_type;
    return ARRIMXF_OK;
}

int arrimxf_get_file_layout(arrimxf_file_t* file, uint32_t* layout)
{
    return GetValue(file, layout, "arrimxf_get_file_layout",
                    [](arrimxf_file& f) -> uint32_t { return f.reader.layout; });
}

int arrimxf_get_framerate(arrimxf_file_t* file, arrimxf_rational_t* edit_rate, uint32_t* frame_layout,
                          uint32_t* drop_frame)
{
    if (file == nullptr || edit_rate == nullptr || frame_layout == nullptr || drop_frame == nullptr)
        return arrimxf::NullArgument("arrimxf_get_framerate");
    *edit_rate = file->reader.timecode.edit_rate;
    *frame_layout = file->reader.picture.frame_layout;
    *drop_frame = file->reader.timecode.drop_frame;
    return ARRIMXF_OK;
}

int arrimxf_get_start_timecode(arrimxf_file_t* file, uint64_t* frames)
{
    return GetValue(file, frames, "arrimxf_get_start_timecode",
                    [](arrimxf_file& f) -> uint64_t { return f.reader.timecode.start_timecode; });
}

int arrimxf_get_clip_umid(arrimxf_file_t* file, uint8_t* umid32)
{
    return GetBytes(
        file, umid32, [](const arrimxf_file& f) -> const uint8_t* { return f.reader.package_umid; }, 32,
        "arrimxf_get_clip_umid");
}

int arrimxf_get_last_modified_time(arrimxf_file_t* file, uint8_t* timestamp8)
{
    return GetBytes(
        file, timestamp8, [](const arrimxf_file& f) -> const uint8_t* { return f.reader.modified_date; }, 8,
        "arrimxf_get_last_modified_time");
}

int arrimxf_get_creation_date(arrimxf_file_t* file, uint8_t* timestamp8)
{
    return GetBytes(
        file, timestamp8, [](const arrimxf_file& f) -> const uint8_t* { return f.reader.creation_date; }, 8,
        "arrimxf_get_creation_date");
}

// Finds the largest frame whose package starts before file_offset and ends at or before it. The
// frame number is built bit by bit from the top, which is valid only when package offsets grow
// with the frame number. Example: limit 10, 1000-byte packages from 0, file_offset 5500: 8 fails,
// 4 fits, 6 fails, 5 ends at 6000 and fails, so the result is 4.
int arrimxf_get_last_frame_before_offset(arrimxf_file_t* file, uint64_t file_offset, uint64_t* frame)
{
    static constexpr const char* kFunction = "arrimxf_get_last_frame_before_offset";
    if (file == nullptr || frame == nullptr)
        return arrimxf::NullArgument(kFunction);
    const arrimxf_reader& reader = file->reader;
    const bool indexed = (file->state_flags & kArrimxfStateIndexEntries) != 0;
    // Indexed files need a segment duration, and unindexed ones a constant package size, before
    // any offsets are looked up.
    if (indexed && reader.segment_duration == 0) {
        arrimxf_log(0, "%s: no segment duration set!", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (!indexed && reader.constant_package_size == 0) {
        arrimxf_log(0, "%s: no content package size set!", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    int status = arrimxf_init_cp_internals(file);
    if (status != ARRIMXF_OK)
        return status;
    // Candidates lie below the duration: beyond it no package offset exists.
    const uint64_t limit =
        (file->state_flags & kArrimxfStateRecoveryNeeded) != 0 ? reader.entries_known : reader.duration;
    uint64_t result = 0;
    bool found = false;
    for (int bit = 63; bit >= 0; --bit) {
        const uint64_t candidate = result | (uint64_t{1} << bit);
        if (candidate >= limit)
            continue;
        uint64_t offset = 0;
        if (arrimxf_get_cp_offset_nocheck(file, candidate, &offset) != ARRIMXF_OK || offset >= file_offset)
            continue;
        uint64_t end = 0;
        // For indexed files a package ends where the next one starts. The last one ends at the
        // footer partition, or at the file size when there is none.
        if (indexed) {
            if (candidate + 1 < limit) {
                if (arrimxf_get_cp_offset_nocheck(file, candidate + 1, &end) != ARRIMXF_OK)
                    continue;
            } else if (file->footer_offset == 0 || !arrimxf::FileOffsetOf(file, file->footer_offset, end)) {
                end = file->file_size;
            }
        } else if (!arrimxf::AddU64(offset, reader.constant_package_size, end)) {
            continue;
        }
        if (end > file_offset)
            continue;
        result = candidate;
        found = true;
    }
    // If no candidate was found the result stays 0, which is returned only if frame 0 itself lies
    // before file_offset.
    if (!found) {
        uint64_t offset = 0;
        uint64_t end = 0;
        if (limit == 0 || arrimxf_get_cp_offset_nocheck(file, 0, &offset) != ARRIMXF_OK)
            return ARRIMXF_ERR_INVALID_DATA;
        if (indexed) {
            if (limit > 1 && arrimxf_get_cp_offset_nocheck(file, 1, &end) != ARRIMXF_OK)
                return ARRIMXF_ERR_INVALID_DATA;
        } else {
            end = offset + reader.constant_package_size;
        }
        if (end > file_offset || offset >= file_offset)
            return ARRIMXF_ERR_INVALID_DATA;
    }
    arrimxf_log(4, "%s: last frame id %llu", kFunction, static_cast<unsigned long long>(result));
    *frame = result;
    return ARRIMXF_OK;
}
