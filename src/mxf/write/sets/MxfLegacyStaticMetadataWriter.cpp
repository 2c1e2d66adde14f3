// Static metadata of a legacy (variant 1) clip: the ARRI colour processing metadata set holding
// the 4,096-byte header block, the look information, the video parameters and LUT design data
// (from the clip's descriptive metadata) and the 3D LUTs, each value 4-byte aligned in the set.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/write/sets/MxfSetWriter.h"

#include <bit>

namespace arrimxf::writer {

namespace {

constexpr const char* kLegacyFunction = "arrimxf_write_arri_legacy_metadata";
// Name under which every log line of this file appears, whichever helper writes it.
constexpr uint64_t kLegacyDesignNameLength = 64;
constexpr uint64_t kLegacyElementSlack = 9 + 6; // largest alignment fill and the item head

// A DM set carries a payload by its name, or by the schema path at the end of its name or URI.
bool DmSetIs(const arrimxf_dm_set_t& set, const char* name, const char* path)
{
    // True when tail is a suffix of text; an empty tail matches any text.
    auto endsWith = [](const char* text, const char* tail) {
        const size_t length = std::strlen(text);
        const size_t tailLength = std::strlen(tail);
        return length >= tailLength && std::strcmp(text + length - tailLength, tail) == 0;
    };
    // One byte more than the name's UTF-16 storage, for the terminator; the same buffer then takes
    // the schema URI.
    char text[sizeof set.name.text + 1];
    int status = arrimxf_metadata_convert_utf16_to_cstr(&set.name, text, sizeof text);
    // A name that does not convert only skips this set: it is logged, and FindDmSet goes on with
    // the next set.
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of DM schema uri failed: %ld (%s)", kLegacyFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return false;
    }
    // Checked in order: exact name, then a path suffix of the name, then a path suffix of the
    // schema URI, so a name ending in the schema path matches without any URI.
    if (std::strcmp(text, name) == 0 || endsWith(text, path))
        return true;
    if (set.schema_uri_present == 0)
        return false;
    status = arrimxf_metadata_convert_utf16_to_cstr(&set.schema_uri, text, sizeof text);
    // A failed URI conversion counts as no match and is not logged.
    return status == ARRIMXF_OK && endsWith(text, path);
}

// First set in list order that has a payload and matches by DmSetIs; nullptr when none does.
const arrimxf_dm_set_t* FindDmSet(const arrimxf_dm_list_t& list, const char* name, const char* path)
{
    // A count above ARRIMXF_MAX_DM_SETS is treated as an empty list rather than read past the sets
    // array.
    const uint32_t count = list.count <= ARRIMXF_MAX_DM_SETS ? list.count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (list.sets[i].payload != nullptr && DmSetIs(list.sets[i], name, path))
            return &list.sets[i];
    }
    return nullptr;
}

// One element value: a head and an optional tail (the LUT design data's padded name and its value).
struct LegacyValue
{
    // Element type handed to the element header writer.
    uint32_t type = 0;
    const uint8_t* head = nullptr;
    uint64_t headLength = 0;
    // Copied right after the head with no fill between; a zero tailLength skips the copy, so tail
    // may then be null.
    const uint8_t* tail = nullptr;
    uint64_t tailLength = 0;

    // Length announced in the element header; for the LUT design data this is 64 plus the value
    // length.
    uint64_t size() const { return headLength + tailLength; }
};

// The converted values, kept on the stack while the set is written; the LUT design data's value
// is the conversion's own and goes back with it.
struct LegacySources
{
    LegacySources() = default;
    // Copying is deleted because the destructor frees the design conversion, which a copy would
    // free a second time.
    LegacySources(const LegacySources&) = delete;
    LegacySources& operator=(const LegacySources&) = delete;
    ~LegacySources()
    {
        // Only a successful conversion is freed, so a failed or absent one is never released.
        if (designConverted)
            arrimxf_metadata_convert_lut_design_data_from_json_free(&design);
    }

    // Filled by the 4k conversion, then patched at offsets 44, 48 and 196 before it is written
    // whole.
    arrimxf_arri_file_header_t header{};
    // Capacity handed to the look conversion; the length it returns, not this size, goes into the
    // element.
    uint8_t look[76 + 2 * sizeof(arrimxf_utf16_string_t)] = {};
    arrimxf_look_video_parameters_t parameters{};
    uint8_t designName[kLegacyDesignNameLength] = {};
    arrimxf_lut_design_data_t design{};
    bool designConverted = false;
    // Filled in writing order: header, look, then optionally the video parameters and the LUT
    // design data; count says how many are used.
    LegacyValue values[4];
    uint32_t count = 0;
};

