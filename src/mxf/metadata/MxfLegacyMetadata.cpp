// Legacy (variant 1) ARRI metadata: the blocks of the ARRI colour processing metadata set found
// generation by generation, and their conversion into the shape of an RDD 55 clip (clip
// subdescriptor with colour processing and 3D LUTs, processing subdescriptors, DM sets).

#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/metadata/MxfSubdescriptors.h"
#include "mxf/read/MxfReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using arrimxf::ByteView;

// Passed to FindItem as the length-field setting for every block lookup in this file.
constexpr uint32_t kBerLengths = 0;
// Number of legacy 3D LUT slots. Each loop over reader.legacy_lut_blocks runs this many times, and
// the slot index 0 to 3 is written into the label's last byte.
constexpr uint32_t kLutBlockCount = 4;
// Smallest own length a LUT block may declare: the header fields read at offsets 0, 24 and 26 end
// at byte 28.
constexpr uint64_t kLutHeaderLength = 28;
// Width of the fixed name field at the start of the LUT design data; the design value starts right
// after it.
constexpr uint64_t kDesignNameLength = 64;

// Bits of what the generation walk has settled.
constexpr uint32_t kFoundHeader = 0x01;
constexpr uint32_t kFoundLuts = 0x02;
constexpr uint32_t kFoundVideoParameters = 0x04;
constexpr uint32_t kFoundLutDesign = 0x08;
constexpr uint32_t kFoundLook = 0x10;
// Union of the five bits (0x01|0x02|0x04|0x08|0x10). The generation walk stops early once every
// bit is set.
constexpr uint32_t kFoundAll = 0x1f;

// A range counts as found only by its data pointer, so ranges reset to {} read as absent.
bool Present(arrimxf_range_t range)
{
    return range.data != nullptr;
}

// One optional block of the set: kept when found; -6 when absent; another status on a damaged set.
int FindBlock(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& record, arrimxf_range_t& out)
{
    ByteView value;
    // out is written only on success, so a failed lookup leaves what out already held: the reset
    // value, or a block found in a newer generation.
    const int status = arrimxf::FindItem(file, set, record, kBerLengths, value);
    if (status == ARRIMXF_OK)
        out = value.range();
    return status;
}

// Collects the blocks from one ARRI colour processing metadata set; `found` gains their bits.
void CollectBlocks(arrimxf_file* file, ByteView set, uint32_t& found, const char* function)
{
    // Blocks go straight into reader fields. The found bits stop an older generation from
    // replacing a block already taken from a newer one.
    arrimxf_reader& reader = file->reader;
    if ((found & kFoundHeader) == 0 &&
        FindBlock(file, set, arrimxf_key_arri_binary_metadata_wrapping, reader.legacy_header_block) == ARRIMXF_OK)
        found |= kFoundHeader;
    // An absent look block still sets its bit, so older generations are not searched for it. Only
    // a damaged set leaves the bit open.
    if ((found & kFoundLook) == 0) {
        const int status = FindBlock(file, set, arrimxf_key_arri_look_information, reader.legacy_look_information);
        if (status == ARRIMXF_ERR_NO_MATCH)
            arrimxf_log(2, "%s: no look file information found", function);
        if (status == ARRIMXF_OK || status == ARRIMXF_ERR_NO_MATCH)
            found |= kFoundLook;
    }
    if ((found & kFoundLuts) == 0) {
        // The LUT bit is set only when each of the four lookups either found its block or cleanly
        // missed. Any other status leaves the bit clear, so the next older generation is searched
        // for all four again.
        bool clean = true;
        for (uint32_t index = 0; index < kLutBlockCount; ++index) {
            // The LUT's index stands in the label's last byte.
            arrimxf_match_key_t record = arrimxf_key_arri_look_3d_lut_data;
            // For example, index 2 sets byte 15 to 0x02, giving one label per slot.
            record.ul[15] = static_cast<uint8_t>(index);
            const int status = FindBlock(file, set, record, reader.legacy_lut_blocks[index]);
            if (status == ARRIMXF_OK)
                arrimxf_log(4, "%s: 3D LUT index %d found", function, static_cast<int>(index));
            else if (status != ARRIMXF_ERR_NO_MATCH)
                clean = false;
        }
        if (clean)
            found |= kFoundLuts;
    }
    // Unlike the look block, video parameters and design data set their bit only when found.
    // Absence is logged for each generation searched, and older ones are still tried.
    if ((found & kFoundVideoParameters) == 0) {
        if (FindBlock(file, set, arrimxf_key_arri_look_video_parameters_v2, reader.legacy_video_parameters) ==
            ARRIMXF_OK)
            found |= kFoundVideoParameters;
        else
            arrimxf_log(2, "%s: no video parameters v2 found", function);
    }
    if ((found & kFoundLutDesign) == 0) {
        if (FindBlock(file, set, arrimxf_key_arri_look_lut_design_data, reader.legacy_lut_design) == ARRIMXF_OK)
            found |= kFoundLutDesign;
        else
            arrimxf_log(2, "%s: no LUT3D design data found", function);
    }
}

