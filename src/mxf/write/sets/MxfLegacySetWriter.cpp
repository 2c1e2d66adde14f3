// Legacy (variant 1) static metadata: the element headers inside the ARRI colour processing
// metadata set and the sizing and conversion of its 3D LUT elements.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/write/MxfWriterInternal.h"

#include <cstring>

namespace arrimxf::writer {

namespace {

constexpr uint64_t kItemHead = 6;            // 2-byte local tag, 4-byte BER length
constexpr uint64_t kMaxBer4Value = 0xFFFFFF; // largest value a 4-byte BER length can carry
constexpr const char* kElementNames[kLegacyElementTypes] = {
    "arri_binary_metadata_wrapping", "arri_look_video_parameters_v2", "arri_look_lut_design_data",
    "arri_look_3d_lut_data[0]",      "arri_look_3d_lut_data[1]",      "arri_look_3d_lut_data[2]",
    "arri_look_3d_lut_data[3]",      "arri_look_information"};

void PutItemHead(uint8_t* at, uint16_t tag, uint64_t length)
{
    at[0] = static_cast<uint8_t>(tag >> 8);
    at[1] = static_cast<uint8_t>(tag);
    at[2] = 0x83;
    at[3] = static_cast<uint8_t>(length >> 16);
    at[4] = static_cast<uint8_t>(length >> 8);
    at[5] = static_cast<uint8_t>(length);
}

// The value must start 4-aligned from the block start: the element head sits 6 bytes before it,
// so the fill makes (at - 6) a multiple of 4. A fill item is at least its own 6-byte head.
uint64_t FillBefore(uint64_t at)
{
    const uint64_t gap = (4 - (at + 2) % 4) % 4;
    return gap == 0 ? 0 : kItemHead + (gap + 2) % 4;
}

} // namespace

arrimxf_match_key_t LegacyElementKey(uint32_t type)
{
    switch (type) {
    case 0:
        return arrimxf_key_arri_binary_metadata_wrapping;
    case 1:
        return arrimxf_key_arri_look_video_parameters_v2;
    case 2:
        return arrimxf_key_arri_look_lut_design_data;
    case 7:
        return arrimxf_key_arri_look_information;
    default: {
        arrimxf_match_key_t record = arrimxf_key_arri_look_3d_lut_data;
        record.ul[15] = static_cast<uint8_t>((type - 3) & 0xFF);
        return record;
    }
    }
}

int64_t arrimxf_legacy_md_element_header_write(LegacyElements* elements, uint8_t* block, uint64_t at, uint64_t room,
                                               uint32_t type, uint64_t length)
{
    static constexpr const char* kFunction = "arrimxf_legacy_md_element_header_write";
    if (elements == nullptr || block == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (type >= kLegacyElementTypes) {
        arrimxf_log(0, "%s: invalid type %u", kFunction, type);
        return ARRIMXF_ERR_RANGE;
    }
    const uint64_t fill = FillBefore(at);
    if (fill > room) {
        arrimxf_log(0, "%s: fill item does not fit, %lu > %lu", kFunction, static_cast<unsigned long>(fill),
                    static_cast<unsigned long>(room));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // Checked in 64 bits: the header, the value and what the 4-byte length field can say.
    const uint64_t left = room - fill;
    if (length > kMaxBer4Value || length > left || kItemHead > left - length) {
        arrimxf_log(0, "%s: data element %s does not fit, %lu > %lu", kFunction, kElementNames[type],
                    static_cast<unsigned long>(length > kMaxBer4Value ? length : kItemHead + length),
                    static_cast<unsigned long>(length > kMaxBer4Value ? kMaxBer4Value : left));
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (fill != 0) {
        PutItemHead(block + at, elements->fillTag, fill - kItemHead);
        std::memset(block + at + kItemHead, 0, fill - kItemHead);
    }
    PutItemHead(block + at + fill, elements->tags[type], length);
    elements->offset[type] = at + fill + kItemHead;
    elements->length[type] = length;
    return static_cast<int64_t>(fill + kItemHead);
}

int LegacyLutElementSize(const arrimxf_lut3d_t& lut, uint64_t* size)
{
    // The converted block holds the target colour-space name: its length moves the samples.
    char name[64];
    size_t nameLength = 0;
    const int status = arrimxf_color_encoding_to_color_space_name(&lut.target_color_encoding, name, &nameLength);
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t mesh = lut.mesh_points_per_channel;
    *size = arrimxf_arri_lut_data_offset_get(static_cast<uint32_t>(nameLength)) + mesh * mesh * mesh * 3 * 2;
    return ARRIMXF_OK;
}

int64_t LegacyLutElementWrite(LegacyElements* elements, uint8_t* block, uint64_t at, uint64_t room,
                              const arrimxf_lut3d_t& lut, uint32_t* type)
{
    static constexpr const char* kFunction = "arrimxf_legacy_lut_element_write";
    if (elements == nullptr || block == nullptr)
        return arrimxf::NullArgument(kFunction);
    uint64_t size = 0;
    int status = LegacyLutElementSize(lut, &size);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: LUT conversion failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    // The LUT's slot follows from its identifier, the head's size only from the position: the
    // LUT is converted in place behind the head, which is written once the slot is known, so that
    // a refused LUT leaves no header.
    const uint64_t headLength = FillBefore(at) + kItemHead;
    if (room < headLength || size > room - headLength) {
        arrimxf_log(0, "%s: data element %s does not fit, %lu > %lu", kFunction, "arri_look_3d_lut_data",
                    static_cast<unsigned long>(size + headLength), static_cast<unsigned long>(room));
        return ARRIMXF_ERR_NO_SPACE;
    }
    uint8_t* converted = block + at + headLength;
    uint32_t index = 0;
    status = arrimxf_lut3d_rdd55_to_legacy(&lut, &index, converted);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: LUT conversion failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    if (index > 3) {
        arrimxf_log(0, "%s: invalid LUT type %lu", kFunction, static_cast<unsigned long>(index));
        return ARRIMXF_ERR_RANGE;
    }
    const int64_t head = arrimxf_legacy_md_element_header_write(elements, block, at, room, 3 + index, size);
    if (head < 0)
        return head;
    if (type != nullptr)
        *type = 3 + index;
    return head + static_cast<int64_t>(size);
}

} // namespace arrimxf::writer
