// The picture and data essence descriptors, and the reservations from the clip's metadata buffer
// that hold their records.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/metadata/MxfSubdescriptors.h"
#include "mxf/read/MxfReader.h"

#include <cstring>

namespace {

using arrimxf::ByteView;
using arrimxf::FindItem;

constexpr uint32_t kTwoByteLengths = 2;

// An optional item: 0 with `present` false when it is absent, else FindItem's status.
int FindOptional(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, ByteView& item, bool& present)
{
    const int status = FindItem(file, set, record, kTwoByteLengths, item);
    present = status == ARRIMXF_OK;
    return status == ARRIMXF_ERR_NO_MATCH ? ARRIMXF_OK : status;
}

int InvalidTag(bool& present, const char* what)
{
    present = false;
    arrimxf_log(0, "%s: invalid %s tag", "arrimxf_parse_picture_essence_descriptor", what);
    return ARRIMXF_ERR_INVALID_DATA;
}

// An optional fixed-width item: absent leaves the value; a wrong width is -9 with the message.
int Optional(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t width, uint64_t& value,
             bool& present, const char* what)
{
    ByteView item;
    const int status = FindOptional(file, set, record, item, present);
    if (status != ARRIMXF_OK || !present)
        return status;
    if (item.size() != width || !item.be(0, width, value))
        return InvalidTag(present, what);
    return ARRIMXF_OK;
}

// Optional() into a field of its own type: absent leaves 0 there.
template <typename T>
int OptionalField(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t width, T& field,
                  bool& present, const char* what)
{
    uint64_t value = 0;
    const int status = Optional(file, set, record, width, value, present, what);
    if (status != ARRIMXF_OK)
        return status;
    field = present ? static_cast<T>(value) : T{};
    return ARRIMXF_OK;
}

int OptionalLabel(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint8_t* label, bool& present,
                  const char* what)
{
    ByteView item;
    const int status = FindOptional(file, set, record, item, present);
    if (status != ARRIMXF_OK || !present)
        return status;
    if (item.size() != 16)
        return InvalidTag(present, what);
    item.copy(0, label, 16);
    return ARRIMXF_OK;
}

} // namespace