// JSON written at the start end of the metadata buffer and added as a DM set.
template <typename Write>
int AddJsonSet(arrimxf_file* file, const char* name, Write&& write, const char* function)
{
    // Output starts at metadata_used_start, and capacity is what the metadata buffer still has
    // left.
    char* out = reinterpret_cast<char*>(file->metadata_buffer + file->reader.metadata_used_start);
    const uint64_t capacity = arrimxf_metadata_buffer_size_remain(file);
    // write returns a length or a negative status. With no capacity it is not called at all and
    // NO_SPACE is used.
    const int64_t length = capacity == 0 ? int64_t{ARRIMXF_ERR_NO_SPACE} : write(out, capacity);
    int status = length < 0 ? static_cast<int>(length) : ARRIMXF_OK;
    // A zero length means nothing was produced: no DM set is added and OK is returned. The design
    // converter gives zero when it has no LUT.
    if (status == ARRIMXF_OK && length > 0)
        status = arrimxf_read_dm_set_add(file, file->reader.clip_generation_uid, name, reinterpret_cast<uint8_t*>(out),
                                         static_cast<uint32_t>(length));
    if (status != ARRIMXF_OK)
        arrimxf_log(2, "%s: conversion failed (%ld/%s)", function, static_cast<long>(status), arrimxf_strerror(status));
    return status;
}

