// ARRI clip metadata: RDD 55 descriptive metadata sets, the XDCAM XML document, the picture's ARRI
// subdescriptor references, and the legacy binary metadata.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <cstdio>
#include <cstring>

namespace {

using arrimxf::ByteView;

constexpr uint32_t kTwoByteLengths = 2;
constexpr uint64_t kTextLimit = 256;

// Finds one text item in a DM set and copies its raw bytes into text, failing with invalid data
// above 256 bytes; present is true only after a successful copy.
int ReadDmText(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, uint32_t lengthSize,
               arrimxf_utf16_string_t& text, const char* what, bool& present)
{
    ByteView value;
    present = false;
    const int status = arrimxf::FindItem(file, set, record, lengthSize, value);
    if (status != ARRIMXF_OK)
        return status;
    if (value.size() > kTextLimit) {
        arrimxf_log(0, "%s: invalid %s", "arrimxf_read_arri_metadata_rdd55", what);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    text.length = static_cast<uint32_t>(value.size());
    value.copy(0, text.text, value.size());
    present = true;
    return ARRIMXF_OK;
}

} // namespace

int arrimxf_read_dm_set_add(arrimxf_file_t* file, const uint8_t* generation_uid16, const char* name,
                            const uint8_t* payload, uint32_t payload_length)
{
    // Validation runs in order (arguments, mode, list capacity, buffer space, known name), and the
    // entry is appended only after every conversion succeeds, so any failure leaves the list and
    // the buffer offset unchanged.
    static constexpr const char* kFunction = "arrimxf_read_dm_set_add";
    // A null payload is accepted only together with a zero length, which adds a set with no
    // payload bytes.
    if (file == nullptr || name == nullptr || (payload == nullptr && payload_length != 0))
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    struct Row
    {
        const char* name;
        const char* path;
    };
    // Each accepted name maps to one schema path; only these exact, case-sensitive names can be
    // added.
    static const Row kRows[] = {
        {"Camera Device", "/schema/json/camera/camera_device/v1-0-0"},
        {"Lens Converter", "/schema/json/camera/lens_converter/v1-0-0"},
        {"Lens Device", "/schema/json/camera/lens_device/v1-0-0"},
        {"Frame Line", "/schema/json/camera/monitoring/frameline/v1-0-0"},
        {"ARRI Video Parameters Gen2", "/schema/json/camera/processing/arri2_video_params/v1-0-0"},
        {"Custom 3D LUT Design Data", "/schema/json/camera/processing/custom_lut3d_design/v1-1-0"},
        {"Recording Medium", "/schema/json/camera/recording_medium/v1-0-0"},
        {"Slate Info", "/schema/json/camera/slate_info/v1-1-0"},
    };
    arrimxf_dm_list_t& list = file->reader.dm;
    // This cap also bounds the write to list.sets at the end, so list.count never indexes past the
    // array.
    if (list.count >= ARRIMXF_MAX_DM_SETS) {
        arrimxf_log(0, "%s: already %u blocks of DM allocated", kFunction, list.count);
        return ARRIMXF_ERR_NO_SPACE;
    }
    const uint64_t remaining = arrimxf_metadata_buffer_size_remain(file);
    // The length is checked against the metadata buffer space left before anything is recorded,
    // because the offset is advanced by payload_length below.
    if (payload_length > remaining) {
        arrimxf_log(0, "%s: requested %lu but only %lu remaining", kFunction,
                    static_cast<unsigned long>(payload_length), static_cast<unsigned long>(remaining));
        return ARRIMXF_ERR_NO_SPACE;
    }
    const Row* row = nullptr;
    // The loop does not stop at a match; the names in the table are distinct, so at most one row
    // is found.
    for (const Row& candidate : kRows) {
        if (std::strcmp(candidate.name, name) == 0)
            row = &candidate;
    }
    if (row == nullptr) {
        arrimxf_log(0, "%s: unknown DM name %s", kFunction, name);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    arrimxf_dm_set_t entry{};
    // Without a generation UID the entry keeps zero bytes and generation_uid_present stays 0 from
    // the value-initialisation above.
    if (generation_uid16 != nullptr) {
        entry.generation_uid_present = 1;
        std::memcpy(entry.generation_uid, generation_uid16, 16);
    }
    int status = arrimxf_metadata_convert_cstr_to_utf16(name, &entry.name);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of DM name failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    // The schema's web address is not known here: the URI is its path.
    status = arrimxf_metadata_convert_cstr_to_utf16(row->path, &entry.schema_uri);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of DM schema uri failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    // Every set added here has a schema URI, since every table row carries a path.
    entry.schema_uri_present = 1;
    status = arrimxf_metadata_convert_cstr_to_utf16("application/json", &entry.media_type);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of DM type failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    entry.payload = payload;
    entry.payload_length = payload_length;
    // The offset grows by the payload length even though the entry points at the caller's payload,
    // so later reads copy past this reservation.
    file->reader.metadata_used_start += payload_length;
    list.sets[list.count++] = entry;
    return ARRIMXF_OK;
}

int arrimxf_read_arri_metadata_rdd55(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_read_arri_metadata_rdd55";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    arrimxf_reader& reader = file->reader;
    // The list is cleared first so a repeated call rebuilds it rather than appending; the buffer
    // offset is not reset.
    reader.dm.count = 0;
    arrimxf_range_t framework{};
    uint32_t lengthSize = 0;
    int status = arrimxf_find_section_with_len(file, &framework, &lengthSize, file->header_metadata,
                                               &arrimxf_key_clip_descriptive_metadata_framework);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: no descriptive metadata framework found", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    ByteView batch;
    status = arrimxf::FindItem(file, ByteView(framework), arrimxf_key_descriptive_metadata, kTwoByteLengths, batch);
    // A framework without a descriptive metadata item is not an error: the list simply stays
    // empty.
    if (status == ARRIMXF_ERR_NO_MATCH) {
        arrimxf_log(5, "%s: descriptive metadata framework is empty", kFunction);
        return ARRIMXF_OK;
    }
    if (status != ARRIMXF_OK)
        return status;
    uint32_t count = 0;
    uint32_t elementSize = 0;
    // The batch is a 4-byte big-endian count, a 4-byte element size that must be 16, then count
    // 16-byte entries; for count 3 at least 48 bytes must follow the 8-byte header. The 64-bit
    // product keeps a count such as 0x10000000 from wrapping to 0.
    if (!batch.be32(0, count) || !batch.be32(4, elementSize) || elementSize != 16 ||
        uint64_t{count} * 16 > batch.remaining(8)) {
        arrimxf_log(0, "%s: DM batch size %lu invalid", kFunction, static_cast<unsigned long>(elementSize));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Keeps every index written into reader.dm.sets below ARRIMXF_MAX_DM_SETS.
    if (count > ARRIMXF_MAX_DM_SETS) {
        arrimxf_log(0, "%s: too much descriptive metadata (%u/%u supported)", kFunction, count, ARRIMXF_MAX_DM_SETS);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    for (uint32_t i = 0; i < count; ++i) {
        arrimxf_range_t setRange{};
        bool ber = false;
        status = arrimxf_find_dm_by_index(file, batch.range(), &setRange, &ber, i);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: descriptive metadata set #%u not found", kFunction, i);
            return status;
        }
        const ByteView set(setRange);
        // Sets found with BER-coded lengths are read with a length size of 0; the others use the
        // two-byte lengths of the framework.
        const uint32_t itemLengths = ber ? 0 : kTwoByteLengths;
        // The entry is filled in place but reader.dm.count is only raised after the whole set
        // reads, so a failing set is never counted.
        arrimxf_dm_set_t& entry = reader.dm.sets[reader.dm.count];
        entry = arrimxf_dm_set_t{};
        bool present = false;
        // Name and media type are required: any status from ReadDmText other than OK, including no
        // match, stops the whole read.
        status =
            ReadDmText(file, set, arrimxf_key_descriptive_metadata_name, itemLengths, entry.name, "dm name", present);
        if (status != ARRIMXF_OK)
            return status;
        status = ReadDmText(file, set, arrimxf_key_descriptive_metadata_media_type, itemLengths, entry.media_type,
                            "dm media type", present);
        if (status != ARRIMXF_OK)
            return status;
        ByteView payload;
        status = arrimxf::FindItem(file, set, arrimxf_key_descriptive_metadata_payload, itemLengths, payload);
        if (status != ARRIMXF_OK)
            return status;
        // The payload is copied into the shared metadata buffer, which must hold it, and its
        // length must fit the 32-bit payload_length field.
        if (payload.size() > arrimxf_metadata_buffer_size_remain(file) || payload.size() > UINT32_MAX) {
            arrimxf_log(0, "%s: not enough buffer for dm payload", kFunction);
            return ARRIMXF_ERR_NO_SPACE;
        }
        uint8_t* destination = file->metadata_buffer + reader.metadata_used_start;
        payload.copy(0, destination, payload.size());
        reader.metadata_used_start += payload.size();
        entry.payload = destination;
        entry.payload_length = static_cast<uint32_t>(payload.size());
        // The schema URI is optional: a missing item leaves present false, because ReadDmText
        // clears it before searching.
        status = ReadDmText(file, set, arrimxf_key_descriptive_metadata_schema_uri, itemLengths, entry.schema_uri,
                            "dm schema uri", present);
        if (status != ARRIMXF_OK && status != ARRIMXF_ERR_NO_MATCH)
            return status;
        entry.schema_uri_present = present;
        ++reader.dm.count;
    }
    return ARRIMXF_OK;
}

int arrimxf_find_xdcam_xml_metadata(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_find_xdcam_xml_metadata";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (!arrimxf::IsReadFile(file, kFunction))
        return ARRIMXF_ERR_WRONG_MODE;
    arrimxf_range_t value{};
    uint32_t lengthSize = 0;
    // Any lookup failure, not only a missing key, is reported as not available with xml_present
    // cleared.
    if (arrimxf_find_section_with_len(file, &value, &lengthSize, file->header_metadata,
                                      &arrimxf_key_amwa_xml_metadata) != ARRIMXF_OK) {
        file->reader.xml_present = false;
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    // The stored view covers the found section's range; the bytes are not copied into the metadata
    // buffer.
    file->reader.xml = {value.data, value.length};
    file->reader.xml_present = true;
    return ARRIMXF_OK;
}

int arrimxf_get_number_of_identifications(arrimxf_file_t* file, uint32_t* count)
{
    static constexpr const char* kFunction = "arrimxf_get_number_of_identifications";
    if (file == nullptr || count == nullptr || file->identifications.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView array(file->identifications);
    uint32_t elementSize = 0;
    // The identification array starts with a big-endian count and an element size that must be 16;
    // *count is written before the size check, so it may hold the read value even when an error is
    // returned.
    if (!array.be32(0, *count) || !array.be32(4, elementSize) || elementSize != 16) {
        arrimxf_log(0, "%s detected wrong identification length %lu", kFunction,
                    static_cast<unsigned long>(elementSize));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    return ARRIMXF_OK;
}

int arrimxf_recording_medium_name_map(const char* medium_type, char* type_out, size_t type_capacity,
                                      char* manufacturer_out, size_t manufacturer_capacity)
{
    // Zero capacities are rejected because snprintf could not write a terminating null into either
    // buffer.
    if (medium_type == nullptr || type_out == nullptr || manufacturer_out == nullptr || type_capacity == 0 ||
        manufacturer_capacity == 0)
        return arrimxf::NullArgument("arrimxf_recording_medium_name_map");
    const char* type = medium_type;
    const char* maker = "";
    // Two known medium names are mapped to other display names, and only the first also gets a
    // manufacturer; any other name is copied unchanged with an empty manufacturer.
    if (std::strcmp(medium_type, "CODEX Compact Drive") == 0) {
        type = "Codex Compact Drive";
        maker = "X2X Ltd.";
    } else if (std::strcmp(medium_type, "CFast 2.0") == 0) {
        type = "CFast 2.0 Card";
    }
    const int typeLength = std::snprintf(type_out, type_capacity, "%s", type);
    const int makerLength = std::snprintf(manufacturer_out, manufacturer_capacity, "%s", maker);
    // snprintf returns the full length it wanted, so a result at or above the capacity means
    // truncation: a 19-character name with type_capacity 8 returns 19 and gives no space, though
    // both buffers still hold null-terminated truncated text.
    if (typeLength < 0 || makerLength < 0 || static_cast<size_t>(typeLength) >= type_capacity ||
        static_cast<size_t>(makerLength) >= manufacturer_capacity)
        return ARRIMXF_ERR_NO_SPACE;
    return ARRIMXF_OK;
}