int arrimxf_static_metadata_buffer_reserve(arrimxf_file_t* file, uint64_t size, uint8_t** block)
{
    static constexpr const char* kFunction = "arrimxf_static_metadata_buffer_reserve";
    if (file == nullptr || block == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    if (file->metadata_buffer == nullptr) {
        arrimxf_log(0, "%s: static_metadata_buffer not available", kFunction);
        return ARRIMXF_ERR_INTERNAL;
    }
    const uint64_t remaining = arrimxf_metadata_buffer_size_remain(file);
    // Blocks stay 8-aligned so that records placed in them are aligned.
    uint64_t rounded = size;
    if (rounded % 8 != 0)
        rounded += 8 - rounded % 8;
    if (rounded < size || rounded > remaining) {
        arrimxf_log(0, "%s: requested %lu but only %lu remaining", kFunction, static_cast<unsigned long>(size),
                    static_cast<unsigned long>(remaining));
        return ARRIMXF_ERR_NO_SPACE;
    }
    reader.metadata_used_end += rounded;
    *block = file->metadata_buffer + (file->metadata_buffer_size - reader.metadata_used_end);
    std::memset(*block, 0, rounded);
    return ARRIMXF_OK;
}

uint64_t arrimxf_metadata_buffer_size_remain(arrimxf_file_t* file)
{
    if (file == nullptr || file->metadata_buffer == nullptr)
        return 0;
    const uint64_t used = file->reader.metadata_used_end + file->reader.metadata_used_start;
    return used < file->metadata_buffer_size ? file->metadata_buffer_size - used : 0;
}

int arrimxf_parse_picture_essence_descriptor(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_parse_picture_essence_descriptor";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    arrimxf_picture_essence_descriptor_t& picture = reader.picture;
    picture = arrimxf_picture_essence_descriptor_t{};
    uint8_t* block = nullptr;
    int status = arrimxf_static_metadata_buffer_reserve(
        file, sizeof(arrimxf_picture_essence_processing_subdescriptor_t), &block);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: could not alloc buffer for picture essence subdescriptor", kFunction);
        return status;
    }
    picture.processing = reinterpret_cast<arrimxf_picture_essence_processing_subdescriptor_t*>(block);
    if (reader.picture_descriptor_key == nullptr) {
        arrimxf_log(0, "%s: no picture essence descriptor found", kFunction);
        return ARRIMXF_ERR_NO_MATCH;
    }
    arrimxf_range_t found{};
    uint32_t lengthSize = 0;
    status =
        arrimxf_find_section_with_len(file, &found, &lengthSize, file->header_metadata, reader.picture_descriptor_key);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no picture essence descriptor found", kFunction);
        return status;
    }
    const ByteView set(found);
    uint64_t value = 0;
    bool present = false;
    status = OptionalField(file, set, arrimxf_key_picture_essence_image_start_offset, 4, picture.image_start_offset,
                           present, "image start offset");
    if (status != ARRIMXF_OK)
        return status;
    picture.image_start_offset_present = present;
    status = OptionalField(file, set, arrimxf_key_picture_essence_image_end_offset, 4, picture.image_end_offset,
                           present, "image end offset");
    if (status != ARRIMXF_OK)
        return status;
    picture.image_end_offset_present = present;

    uint64_t width = 0;
    uint64_t height = 0;
    status = arrimxf::ReadUintItem(file, set, arrimxf_key_picture_essence_stored_width, kTwoByteLengths, 4, width);
    if (status == ARRIMXF_OK)
        status =
            arrimxf::ReadUintItem(file, set, arrimxf_key_picture_essence_stored_height, kTwoByteLengths, 4, height);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: invalid container height tag", kFunction);
        return status;
    }
    picture.stored_width = static_cast<uint32_t>(width);
    picture.stored_height = static_cast<uint32_t>(height);
    arrimxf_log(4, "%s: video stored (container) size %lux%lu", kFunction, static_cast<unsigned long>(width),
                static_cast<unsigned long>(height));
    bool presentHeight = false;
    status = Optional(file, set, arrimxf_key_picture_essence_sampled_width, 4, width, present, "container height");
    if (status == ARRIMXF_OK)
        status = Optional(file, set, arrimxf_key_picture_essence_sampled_height, 4, height, presentHeight,
                          "container height");
    if (status != ARRIMXF_OK)
        return status;
    picture.sampled_width = present ? static_cast<uint32_t>(width) : picture.stored_width;
    picture.sampled_height = presentHeight ? static_cast<uint32_t>(height) : picture.stored_height;
    status = Optional(file, set, arrimxf_key_picture_essence_display_width, 4, width, present, "display height");
    if (status == ARRIMXF_OK)
        status =
            Optional(file, set, arrimxf_key_picture_essence_display_height, 4, height, presentHeight, "display height");
    if (status != ARRIMXF_OK)
        return status;
    picture.display_width = present ? static_cast<uint32_t>(width) : picture.sampled_width;
    picture.display_height = presentHeight ? static_cast<uint32_t>(height) : picture.sampled_height;
    status = OptionalField(file, set, arrimxf_key_picture_essence_display_x_offset, 4, picture.display_x_offset,
                           present, "display x offset");
    if (status == ARRIMXF_OK)
        status = OptionalField(file, set, arrimxf_key_picture_essence_display_y_offset, 4, picture.display_y_offset,
                               present, "display y offset");
    if (status != ARRIMXF_OK)
        return status;

    ByteView rate;
    status = FindItem(file, set, arrimxf_key_file_descriptor_sample_rate, kTwoByteLengths, rate);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no sample rate found in picture essence descriptor", kFunction);
        return status;
    }
    uint32_t numerator = 0;
    uint32_t denominator = 0;
    // Every later rate division relies on both parts being non-zero.
    if (rate.size() != 8 || !rate.be32(0, numerator) || !rate.be32(4, denominator) || numerator == 0 ||
        denominator == 0) {
        arrimxf_log(0, "%s: invalid sample rate tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    reader.timecode.edit_rate = {numerator, denominator};

    bool depthPresent = false;
    status = OptionalField(file, set, arrimxf_key_picture_essence_frame_layout, 1, picture.frame_layout, present,
                           "frame layout");
    if (status == ARRIMXF_OK)
        status = OptionalField(file, set, arrimxf_key_cdci_component_depth, 4, picture.component_depth, depthPresent,
                               "component depth descriptor");
    if (status != ARRIMXF_OK)
        return status;
    status = Optional(file, set, arrimxf_key_rgba_picture_essence_scanning_direction, 1, value, present,
                      "scanning direction descriptor");
    if (status != ARRIMXF_OK)
        return status;
    if (present) {
        picture.processing->flip_present = 1;
        picture.processing->flop_present = 1;
        picture.processing->flip = (value == 2 || value == 3) ? 1 : 0;
        picture.processing->flop = (value == 1 || value == 3) ? 1 : 0;
    }
    status =
        Optional(file, set, arrimxf_key_picture_essence_aspect_ratio, 8, value, present, "aspect ratio descriptor");
    if (status != ARRIMXF_OK)
        return status;
    if (present)
        picture.aspect_ratio = {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};

    ByteView coding;
    status = FindItem(file, set, arrimxf_key_picture_essence_coding, kTwoByteLengths, coding);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: did not find coding label descriptor tag (%ld/%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    if (coding.size() != 16) {
        arrimxf_log(0, "%s: invalid coding label descriptor tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const bool deep = picture.component_depth == 13;
    if (arrimxf::KeyMatch(coding.data(), arrimxf_key_arriraw_picture_essence_coding) == ARRIMXF_OK) {
        std::memcpy(picture.picture_essence_coding,
                    deep ? arrimxf_key_arriraw_essence_13_bit_coding.ul
                         : arrimxf_key_arriraw_essence_12_bit_reverse_coding.ul,
                    16);
    } else if (arrimxf::KeyMatch(coding.data(), arrimxf_key_arriraw_hde_picture_essence_coding) == ARRIMXF_OK) {
        std::memcpy(picture.picture_essence_coding,
                    deep ? arrimxf_key_arriraw_essence_13_bit_high_density_coding.ul
                         : arrimxf_key_arriraw_essence_12_bit_high_density_coding.ul,
                    16);
    } else {
        coding.copy(0, picture.picture_essence_coding, 16);
    }
    if (!depthPresent) {
        status = arrimxf_component_depth_from_picture_essence_coding(&picture);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "arrimxf_component_depth_from_picture_essence_coding failed: %ld (%s)",
                        static_cast<long>(status), arrimxf_strerror(status));
            return status;
        }
    }
    status = OptionalField(file, set, arrimxf_key_picture_essence_stored_f2_offset, 4, picture.stored_f2_offset,
                           present, "stored f2 offset descriptor");
    if (status != ARRIMXF_OK)
        return status;
    picture.stored_f2_offset_present = present;
    status = OptionalField(file, set, arrimxf_key_picture_essence_display_f2_offset, 4, picture.display_f2_offset,
                           present, "display f2 offset descriptor");
    if (status != ARRIMXF_OK)
        return status;
    picture.display_f2_offset_present = present;
    ByteView lineMap;
    status = FindItem(file, set, arrimxf_key_picture_essence_video_line_map, kTwoByteLengths, lineMap);
    if (status == ARRIMXF_OK) {
        if (lineMap.size() != 16) {
            arrimxf_log(0, "%s: invalid video line map descriptor tag", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        lineMap.be32(8, picture.video_line_map_first);
        lineMap.be32(12, picture.video_line_map_second);
    } else if (status != ARRIMXF_ERR_NO_MATCH) {
        return status;
    }
    status = OptionalLabel(file, set, arrimxf_key_picture_essence_transfer_characteristic,
                           picture.transfer_characteristic, present, "transfer characteristics label descriptor");
    if (status == ARRIMXF_OK)
        status = OptionalLabel(file, set, arrimxf_key_picture_essence_color_primaries, picture.color_primaries, present,
                               "color primaries descriptor");
    if (status != ARRIMXF_OK)
        return status;

    ByteView subdescriptors;
    status = FindItem(file, set, arrimxf_key_sub_descriptors, kTwoByteLengths, subdescriptors);
    if (status == ARRIMXF_OK) {
        status = arrimxf::ParsePictureSubdescriptors(file, subdescriptors);
        if (status != ARRIMXF_OK)
            return status;
    } else if (status != ARRIMXF_ERR_NO_MATCH) {
        return status;
    }

    if (reader.picture_type == ARRIMXF_PICTURE_MPEG || reader.picture_type == ARRIMXF_PICTURE_PRORES) {
        status = OptionalLabel(file, set, arrimxf_key_picture_essence_coding_equations, picture.coding_equations,
                               present, "essence coding equations label");
        if (status != ARRIMXF_OK)
            return status;
        picture.coding_equations_present = present;
        uint64_t horizontal = 0;
        uint64_t vertical = 0;
        if (arrimxf::ReadUintItem(file, set, arrimxf_key_cdci_horizontal_subsampling, kTwoByteLengths, 4, horizontal) !=
            ARRIMXF_OK) {
            arrimxf_log(0, "%s: invalid horizontal subsampling tag", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        if (arrimxf::ReadUintItem(file, set, arrimxf_key_cdci_vertical_subsampling, kTwoByteLengths, 4, vertical) !=
            ARRIMXF_OK) {
            arrimxf_log(0, "%s: invalid vertical subsampling tag", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        picture.horizontal_subsampling = static_cast<uint8_t>(horizontal);
        picture.vertical_subsampling = static_cast<uint8_t>(vertical);
        arrimxf_log(4, "%s: horizontal subsampling %lu", kFunction, static_cast<unsigned long>(horizontal));
        arrimxf_log(4, "%s: vertical subsampling %lu", kFunction, static_cast<unsigned long>(vertical));
    }
    if ((reader.picture_type == ARRIMXF_PICTURE_ARRIRAW || reader.picture_type == ARRIMXF_PICTURE_ARRIRAW_HDE) &&
        file->metadata_variant != 3) {
        picture.processing->cfa_layout_present = 1;
        uint64_t pattern = 0;
        if (arrimxf::ReadUintItem(file, set, arrimxf_key_arriraw_bayer_pattern_descriptor, kTwoByteLengths, 4,
                                  pattern) != ARRIMXF_OK) {
            arrimxf_log(0, "%s: invalid bayer pattern descriptor tag", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        status = arrimxf_metadata_convert_bayer_pattern_to_cfa_layout(static_cast<uint32_t>(pattern),
                                                                      picture.processing->cfa_layout);
        if (status != ARRIMXF_OK)
            return status;
    } else if (reader.picture_type == ARRIMXF_PICTURE_MPEG) {
        if (Optional(file, set, arrimxf_key_mpeg_video_bit_rate, 4, value, present, "video bit rate") == ARRIMXF_OK &&
            present)
            picture.bit_rate = static_cast<uint32_t>(value);
        arrimxf_log(4, "%s: video average rate %llu", kFunction, static_cast<unsigned long long>(picture.bit_rate));
        if (Optional(file, set, arrimxf_key_mpeg_video_maximum_gop_size, 2, value, present, "maximum gop") ==
                ARRIMXF_OK &&
            present)
            picture.maximum_gop_size = static_cast<uint16_t>(value);
        arrimxf_log(4, "%s: video maximum gop %u", kFunction, picture.maximum_gop_size);
        status = Optional(file, set, arrimxf_key_mpeg_video_b_picture_count, 2, value, present, "b picture count");
        if (status != ARRIMXF_OK)
            return status;
        if (present)
            picture.b_picture_count = static_cast<uint16_t>(value);
        arrimxf_log(4, "%s: video b picture count %u", kFunction, picture.b_picture_count);
        status = Optional(file, set, arrimxf_key_mpeg_video_closed_gop_flag, 1, value, present, "closed gop");
        if (status != ARRIMXF_OK)
            return status;
        if (present)
            picture.closed_gop = value != 0 ? 1 : 0;
        arrimxf_log(4, "%s: video closed gop %u", kFunction, picture.closed_gop);
        status = Optional(file, set, arrimxf_key_picture_essence_image_alignment_offset, 4, value, present,
                          "image alignment offset");
        if (status != ARRIMXF_OK)
            return status;
        if (present)
            picture.image_alignment_offset = static_cast<uint8_t>(value);
        status = Optional(file, set, arrimxf_key_picture_essence_field_dominance, 1, value, present, "field dominance");
        if (status != ARRIMXF_OK)
            return status;
        if (present)
            picture.field_dominance = static_cast<uint8_t>(value);
    }
    return ARRIMXF_OK;
}

int arrimxf_data_stream_subdescriptor_common_parse(arrimxf_file_t* file, arrimxf_data_stream_t* record,
                                                   const uint8_t* set_key, arrimxf_range_t set)
{
    static constexpr const char* kFunction = "arrimxf_data_stream_subdescriptor_common_parse";
    if (file == nullptr || record == nullptr || set_key == nullptr || set.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView sub(set);
    std::memcpy(record->set_ul, set_key, 16);
    int status = arrimxf::CopyItem(file, sub, arrimxf_key_linked_data_stream_id, kTwoByteLengths,
                                   record->linked_data_stream_id, 16);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: did not find data stream id in subdescriptor: %ld (%s)", kFunction,
                    static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    status = arrimxf_read_local_tag_utf16_string_via_key(file, &record->data_scheme_uri, set,
                                                         &arrimxf_key_data_stream_scheme_uri, kTwoByteLengths, true);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: did not find data stream scheme uri in subdescriptor: %ld (%s)", kFunction,
                    static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    uint64_t value = 0;
    if (arrimxf::ReadUintItem(file, sub, arrimxf_key_data_stream_sample_rate, kTwoByteLengths, 8, value) ==
        ARRIMXF_OK) {
        record->sample_rate_present = 1;
        record->sample_rate = {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
    }
    return ARRIMXF_OK;
}

int arrimxf_parse_data_essence_descriptor(arrimxf_file_t* file, uint32_t index)
{
    static constexpr const char* kFunction = "arrimxf_parse_data_essence_descriptor";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    if (index >= ARRIMXF_MAX_DATA_STREAMS || reader.data_descriptor_key == nullptr) {
        arrimxf_log(0, "%s: no data essence descriptor %u found", kFunction, index);
        return ARRIMXF_ERR_RANGE;
    }
    // The index-th set with the data descriptor key.
    arrimxf::ByteView range(file->header_metadata);
    ByteView set;
    const uint8_t* key = nullptr;
    uint32_t seen = 0;
    uint64_t offset = 0;
    for (;;) {
        arrimxf::KlvItem item;
        int status = arrimxf::FindItemOffset(range.from(offset), reader.data_descriptor_key, item);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: no data essence descriptor %u found", kFunction, index);
            return status;
        }
        const ByteView rest = range.from(offset);
        if (!rest.sub(item.valueOffset(), item.valueLength, set))
            return ARRIMXF_ERR_INVALID_DATA;
        key = rest.data() + item.offset;
        if (seen++ == index)
            break;
        offset += item.valueOffset() + item.valueLength;
    }
    if (reader.data[index] == nullptr) {
        uint8_t* block = nullptr;
        const int status =
            arrimxf_static_metadata_buffer_reserve(file, sizeof(arrimxf_data_essence_descriptor_t), &block);
        if (status != ARRIMXF_OK)
            return status;
        reader.data[index] = reinterpret_cast<arrimxf_data_essence_descriptor_t*>(block);
    }
    arrimxf_data_essence_descriptor_t& data = *reader.data[index];
    std::memcpy(data.set_ul, key, 16);
    uint64_t value = 0;
    if (arrimxf::ReadUintItem(file, set, arrimxf_key_file_descriptor_linked_track_id, kTwoByteLengths, 4, value) !=
        ARRIMXF_OK) {
        arrimxf_log(0, "%s: invalid linked track ID tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    data.linked_track_id = static_cast<uint32_t>(value);
    if (arrimxf::ReadUintItem(file, set, arrimxf_key_file_descriptor_sample_rate, kTwoByteLengths, 8, value) !=
        ARRIMXF_OK) {
        arrimxf_log(0, "%s: invalid file descriptor sample rate tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    data.sample_rate = {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
    if (arrimxf::CopyItem(file, set, arrimxf_key_file_descriptor_essence_container, kTwoByteLengths,
                          data.essence_container, 16) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: invalid essencecontainer tag", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    ByteView batch;
    uint32_t count = 0;
    uint32_t elementSize = 0;
    if (FindItem(file, set, arrimxf_key_sub_descriptors, kTwoByteLengths, batch) != ARRIMXF_OK ||
        !batch.be32(0, count) || !batch.be32(4, elementSize) || elementSize != 16 ||
        uint64_t{count} * 16 > batch.remaining(8)) {
        arrimxf_log(0, "%s: invalid sub descriptors tag in data essence descriptor", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    data.stream_count = 0;
    for (uint32_t i = 0; i < count && i < ARRIMXF_MAX_DATA_SUBDESCRIPTORS; ++i) {
        const uint8_t* uid = batch.at(8 + uint64_t{i} * 16, 16);
        arrimxf_data_stream_t& stream = data.streams[i];
        const uint8_t* subKey = nullptr;
        arrimxf_range_t subValue{};
        bool device = false;
        int status =
            arrimxf_find_set_by_instance_uid(file, uid, &subKey, &arrimxf_key_data_stream_subdescriptor, &subValue);
        if (status != ARRIMXF_OK) {
            status = arrimxf_find_set_by_instance_uid(file, uid, &subKey, &arrimxf_key_data_stream_device_subdescriptor,
                                                      &subValue);
            device = true;
        }
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: subdescriptor #%u not found", kFunction, i);
            return status;
        }
        status = arrimxf_data_stream_subdescriptor_common_parse(file, &stream, subKey, subValue);
        if (status != ARRIMXF_OK)
            return status;
        if (device) {
            struct
            {
                const arrimxf_match_key_t* record;
                arrimxf_utf16_string_t* target;
                const char* name;
            } const strings[] = {
                {&arrimxf_key_device_creator_name, &stream.device_creator_name, "device creator name"},
                {&arrimxf_key_device_product_name, &stream.device_product_name, "device product name"},
                {&arrimxf_key_device_version, &stream.device_version, "device version"},
                {&arrimxf_key_device_instance_identifier, &stream.device_instance_identifier,
                 "device instance identifier"},
            };
            for (const auto& entry : strings) {
                status = arrimxf_read_local_tag_utf16_string_via_key(file, entry.target, subValue, entry.record,
                                                                     kTwoByteLengths, true);
                if (status != ARRIMXF_OK) {
                    arrimxf_log(0, "%s: did not find %s in subdescriptor #%u: %ld (%s)", kFunction, entry.name, i,
                                static_cast<long>(status), arrimxf_strerror(status));
                    return status;
                }
            }
        }
        ++data.stream_count;
    }
    return ARRIMXF_OK;
}