// One legacy 3D LUT block converted into the next 3D LUT record of the colour processing.
int ConvertLut(arrimxf_file* file, uint32_t index, ByteView block, arrimxf_color_processing_t& processing,
               const char* function)
{
    // The block's mesh size and its own length field are trusted only as far as the item holds them.
    uint16_t mesh = 0;
    // ownLength is the big-endian 32-bit field at offset 0, mesh the 16-bit field at 24 and
    // nameLength the one at 26.
    uint16_t nameLength = 0;
    uint32_t ownLength = 0;
    // Rejects a block whose fields cannot be read, whose declared length runs past the item, or
    // that is shorter than the 28-byte header.
    if (!block.be32(0, ownLength) || !block.be16(24, mesh) || !block.be16(26, nameLength) || ownLength > block.size() ||
        ownLength < kLutHeaderLength) {
        arrimxf_log(0, "%s: 3D LUT %u block of %llu bytes is damaged", function, index,
                    static_cast<unsigned long long>(block.size()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Six bytes per grid point: mesh 33 gives 33*33*33*6 = 215622 bytes. The 64-bit product cannot
    // overflow even for mesh 65535.
    const uint64_t sampleBytes = uint64_t{mesh} * mesh * mesh * 6;
    // The samples, starting at the offset derived from nameLength, must lie inside the block's own
    // declared length, not just inside the item.
    if (!ByteView(block.data(), ownLength).has(arrimxf_arri_lut_data_offset_get(nameLength), sampleBytes)) {
        arrimxf_log(0, "%s: 3D LUT %u block of %lu bytes does not hold %llu bytes of samples", function, index,
                    static_cast<unsigned long>(ownLength), static_cast<unsigned long long>(sampleBytes));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    uint8_t* data = nullptr;
    // Sample storage is reserved before processing is touched, so a failure here leaves
    // lut3d_count unchanged.
    if (arrimxf_static_metadata_buffer_reserve(file, sampleBytes, &data) != ARRIMXF_OK) {
        arrimxf_log(0, "%s: failed to allocate %lu bytes for 3D LUT buffer", function,
                    static_cast<unsigned long>(sampleBytes));
        return ARRIMXF_ERR_NO_SPACE;
    }
    // The slot at lut3d_count is cleared and filled, but the count grows only after a successful
    // conversion. A failed LUT therefore stays outside the counted records.
    arrimxf_lut3d_t& lut = processing.lut3d[processing.lut3d_count];
    lut = arrimxf_lut3d_t{};
    lut.data = data;
    lut.data_length = static_cast<uint32_t>(sampleBytes);
    const int status = arrimxf_lut3d_legacy_to_rdd55(&processing.scene_color_encoding, block.data(), index, &lut);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: arrimxf_lut3d_legacy_to_rdd55 filed (%ld/%s)", function, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    // LUTs are packed densely: blocks in slots 1 and 3 become lut3d[0] and lut3d[1].
    ++processing.lut3d_count;
    return ARRIMXF_OK;
}

int ReadLegacy(arrimxf_file* file)
{
    static constexpr const char* kFunction = "arrimxf_read_arri_metadata";
    arrimxf_reader& reader = file->reader;
    // A negative active generation leaves no generation to walk.
    if (file->active_generation < 0)
        return ARRIMXF_ERR_NOT_AVAILABLE;
    // Every range is reset, so nothing from an earlier call counts as Present or is converted
    // again.
    reader.legacy_header_block = {};
    reader.legacy_look_information = {};
    reader.legacy_video_parameters = {};
    reader.legacy_lut_design = {};
    for (arrimxf_range_t& block : reader.legacy_lut_blocks)
        block = {};
    uint32_t found = 0;
    // Generations are walked from the active one down to 0, newest first. The walk ends early once
    // all five bits are set.
    for (int64_t index = file->active_generation; index >= 0 && found != kFoundAll; --index) {
        uint8_t generation[16];
        arrimxf_range_t identification{};
        // A generation whose UID cannot be found is skipped, not treated as fatal.
        if (arrimxf_find_generation_uid_by_index(file, generation, &identification, index) != ARRIMXF_OK)
            continue;
        // Only the active generation's UID is kept. AddJsonSet later uses it as the generation of
        // each DM set it adds.
        if (index == file->active_generation)
            std::memcpy(reader.clip_generation_uid, generation, 16);
        arrimxf_range_t set{};
        uint32_t lengthSize = 0;
        int status =
            arrimxf_find_section_of_generation_with_len(file, &set, &lengthSize, file->header_metadata,
                                                        &arrimxf_key_arri_color_processing_metadata_set, generation);
        // Only at index 0, a set carrying no Generation UID tag is accepted in place of a tagged
        // one.
        if (status == ARRIMXF_ERR_NO_MATCH && index == 0) {
            status = arrimxf_find_section_with_len(file, &set, &lengthSize, file->header_metadata,
                                                   &arrimxf_key_arri_color_processing_metadata_set);
            if (status == ARRIMXF_OK)
                arrimxf_log(2, "%s: falling back to color processing metadata without Generation UID tag", kFunction);
        }
        if (status == ARRIMXF_OK)
            CollectBlocks(file, ByteView(set), found, kFunction);
    }
    // Video parameters and design data are optional. For example, found = 0x1d lacks the LUT bit
    // 0x02, so the call fails and logs 0x1d.
    const uint32_t needed = kFoundHeader | kFoundLuts | kFoundLook;
    if ((found & needed) != needed) {
        arrimxf_log(0, "%s: legacy metadata incomplete (0x%02x)", kFunction, found);
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    const int status = arrimxf_legacy_metadata_convert(file);
    if (status != ARRIMXF_OK)
        arrimxf_log(0, "legacy metadata conversion failed");
    return status;
}

} // namespace

int arrimxf_read_arri_metadata(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_read_arri_metadata";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Variant 3 goes to the RDD 55 reader and variant 2 to the XDCAM XML lookup. Any other variant
    // takes the legacy path.
    if (file->metadata_variant == 3)
        return arrimxf_read_arri_metadata_rdd55(file);
    if (file->metadata_variant == 2)
        return arrimxf_find_xdcam_xml_metadata(file);
    // Allocation failure inside the legacy path becomes a status code instead of an exception
    // escaping this C entry point.
    try {
        return ReadLegacy(file);
    } catch (const std::bad_alloc&) {
        return ARRIMXF_ERR_ALLOCATION;
    }
}

int arrimxf_legacy_metadata_convert(arrimxf_file_t* file)
{
    static constexpr const char* kFunction = "arrimxf_legacy_metadata_convert";
    if (file == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_reader& reader = file->reader;
    const ByteView header(reader.legacy_header_block);
    // The header block must have been collected first; without it nothing is converted.
    if (!Present(reader.legacy_header_block))
        return ARRIMXF_ERR_NOT_AVAILABLE;
    // Blocks larger than the fixed header are rejected. Smaller ones are accepted with a warning.
    if (header.size() > ARRIMXF_ARRI_HEADER_SIZE) {
        arrimxf_log(0, "%s: metadata block is too big (%lu > %zd)", kFunction,
                    static_cast<unsigned long>(header.size()), static_cast<ssize_t>(ARRIMXF_ARRI_HEADER_SIZE));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (header.size() < ARRIMXF_ARRI_HEADER_SIZE)
        arrimxf_log(2, "%s: metadata block smaller (%lu) than expected (%zd))", kFunction,
                    static_cast<unsigned long>(header.size()), static_cast<ssize_t>(ARRIMXF_ARRI_HEADER_SIZE));
    // The conversions read fixed offsets up to the record's end: a shorter block is read as zeros there.
    uint8_t* block = nullptr;
    // The full header record is reserved, but only the block's own size is copied into it.
    int status = arrimxf_static_metadata_buffer_reserve(file, sizeof(arrimxf_arri_file_header_t), &block);
    if (status != ARRIMXF_OK)
        return status;
    reader.legacy_header = reinterpret_cast<arrimxf_arri_file_header_t*>(block);
    header.copy(0, reader.legacy_header->bytes, header.size());

    // Clip records must be reserved before picture.clip is dereferenced just below.
    status = arrimxf::ReserveClipRecords(file, true, true, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    arrimxf_picture_essence_descriptor_t& picture = reader.picture;
    arrimxf_color_processing_t& processing = picture.clip->color_processing;
    const ByteView look(reader.legacy_look_information);
    // The look conversion fills the colour processing first. If it fails, no LUT is converted.
    status = arrimxf_look_file_information_to_rdd55(look.data(), look.size(), &processing);
    if (status != ARRIMXF_OK) {
        arrimxf_log(2, "%s: conversion failed (%ld/%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    // Stays 4 when no LUT block is present, which later leaves cdl_applied_present unset in the
    // design record.
    uint32_t firstLutIndex = kLutBlockCount;
    for (uint32_t index = 0; index < kLutBlockCount; ++index) {
        if (!Present(reader.legacy_lut_blocks[index]))
            continue;
        // Any failing LUT aborts the whole conversion.
        status = ConvertLut(file, index, ByteView(reader.legacy_lut_blocks[index]), processing, kFunction);
        if (status != ARRIMXF_OK)
            return status;
        firstLutIndex = std::min(firstLutIndex, index);
    }
    if (Present(reader.legacy_video_parameters)) {
        arrimxf_look_video_parameters_t parameters{};
        const ByteView value(reader.legacy_video_parameters);
        // At most sizeof parameters bytes are copied. Fields past a shorter block keep the zeros
        // from the {} initialiser.
        value.copy(0, &parameters, std::min<uint64_t>(value.size(), sizeof parameters));
        status = AddJsonSet(
            file, "ARRI Video Parameters Gen2",
            [&](char* out, uint64_t capacity) {
                return arrimxf_metadata_convert_look_video_param_to_json(&parameters, out, capacity);
            },
            kFunction);
        if (status != ARRIMXF_OK)
            return status;
    }
    if (Present(reader.legacy_lut_design)) {
        // Design data is tied to the first converted LUT. With none, the design converter yields
        // no JSON and no set is added.
        const arrimxf_lut3d_t* lut = processing.lut3d_count > 0 ? &processing.lut3d[0] : nullptr;
        status = AddJsonSet(
            file, "Custom 3D LUT Design Data",
            [&](char* out, uint64_t capacity) -> int64_t {
                uint64_t length = 0;
                const int converted = arrimxf_legacy_metadata_convert_3dlut_design(reader.legacy_lut_design, lut, out,
                                                                                   capacity, &length, firstLutIndex);
                // Folds the converter's status and its length into the single value AddJsonSet
                // expects, negative for failure.
                return converted != ARRIMXF_OK ? converted : static_cast<int64_t>(length);
            },
            kFunction);
        if (status != ARRIMXF_OK)
            return status;
    }
    // Camera device, lens converter, lens device, recording medium and slate info come from header
    // fields whose positions are not known: each yields no JSON and adds nothing.
    arrimxf_log(2, "%s: legacy header carries no camera, lens, medium or slate sets that can be read", kFunction);

    // The picture type selects whether the descriptor is built for ProRes.
    status =
        arrimxf_4k_to_rdd55_descriptor(reader.legacy_header, reader.picture_type == ARRIMXF_PICTURE_PRORES, &picture);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of ArriFileV3 to RDD55 failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    // An aspect ratio failure is logged and returned, after the descriptor has already been
    // filled.
    status = arrimxf_aspect_ratio_from_4k_legacy(reader.legacy_header, &picture.aspect_ratio);
    if (status != ARRIMXF_OK)
        arrimxf_log(0, "calculating aspect ratio failed %ld/%s", static_cast<long>(status), arrimxf_strerror(status));
    return status;
}

int arrimxf_legacy_metadata_convert_3dlut_design(arrimxf_range_t design_data, const arrimxf_lut3d_t* lut, char* out,
                                                 uint64_t capacity, uint64_t* json_length, uint32_t lut_index)
{
    static constexpr const char* kFunction = "arrimxf_legacy_metadata_convert_3dlut_design";
    // Nothing is written, not even json_length, when out or json_length is null.
    if (out == nullptr || json_length == nullptr)
        return arrimxf::NullArgument(kFunction);
    *json_length = 0;
    // Nothing to add without a converted LUT or without design data.
    if (lut == nullptr) {
        arrimxf_log(0, "%s: 3D LUT is required to convert LUT Design Data", kFunction);
        return ARRIMXF_OK;
    }
    const ByteView design(design_data);
    if (design.empty()) {
        arrimxf_log(2, "%s: Input buffer empty, can not convert LUT Design Data", kFunction);
        return ARRIMXF_OK;
    }
    // There must be at least the 64-byte name, and the value after it must fit a 32-bit length.
    if (design.size() < kDesignNameLength || design.size() - kDesignNameLength > UINT32_MAX) {
        arrimxf_log(0, "%s: LUT design data of %llu bytes has no room for its name", kFunction,
                    static_cast<unsigned long long>(design.size()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The LUT's identifier, the block's 64-byte name (ending at its first NUL) and the bytes after it.
    arrimxf_lut_design_data_t record{};
    const uint8_t* name = design.data();
    // The key length is the count of bytes before the first NUL in the name field: a name "Rec709"
    // followed by NUL gives 6, and a name with no NUL gives 64.
    record.design_key_length = static_cast<uint32_t>(std::find(name, name + kDesignNameLength, 0) - name);
    std::memcpy(record.design_key, name, record.design_key_length);
    // Only read by the JSON conversion.
    record.design_value = const_cast<uint8_t*>(design.data() + kDesignNameLength);
    record.design_value_length = static_cast<uint32_t>(design.size() - kDesignNameLength);
    // The identifier comes from the LUT's UTF-16 identifier. If that conversion fails, the id is
    // left empty.
    if (arrimxf_metadata_convert_utf16_to_cstr(&lut->identifier, record.id, sizeof record.id) != ARRIMXF_OK)
        record.id[0] = '\0';
    record.id_length = static_cast<uint32_t>(std::strlen(record.id));
    // The CDL flag is set only for a real slot index: slots 1 and 3 mark the CDL as applied, slots
    // 0 and 2 do not. For example, firstLutIndex 3 gives cdl_applied 1.
    if (lut_index < kLutBlockCount) {
        record.cdl_applied_present = 1;
        record.cdl_applied = lut_index == 1 || lut_index == 3 ? 1 : 0;
    }
    // A negative length is passed back as the status, and json_length stays 0.
    const int64_t length = arrimxf_metadata_convert_lut_design_data_to_json(&record, out, capacity);
    if (length < 0)
        return static_cast<int>(length);
    *json_length = static_cast<uint64_t>(length);
    return ARRIMXF_OK;
}