// Logs the failed conversion and passes its status through, so callers can return it directly.
int LegacyFailure(const char* what, int status)
{
    arrimxf_log(0, "%s: conversion of %s failed, %ld (%s)", kLegacyFunction, what, static_cast<long>(status),
                arrimxf_strerror(status));
    return status;
}

// Header block, look information, video parameters and LUT design data, in writing order.
int LegacyValues(const BuilderConfig& config, LegacySources& sources)
{
    const arrimxf_picture_essence_descriptor_t& picture = config.picture;
    arrimxf_arri_file_header_t& header = sources.header;
    // Converts the picture descriptor into the header block; the fields below then overwrite parts
    // of it.
    int status = arrimxf_rdd55_descriptor_to_4k(&picture, &header);
    if (status != ARRIMXF_OK)
        return LegacyFailure("header block", status);
    // A reader takes the aspect ratio from the header's display size and squeeze factor: both are
    // set here as the picture descriptor gives them (an unset squeeze would make the clip unreadable).
    const uint32_t sampledWidth = picture.sampled_width != 0 ? picture.sampled_width : picture.stored_width;
    // Same fallbacks as the picture descriptor writer: sampled size falls back to stored size,
    // display size to sampled size.
    const uint32_t sampledHeight = picture.sampled_height != 0 ? picture.sampled_height : picture.stored_height;
    const uint32_t displayWidth = picture.display_width != 0 ? picture.display_width : sampledWidth;
    const uint32_t displayHeight = picture.display_height != 0 ? picture.display_height : sampledHeight;
    const arrimxf_rational_t aspect = picture.aspect_ratio;
    float squeeze = 1.0f;
    // For example, aspect 16/9 on a 1920x1080 display gives 16*1080/(9*1920) = 1.0, and 32/9 on
    // the same display gives 2.0; without an aspect ratio or display size it stays 1.0.
    if (aspect.numerator != 0 && aspect.denominator != 0 && displayWidth != 0 && displayHeight != 0)
        squeeze = static_cast<float>(static_cast<double>(aspect.numerator) * displayHeight /
                                     (static_cast<double>(aspect.denominator) * displayWidth));
    // The negated range test refuses anything outside (0, 100], a NaN included.
    if (!(squeeze > 0.0f && squeeze <= 100.0f)) {
        arrimxf_log(0, "%s: aspect ratio %u/%u does not fit a squeeze factor", kLegacyFunction, aspect.numerator,
                    aspect.denominator);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Offset and 32-bit value pairs; the squeeze goes in as the bit pattern of the float.
    const uint32_t fields[3][2] = {{44, displayWidth}, {48, displayHeight}, {196, std::bit_cast<uint32_t>(squeeze)}};
    for (const auto& [at, value] : fields) {
        // Each value is stored little-endian: the byte at the offset holds the lowest 8 bits.
        for (uint32_t i = 0; i < 4; ++i)
            header.bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    sources.values[sources.count++] = {0, header.bytes, sizeof header.bytes, nullptr, 0};

    // Writes the look information into sources.look and returns its length, or a negative status.
    const int64_t lookLength =
        arrimxf_rdd55_to_look_file_information(&picture.clip->color_processing, sources.look, sizeof sources.look);
    if (lookLength < 0)
        return LegacyFailure("look information", static_cast<int>(lookLength));
    // The returned length is the element's size, so only the bytes the conversion wrote are
    // carried.
    sources.values[sources.count++] = {7, sources.look, static_cast<uint64_t>(lookLength), nullptr, 0};

    // The video parameters are optional: without a matching DM set the element is left out, and
    // this is not an error.
    if (const arrimxf_dm_set_t* set = FindDmSet(config.dm, "ARRI Video Parameters Gen2",
                                                "/schema/json/camera/processing/arri2_video_params/v1-0-0")) {
        status = arrimxf_metadata_convert_look_video_param_from_json(
            &sources.parameters, reinterpret_cast<const char*>(set->payload), set->payload_length);
        if (status != ARRIMXF_OK)
            return LegacyFailure("video parameters", status);
        // The converted struct goes out as its raw bytes, sizeof sources.parameters long.
        sources.values[sources.count++] = {1, reinterpret_cast<const uint8_t*>(&sources.parameters),
                                           sizeof sources.parameters, nullptr, 0};
    }
    if (const arrimxf_dm_set_t* set = FindDmSet(config.dm, "Custom 3D LUT Design Data",
                                                "/schema/json/camera/processing/custom_lut3d_design/v1-1-0")) {
        arrimxf_lut_design_data_t& design = sources.design;
        status = arrimxf_metadata_convert_lut_design_data_from_json(
            &design, reinterpret_cast<const char*>(set->payload), set->payload_length);
        // Recorded before the checks below, so the destructor frees the conversion even when a
        // check refuses it.
        sources.designConverted = status == ARRIMXF_OK;
        if (status == ARRIMXF_OK && design.design_key_length > kLegacyDesignNameLength) {
            arrimxf_log(0, "%s: LUT design name of %u bytes exceeds %u", kLegacyFunction, design.design_key_length,
                        static_cast<unsigned>(kLegacyDesignNameLength));
            status = ARRIMXF_ERR_INVALID_DATA;
        }
        // A null value with a zero length is accepted, because the tail copy is then skipped.
        if (status == ARRIMXF_OK && design.design_value == nullptr && design.design_value_length != 0)
            status = ARRIMXF_ERR_INVALID_DATA;
        if (status != ARRIMXF_OK)
            return LegacyFailure("LUT design data", status);
        // Copies only the key's bytes; the rest of the 64-byte name stays zero from
        // initialisation.
        std::memcpy(sources.designName, design.design_key, design.design_key_length);
        // The name always counts 64 bytes; the value follows it as the tail and stays owned by the
        // conversion until sources is destroyed.
        sources.values[sources.count++] = {2, sources.designName, kLegacyDesignNameLength,
                                           reinterpret_cast<const uint8_t*>(design.design_value),
                                           design.design_value_length};
    }
    return ARRIMXF_OK;
}

} // namespace

// Lays out the whole set in place in the output window: key, 3-byte BER length, the instance and
// generation UID items, the values from LegacyValues, then the 3D LUTs; the length is patched in
// once everything is written.
int WriteLegacyMetadata(SetWriter& w)
{
    const BuilderConfig& config = w.state().config;
    const arrimxf_picture_essence_descriptor_t& picture = config.picture;
    // Without a clip subdescriptor there is nothing to write; this is logged at level 2 and
    // returns OK.
    if (picture.clip == nullptr) {
        arrimxf_log(2, "%s: clip_subdescriptor unset, no legacy static metadata written", kLegacyFunction);
        return ARRIMXF_OK;
    }
    if (picture.processing == nullptr) {
        arrimxf_log(0, "%s: image_essence_processing_subdescriptor unset", kLegacyFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const arrimxf_color_processing_t& colour = picture.clip->color_processing;
    // Refused before any conversion or any byte is written.
    if (colour.lut3d_count > 4) {
        arrimxf_log(0, "%s: %u 3D LUTs, a legacy clip holds 4", kLegacyFunction, colour.lut3d_count);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Holds the converted values until return; its destructor frees the LUT design conversion on
    // every exit path.
    LegacySources sources;
    int status = LegacyValues(config, sources);
    if (status != ARRIMXF_OK)
        return status;

    // Every element is sized from its converted value: a LUT's target colour-space name moves its
    // samples, so no fixed size fits all.
    uint64_t total = 20 + 2 * (6 + 16);
    // The starting 20 + 2*(6+16) = 64 bytes are the 16-byte key with its 4-byte length and the two
    // UID items, each a 6-byte head and a 16-byte value; each element then adds
    // kLegacyElementSlack to its size, so total is an upper bound.
    for (uint32_t i = 0; i < sources.count; ++i)
        total += kLegacyElementSlack + sources.values[i].size();
    for (uint32_t i = 0; i < colour.lut3d_count; ++i) {
        uint64_t size = 0;
        status = LegacyLutElementSize(colour.lut3d[i], &size);
        if (status != ARRIMXF_OK)
            return LegacyFailure("3D LUT", status);
        total += kLegacyElementSlack + size;
    }
    // The set length must fit 3 bytes: a total of 16,777,216 is refused, and 16,777,215 passes.
    if (total >= (1u << 24)) {
        arrimxf_log(0, "%s: total length %lu > available length %lu", kLegacyFunction,
                    static_cast<unsigned long>(total), static_cast<unsigned long>((1u << 24) - 1));
        return ARRIMXF_ERR_NO_SPACE;
    }

    LegacyElements elements{};
    // Registers tags with the primer before layout: the fill tag and one tag for every element
    // type, used or not, go into elements for the element writers.
    status = w.tag(arrimxf_key_fill_item, elements.fillTag);
    for (uint32_t type = 0; type < kLegacyElementTypes && status == ARRIMXF_OK; ++type)
        status = w.tag(LegacyElementKey(type), elements.tags[type]);
    uint16_t uidTag = 0;
    uint16_t generationTag = 0;
    // Each step runs only while status is OK, so the first failure is the one returned.
    if (status == ARRIMXF_OK)
        status = w.tag(arrimxf_key_instance_uid, uidTag);
    if (status == ARRIMXF_OK)
        status = w.tag(arrimxf_key_generation_uid, generationTag);
    uint8_t uid[16];
    // newUid does nothing once the writer has failed; a failure of its own is picked up by
    // w.status() below.
    w.newUid(w.nextNumber(), uid);
    if (status == ARRIMXF_OK)
        status = w.status();
    if (status != ARRIMXF_OK)
        return status;

    // The set is laid out in place in the window.
    Window& out = w.out();
    // Makes total bytes available after the cursor; on failure that status is returned and nothing
    // is written.
    if (const int room = out.reserve(total, __LINE__); room != ARRIMXF_OK)
        return room;
    uint8_t* block = out.cursor();
    // Bound for the element writers: each one gets size - at, the room left after the current
    // offset.
    const uint64_t size = out.room();
    std::memcpy(block, arrimxf_key_arri_color_processing_metadata_set.ul, 16);
    // 0x83 announces a 3-byte length, which is written at bytes 17 to 19 once the final offset is
    // known.
    block[16] = 0x83;
    uint64_t at = 20;
    const uint16_t tags[2] = {uidTag, generationTag};
    // The second UID is the generation UID from the identification, not a newly made one.
    const uint8_t* uids[2] = {uid, config.identification.this_generation_uid};
    // Each UID item takes 22 bytes (a 2-byte tag, 0x83, a 3-byte length of 16, then the UID), so
    // after both items at is 64.
    for (int i = 0; i < 2; ++i) {
        PutBe(block + at, tags[i], 2);
        block[at + 2] = 0x83;
        PutBe(block + at + 3, 16, 3);
        std::memcpy(block + at + 6, uids[i], 16);
        at += 22;
    }
    for (uint32_t i = 0; i < sources.count; ++i) {
        const LegacyValue& value = sources.values[i];
        const int64_t head =
            arrimxf_legacy_md_element_header_write(&elements, block, at, size - at, value.type, value.size());
        if (head < 0)
            return static_cast<int>(head);
        at += static_cast<uint64_t>(head);
        std::memcpy(block + at, value.head, value.headLength);
        if (value.tailLength != 0)
            std::memcpy(block + at + value.headLength, value.tail, value.tailLength);
        at += value.size();
    }
    uint32_t written = 0;
    for (uint32_t i = 0; i < colour.lut3d_count; ++i) {
        uint32_t type = 0;
        // Writes one LUT element and reports in type the element type it used; a negative length
        // is a status.
        const int64_t length = LegacyLutElementWrite(&elements, block, at, size - at, colour.lut3d[i], &type);
        if (length < 0)
            return static_cast<int>(length);
        // Two LUTs of one slot would leave the reader only the first.
        if ((written & (1u << type)) != 0) {
            arrimxf_log(0, "%s: two 3D LUTs for slot %u", kLegacyFunction, type - 3);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // One bit per element type, so a repeated type is caught on its second LUT.
        written |= 1u << type;
        at += static_cast<uint64_t>(length);
    }
    // The announced length counts everything after the 20-byte key and length: at = 1000 gives
    // 980.
    PutBe(block + 17, at - 20, 3);
    // Advances by the bytes actually written, not by the reserved total.
    out.skipTo(out.used() + at);
    return ARRIMXF_OK;
}

} // namespace arrimxf::writer
