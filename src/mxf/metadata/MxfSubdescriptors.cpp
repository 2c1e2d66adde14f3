// The ARRI subdescriptors below the picture descriptor: clip subdescriptor (sensor
// characteristics, colour processing with its 3D LUTs and colour correction tables), picture and
// ARRIRAW essence processing, texture gen1 and gen2. Each record is filled from a table of its
// items; references to other sets are resolved by Instance UID.

#include "mxf/metadata/MxfSubdescriptors.h"
#include "mxf/ArriMxfMetadata.h"
#include "mxf/ArriMxfReader.h"
#include "mxf/read/MxfReader.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

using arrimxf::ByteView;

// Passed as the `lengths` argument of FindItem, ReadFields and ReadUintItem. Most sets in this
// file are read with this value. The 3D LUT set and the colour correction table data use
// kBerLengths. Sensor characteristics use kBerLengths only when the caller asks for them.
constexpr uint32_t kTwoByteLengths = 2;
constexpr uint32_t kBerLengths = 0;
// Upper bound in bytes on a Text item, checked in StoreField before the copy into the UTF-16
// string record. A 256-byte value is stored; a 257-byte value fails with ARRIMXF_ERR_INVALID_DATA.
constexpr uint64_t kTextLimit = 256;

// Decides two things for a field: the exact byte width StoreField demands (through WidthOf), and
// how the value is written into the record.
enum class Kind
{
    Bool,
    U8,
    U16,
    U32,
    F32,
    Label,
    Text,
    Blob
};

// One item of a set and where its value (and present flag) go in the record. A required item
// names itself for the "error finding" line; a blob keeps its 32-bit length at `offset` and its
// address (inside the clip's metadata buffer) at `address`.
struct Field
{
    // Item key looked up in the set by FindItem.
    const arrimxf_match_key_t* key;
    Kind kind;
    // Byte offset in the record where the converted value goes; for a Blob, where its 32-bit
    // length goes.
    size_t offset;
    const char* name;
    bool required;
    // Byte offset of the present flag, or -1 for none. The flag is written only after the value
    // itself was stored without error.
    ptrdiff_t present = -1;
    // A width of 4 writes the flag as a uint32_t 1; any other width writes a single byte 1.
    uint8_t presentWidth = 1;
    // Used only by Blob fields: the record offset that receives the pointer to the copied bytes.
    size_t address = 0;
};

// A required field with no present flag. The CFA layout entry is built directly with Field{} so
// that it is required and still sets a flag.
constexpr Field Required(const arrimxf_match_key_t& key, Kind kind, size_t offset, const char* name, size_t address = 0)
{
    return Field{&key, kind, offset, name, true, -1, 1, address};
}

// An optional field must name its present flag, so a reader of the record can tell "missing" from
// a zero value.
constexpr Field Optional(const arrimxf_match_key_t& key, Kind kind, size_t offset, const char* name, size_t present,
                         uint8_t presentWidth = 1, size_t address = 0)
{
    return Field{&key, kind, offset, name, false, static_cast<ptrdiff_t>(present), presentWidth, address};
}

// Returns the exact length an item of this kind must have. 0 means variable length: Text is then
// bounded by kTextLimit and Blob by UINT32_MAX in Keep.
uint64_t WidthOf(Kind kind)
{
    switch (kind) {
    case Kind::Bool:
    case Kind::U8:
        return 1;
    case Kind::U16:
        return 2;
    case Kind::U32:
    case Kind::F32:
        return 4;
    case Kind::Label:
        return 16;
    case Kind::Text:
    case Kind::Blob:
        return 0;
    }
    return 0;
}

// Copies a value into the clip's metadata buffer: 0 or -12.
int Keep(arrimxf_file* file, ByteView value, const char* name, const uint8_t*& address)
{
    // Values longer than UINT32_MAX are refused before reserving, because records keep blob
    // lengths as 32 bits. `address` is written only on success, so the caller's pointer stays as
    // it was on failure.
    uint8_t* block = nullptr;
    int status = value.size() > UINT32_MAX ? ARRIMXF_ERR_NO_SPACE
                                           : arrimxf_static_metadata_buffer_reserve(file, value.size(), &block);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "error reserving buffer for %s: %ld (%s)", name, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    value.copy(0, block, value.size());
    address = block;
    return ARRIMXF_OK;
}

// Converts one found item into its record slot. The length check comes first: for example, a
// 3-byte value for an F32 field fails with ARRIMXF_ERR_INVALID_DATA before anything is written.
int StoreField(arrimxf_file* file, const Field& field, ByteView value, uint8_t* record, const char* function)
{
    const uint64_t width = WidthOf(field.kind);
    if (width != 0 && value.size() != width) {
        arrimxf_log(0, "%s: invalid %s length %lu", function, field.name, static_cast<unsigned long>(value.size()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    uint8_t* at = record + field.offset;
    uint64_t number = 0;
    // Numeric kinds are read big-endian into a 64-bit number. For example, bytes 01 02 for a U16
    // give 258, which is then stored in the host's byte order.
    if (width != 0 && width <= 4)
        value.be(0, static_cast<uint32_t>(width), number);
    switch (field.kind) {
    case Kind::Bool:
        *at = number != 0 ? 1 : 0;
        break;
    case Kind::U8:
        *at = static_cast<uint8_t>(number);
        break;
    // memcpy writes at the raw byte offset without needing the slot to be aligned for the type.
    case Kind::U16: {
        const auto v = static_cast<uint16_t>(number);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case Kind::U32: {
        const auto v = static_cast<uint32_t>(number);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case Kind::F32: {
        // The big-endian bits are reinterpreted, not converted: 0x3F800000 becomes 1.0f.
        const float v = std::bit_cast<float>(static_cast<uint32_t>(number));
        std::memcpy(at, &v, sizeof v);
        break;
    }
    // A label is copied as 16 raw bytes with no byte swapping.
    case Kind::Label:
        value.copy(0, at, 16);
        break;
    case Kind::Text: {
        if (value.size() > kTextLimit) {
            arrimxf_log(0, "%s: %s length %lu exceeds limit %lu", function, field.name,
                        static_cast<unsigned long>(value.size()), static_cast<unsigned long>(kTextLimit));
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // Built in a zero-initialised local and copied whole, so bytes past `length` in the
        // record's string are zero.
        arrimxf_utf16_string_t text{};
        text.length = static_cast<uint32_t>(value.size());
        value.copy(0, text.text, value.size());
        std::memcpy(at, &text, sizeof text);
        break;
    }
    // The bytes are copied into the metadata buffer by Keep. The record then holds the 32-bit
    // length at `offset` and the buffer address at `address`.
    case Kind::Blob: {
        const uint8_t* address = nullptr;
        const int status = Keep(file, value, field.name, address);
        if (status != ARRIMXF_OK)
            return status;
        const auto length = static_cast<uint32_t>(value.size());
        std::memcpy(at, &length, sizeof length);
        std::memcpy(record + field.address, &address, sizeof address);
        break;
    }
    }
    // Reached only when the value was stored, so a failed item never leaves its flag set.
    if (field.present >= 0) {
        const uint32_t one = 1;
        if (field.presentWidth == 4)
            std::memcpy(record + field.present, &one, sizeof one);
        else
            record[field.present] = 1;
    }
    return ARRIMXF_OK;
}

// Reads the fields of one set into a record, in table order; the first failure ends the walk.
template <size_t N>
int ReadFields(arrimxf_file* file, ByteView set, uint32_t lengths, void* record, const Field (&fields)[N],
               const char* function)
{
    // Fields are found and stored one by one, so fields before a failing one stay written in the
    // record. A missing optional item is skipped and its flag is left untouched. A missing
    // required item logs "error finding". Any other lookup error logs "reading" for an optional
    // item.
    for (const Field& field : fields) {
        ByteView value;
        int status = arrimxf::FindItem(file, set, *field.key, lengths, value);
        if (status == ARRIMXF_ERR_NO_MATCH && !field.required)
            continue;
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "error %s %s: %ld (%s)", field.required ? "finding" : "reading", field.name,
                        static_cast<long>(status), arrimxf_strerror(status));
            return status;
        }
        status = StoreField(file, field, value, static_cast<uint8_t*>(record), function);
        if (status != ARRIMXF_OK)
            return status;
    }
    return ARRIMXF_OK;
}

// A parser's entry: null arguments refused, then the tables read in order.
template <typename Record, size_t... N>
int ParseEntry(const char* function, arrimxf_file* file, Record* record, arrimxf_range_t set, uint32_t lengths,
               const Field (&... tables)[N])
{
    // Only these three pointers are checked; the tables themselves are fixed.
    if (file == nullptr || record == nullptr || set.data == nullptr)
        return arrimxf::NullArgument(function);
    int status = ARRIMXF_OK;
    ((status = status == ARRIMXF_OK ? ReadFields(file, ByteView(set), lengths, record, tables, function) : status),
     ...);
    return status;
}

// The set that a required reference item names: "error finding" when the item is missing,
// "<Name> not found" when no set of the key carries the UID.
int Referenced(arrimxf_file* file, ByteView set, uint32_t lengths, const arrimxf_match_key_t& reference,
               const arrimxf_match_key_t& setKey, const char* item, const char* name, ByteView& target,
               const uint8_t** targetKey, const char* function)
{
    // First the 16-byte Instance UID is read from this set's reference item, then the set carrying
    // that UID with key `setKey` is looked up.
    ByteView uid;
    int status = arrimxf::FindItem(file, set, reference, lengths, uid);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "error finding %s: %ld (%s)", item, static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    // A UID of any other length is rejected here without a log line.
    if (uid.size() != 16)
        return ARRIMXF_ERR_INVALID_DATA;
    const uint8_t* key = nullptr;
    arrimxf_range_t value{};
    status = arrimxf_find_set_by_instance_uid(file, uid.data(), &key, &setKey, &value);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: %s not found (%ld/%s)", function, name, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    target = ByteView(value);
    // The caller may pass null when it does not need the found set's key; the clip subdescriptor
    // passes a pointer to inspect that key.
    if (targetKey != nullptr)
        *targetKey = key;
    return ARRIMXF_OK;
}

// A referenced colour encoding set, parsed.
int ReferencedEncoding(arrimxf_file* file, ByteView set, uint32_t lengths, const arrimxf_match_key_t& reference,
                       const char* item, const char* name, arrimxf_color_encoding_t& encoding, const char* function)
{
    // Resolves the reference to a colour encoding set and fills `encoding` through
    // arrimxf_color_encoding_parse. A lookup failure is logged by Referenced, a parse failure
    // here.
    ByteView target;
    int status =
        Referenced(file, set, lengths, reference, arrimxf_key_color_encoding, item, name, target, nullptr, function);
    if (status != ARRIMXF_OK)
        return status;
    status = arrimxf_color_encoding_parse(file, &encoding, target.range());
    if (status != ARRIMXF_OK)
        arrimxf_log(0, "%s: %s parsing failed: %ld / %s", function, name, static_cast<long>(status),
                    arrimxf_strerror(status));
    return status;
}

// The references of a batch item: count and 16-byte elements checked against the value.
int ReferenceBatch(ByteView batch, uint32_t& count, const char* function)
{
    // Batch layout is a 4-byte count, a 4-byte element size that must be 16, then count 16-byte
    // UIDs. A value too short for the header fails here too, and then logs whatever element size
    // was read (possibly 0).
    uint32_t elementSize = 0;
    if (!batch.be32(0, count) || !batch.be32(4, elementSize) || elementSize != 16) {
        arrimxf_log(0, "%s: invalid batch element size %u", function, elementSize);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The product is taken in 64 bits so a count near UINT32_MAX cannot wrap. For example, count 3
    // needs 48 bytes after the 8-byte header. Trailing bytes beyond that are accepted.
    if (uint64_t{count} * 16 > batch.remaining(8)) {
        arrimxf_log(0, "%s: batch of %u references exceeds its %llu bytes", function, count,
                    static_cast<unsigned long long>(batch.size()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    return ARRIMXF_OK;
}

// A CDL item: element count 3, element size 4, three float32 values.
int ReadCdl(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& key, const char* name, float (&out)[3])
{
    // CDL items are always read with two-byte lengths, whatever the caller's set uses.
    ByteView value;
    const int status = arrimxf::FindItem(file, set, key, kTwoByteLengths, value);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "error finding %s: %ld (%s)", name, static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    // 20 = 8 bytes of array header + 3 × 4-byte floats. This fixed size is why the be32 reads
    // below need no result checks.
    if (value.size() != 20) {
        arrimxf_log(0, "%s has invalid length %lu", name, static_cast<unsigned long>(value.size()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    uint32_t count = 0;
    uint32_t size = 0;
    value.be32(0, count);
    value.be32(4, size);
    if (count != 3 || size != 4) {
        arrimxf_log(0, "%s has array parameters %lu/%lu", name, static_cast<unsigned long>(count),
                    static_cast<unsigned long>(size));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Element i sits at byte 8 + 4i: 8, 12 and 16.
    for (int i = 0; i < 3; ++i) {
        uint32_t bits = 0;
        value.be32(8 + 4 * static_cast<uint64_t>(i), bits);
        out[i] = std::bit_cast<float>(bits);
    }
    return ARRIMXF_OK;
}

using Processing = arrimxf_picture_essence_processing_subdescriptor_t;
using Texture = arrimxf_texture_processing_subdescriptor_t;
using ColorProcessing = arrimxf_color_processing_t;
using ClipSub = arrimxf_clip_subdescriptor_t;

// Shared by the plain and ARRIRAW processing parsers. The two labels are required; flip and flop
// are optional bytes with one-byte flags.
const Field kProcessingFields[] = {
    Required(arrimxf_key_image_processing_model, Kind::Label, offsetof(Processing, image_processing_model),
             "image processing model"),
    Required(arrimxf_key_colorimetric_data_set_identifier, Kind::Label, offsetof(Processing, colorimetric_data_set),
             "colorimetric data set identifier"),
    Optional(arrimxf_key_flip, Kind::U8, offsetof(Processing, flip), "flip", offsetof(Processing, flip_present)),
    Optional(arrimxf_key_flop, Kind::U8, offsetof(Processing, flop), "flop", offsetof(Processing, flop_present)),
};

// Read only after kProcessingFields succeeded, into the same record. The calibration data is a
// Blob whose length and pointer go to separate members.
const Field kArrirawProcessingFields[] = {
    Field{&arrimxf_key_cfa_layout, Kind::Label, offsetof(Processing, cfa_layout), "CFA layout", true,
          offsetof(Processing, cfa_layout_present)},
    Optional(arrimxf_key_unit_calibration_data, Kind::Blob, offsetof(Processing, unit_calibration_data_length),
             "unit calibration data", offsetof(Processing, unit_calibration_data_present), 1,
             offsetof(Processing, unit_calibration_data)),
    Optional(arrimxf_key_image_processing_version, Kind::Text, offsetof(Processing, image_processing_version),
             "image processing version", offsetof(Processing, image_processing_version_present)),
    Optional(arrimxf_key_minimum_required_image_processing_version, Kind::Text,
             offsetof(Processing, minimum_required_image_processing_version),
             "minimum required image processing version",
             offsetof(Processing, minimum_required_image_processing_version_present)),
};

// Read first by both texture generations, before their own table.
const Field kTextureCommonFields[] = {
    Required(arrimxf_key_texture_applied, Kind::Bool, offsetof(Texture, texture_applied), "texture applied"),
    Required(arrimxf_key_temporal_processing_applied, Kind::Bool, offsetof(Texture, temporal_processing_applied),
             "temporal processing applied"),
    Required(arrimxf_key_burst_noise_reduction_applied, Kind::Bool, offsetof(Texture, burst_noise_reduction_applied),
             "burst noise reduction active"),
};

// Sharpness and detail are required 4-byte big-endian floats. Only the strength may be absent.
const Field kTextureGen1Fields[] = {
    Required(arrimxf_key_texture_noise_reduction_mode, Kind::U8, offsetof(Texture, gen1.noise_reduction_mode),
             "texture noise reduction mode"),
    Optional(arrimxf_key_texture_noise_reduction_strength, Kind::F32, offsetof(Texture, gen1.noise_reduction_strength),
             "noise reduction strength", offsetof(Texture, gen1.noise_reduction_strength_present)),
    Required(arrimxf_key_texture_image_sharpness, Kind::F32, offsetof(Texture, gen1.image_sharpness),
             "texture image sharpness"),
    Required(arrimxf_key_texture_image_detail, Kind::F32, offsetof(Texture, gen1.image_detail), "texture image detail"),
};

// The gen2 texture data item is handled separately in its parser, not through this table.
const Field kTextureGen2Fields[] = {
    Optional(arrimxf_key_texture_file_name, Kind::Text, offsetof(Texture, gen2.texture_file_name), "texture file name",
             offsetof(Texture, gen2.texture_file_name_present)),
};

// Both items are 16-byte labels, so each must be exactly 16 bytes long.
const Field kColorEncodingFields[] = {
    Required(arrimxf_key_color_encoding_primaries_and_white_point, Kind::Label,
             offsetof(arrimxf_color_encoding_t, primaries), "color encoding primaries and white point"),
    Required(arrimxf_key_color_encoding_transfer_function, Kind::Label,
             offsetof(arrimxf_color_encoding_t, transfer_characteristic), "color encoding transfer function"),
};

// Read with kBerLengths by arrimxf_3d_lut_parse. The table data is a Blob copied into the metadata
// buffer, and the identifier's present flag is 4 bytes wide.
const Field kLutFields[] = {
    Required(arrimxf_key_3d_lut_scaling_factor, Kind::U32, offsetof(arrimxf_lut3d_t, scaling_factor),
             "lut 3d scaling factor"),
    Required(arrimxf_key_3d_lut_normalization_gain, Kind::F32, offsetof(arrimxf_lut3d_t, normalization_gain),
             "lut 3d normalization gain"),
    Required(arrimxf_key_3d_lut_normalization_offset, Kind::F32, offsetof(arrimxf_lut3d_t, normalization_offset),
             "lut 3d normalization offset"),
    Required(arrimxf_key_3d_lut_mesh_points_per_channel, Kind::U16, offsetof(arrimxf_lut3d_t, mesh_points_per_channel),
             "lut 3d mesh points per channel"),
    Required(arrimxf_key_3d_lut_data, Kind::Blob, offsetof(arrimxf_lut3d_t, data_length), "lut 3d data",
             offsetof(arrimxf_lut3d_t, data)),
    Required(arrimxf_key_3d_lut_data_layout, Kind::Label, offsetof(arrimxf_lut3d_t, data_layout), "lut 3d data layout"),
    Optional(arrimxf_key_3d_lut_identifier, Kind::Text, offsetof(arrimxf_lut3d_t, identifier), "LUT 3D Identifier",
             offsetof(arrimxf_lut3d_t, identifier_present), 4),
};

// Required booleans read first in arrimxf_color_processing_parse, before the scene encoding and
// the CDL values.
const Field kColorProcessingFields[] = {
    Required(arrimxf_key_white_balance_applied, Kind::Bool, offsetof(ColorProcessing, white_balance_applied),
             "white balance applied"),
    Required(arrimxf_key_color_look_applied, Kind::Bool, offsetof(ColorProcessing, color_look_applied),
             "color look applied"),
    Required(arrimxf_key_look_modified, Kind::Bool, offsetof(ColorProcessing, look_modified), "look modified"),
};

// Read after the CDL saturation. Every flag in this table is a 32-bit value.
const Field kColorProcessingOptionalFields[] = {
    Optional(arrimxf_key_look_intensity, Kind::U32, offsetof(ColorProcessing, look_intensity), "look intensity",
             offsetof(ColorProcessing, look_intensity_present), 4),
    Optional(arrimxf_key_look_file_name, Kind::Text, offsetof(ColorProcessing, look_file_name), "Look File Name",
             offsetof(ColorProcessing, look_file_name_present), 4),
    Optional(arrimxf_key_look_note, Kind::Text, offsetof(ColorProcessing, look_note), "Look Note",
             offsetof(ColorProcessing, look_note_present), 4),
    Optional(arrimxf_key_video_rendering_version, Kind::Text, offsetof(ColorProcessing, video_rendering_version),
             "Video Rendering Version", offsetof(ColorProcessing, video_rendering_version_present), 4),
};

// Sensor name is required text of at most kTextLimit bytes. The user pixel mask is an optional
// Blob with a one-byte flag.
const Field kSensorFields[] = {
    Required(arrimxf_key_sensor_name, Kind::Text, offsetof(ClipSub, sensor_name), "Sensor Name"),
    Required(arrimxf_key_sensor_pixel_pitch, Kind::F32, offsetof(ClipSub, sensor_pixel_pitch), "sensor pixel pitch"),
    Optional(arrimxf_key_sensor_user_pixel_mask_data, Kind::Blob, offsetof(ClipSub, user_pixel_mask_length),
             "sensor user pixel mask data", offsetof(ClipSub, user_pixel_mask_present), 1,
             offsetof(ClipSub, user_pixel_mask)),
};

// Filled from the set referenced as overall sensor dimensions, into the same clip record.
const Field kSensorDimensionFields[] = {
    Required(arrimxf_key_sensor_width, Kind::F32, offsetof(ClipSub, sensor_width), "sensor width"),
    Required(arrimxf_key_sensor_height, Kind::F32, offsetof(ClipSub, sensor_height), "sensor height"),
};

// Filled from the sensor acquisition rectangle set; each value is a big-endian 16-bit number.
const Field kRectangleFields[] = {
    Required(arrimxf_key_rectangle_top_offset, Kind::U16, offsetof(ClipSub, acquisition_top_offset),
             "rectangle top offset"),
    Required(arrimxf_key_rectangle_left_offset, Kind::U16, offsetof(ClipSub, acquisition_left_offset),
             "rectangle left offset"),
    Required(arrimxf_key_rectangle_width, Kind::U16, offsetof(ClipSub, acquisition_width), "rectangle width"),
    Required(arrimxf_key_rectangle_height, Kind::U16, offsetof(ClipSub, acquisition_height), "rectangle height"),
};

// The only item read directly from the clip subdescriptor set; everything else comes through
// references.
const Field kClipFields[] = {
    Optional(arrimxf_key_image_checksum_type, Kind::U8, offsetof(ClipSub, image_checksum_type), "image checksum type",
             offsetof(ClipSub, image_checksum_type_present)),
};

// A missing batch is not an error: `references` is set to 0 first and the list is left as it was.
// arrimxf_color_processing_parse relies on this 0 when comparing forward and inverse counts.
int ReadTbccBatch(arrimxf_file* file, ByteView set, const arrimxf_match_key_t& key, arrimxf_tbcc_list_t& list,
                  uint32_t& references)
{
    ByteView batch;
    references = 0;
    const int status = arrimxf::FindItem(file, set, key, kTwoByteLengths, batch);
    if (status == ARRIMXF_ERR_NO_MATCH)
        return ARRIMXF_OK;
    if (status != ARRIMXF_OK)
        return status;
    return arrimxf_tbcc_data_sets_parse(file, batch.range(), &list, &references);
}

// Which record a subdescriptor fills, and its parser.
enum class Target
{
    Clip,
    Processing,
    Texture
};

// One known subdescriptor: its set key, the name used in logs, the record slot it fills and a
// type-erased parser.
struct SubdescriptorRow
{
    const arrimxf_match_key_t* key;
    const char* name;
    Target target;
    int (*parse)(arrimxf_file*, void*, arrimxf_range_t);
};

// Adapts a typed parser to the void* signature, so rows for different record types fit in one
// table.
template <typename Record, int (*Parser)(arrimxf_file*, Record*, arrimxf_range_t)>
int ParseAs(arrimxf_file* file, void* record, arrimxf_range_t set)
{
    return Parser(file, static_cast<Record*>(record), set);
}

// Both processing parsers write into picture.processing, and both texture parsers into
// picture.texture.
const SubdescriptorRow kSubdescriptorRows[] = {
    {&arrimxf_key_clip_subdescriptor, "clip", Target::Clip, ParseAs<ClipSub, arrimxf_clip_subdescriptor_parse>},
    {&arrimxf_key_picture_essence_processing_subdescriptor, "picture essence processing", Target::Processing,
     ParseAs<Processing, arrimxf_picture_essence_processing_subdescriptor_parse>},
    {&arrimxf_key_arriraw_picture_essence_processing_subdescriptor, "arriraw picture essence processing",
     Target::Processing, ParseAs<Processing, arrimxf_arriraw_image_essence_processing_subdescriptor_parse>},
    {&arrimxf_key_texture_gen1_processing_subdescriptor, "texture gen1 processing", Target::Texture,
     ParseAs<Texture, arrimxf_texture_gen1_processing_subdescriptor_parse>},
    {&arrimxf_key_texture_gen2_processing_subdescriptor, "texture gen2 processing", Target::Texture,
     ParseAs<Texture, arrimxf_texture_gen2_processing_subdescriptor_parse>},
};

} // namespace

namespace arrimxf {

// Clip and texture records are reserved lazily, only while their pointer is null, so a later
// subdescriptor of the same target reuses the same record. The processing record is not reserved
// here.
int ReserveClipRecords(arrimxf_file* file, bool clip, bool texture, const char* function)
{
    arrimxf_picture_essence_descriptor_t& picture = file->reader.picture;
    uint8_t* block = nullptr;
    if (clip && picture.clip == nullptr) {
        if (arrimxf_static_metadata_buffer_reserve(file, sizeof(ClipSub), &block) != ARRIMXF_OK) {
            arrimxf_log(0, "%s: could not alloc buffer for clip subdescriptor", function);
            return ARRIMXF_ERR_NO_SPACE;
        }
        picture.clip = reinterpret_cast<ClipSub*>(block);
    }
    if (texture && picture.texture == nullptr) {
        if (arrimxf_static_metadata_buffer_reserve(file, sizeof(Texture), &block) != ARRIMXF_OK) {
            arrimxf_log(0, "%s: could not alloc buffer for clip subdescriptor", function);
            return ARRIMXF_ERR_NO_SPACE;
        }
        picture.texture = reinterpret_cast<Texture*>(block);
    }
    return ARRIMXF_OK;
}

// Walks the picture descriptor's subdescriptor references in order, resolving each UID and
// dispatching on the found set's key. Any lookup, reservation or parse failure ends the walk with
// that status.
int ParsePictureSubdescriptors(arrimxf_file* file, ByteView references)
{
    static constexpr const char* kFunction = "arrimxf_picture_essence_subdescriptors_parse";
    uint32_t count = 0;
    int status = ReferenceBatch(references, count, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    arrimxf_picture_essence_descriptor_t& picture = file->reader.picture;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* key = nullptr;
        ByteView set;
        status = FindSetByInstanceUid(file, references.at(8 + uint64_t{i} * 16, 16), key, set);
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: subdescriptor #%u of stream %u not found (%ld/%s)", kFunction, i, 0u,
                        static_cast<long>(status), arrimxf_strerror(status));
            return status;
        }
        // Container constraints subdescriptors are skipped without parsing.
        if (KeyMatch(key, arrimxf_key_container_constraints_sub_descriptor) == ARRIMXF_OK)
            continue;
        const SubdescriptorRow* row = nullptr;
        // The scan does not stop at a match, so if more than one row matched, the last one would
        // be used.
        for (const SubdescriptorRow& candidate : kSubdescriptorRows) {
            if (KeyMatch(key, *candidate.key) == ARRIMXF_OK)
                row = &candidate;
        }
        if (row == nullptr) {
            arrimxf_log(2, "%s: no matching type for subdescriptor #%u of stream %u found, UL %s", kFunction, i, 0u,
                        arrimxf_ul_pretty_format(key));
            // An unknown key ends the walk: later references are not read, and the function still
            // returns ARRIMXF_OK.
            break;
        }
        arrimxf_log(4, "found %s subdescriptor", row->name);
        status = ReserveClipRecords(file, row->target == Target::Clip, row->target == Target::Texture, kFunction);
        if (status != ARRIMXF_OK)
            return status;
        // picture.processing must already be set by other code, since ReserveClipRecords never
        // reserves it; a null slot gives ARRIMXF_ERR_INTERNAL.
        void* record = row->target == Target::Clip         ? static_cast<void*>(picture.clip)
                       : row->target == Target::Processing ? static_cast<void*>(picture.processing)
                                                           : static_cast<void*>(picture.texture);
        if (record == nullptr)
            return ARRIMXF_ERR_INTERNAL;
        // The set's 16-byte key goes into the first 16 bytes of the record before the parser fills
        // the fields at their offsets.
        std::memcpy(record, key, 16);
        status = row->parse(file, record, set.range());
        if (status != ARRIMXF_OK) {
            arrimxf_log(0, "%s: parsing %s subdescriptor %u failed: %ld (%s)", kFunction, row->name, i,
                        static_cast<long>(status), arrimxf_strerror(status));
            arrimxf_log(0, "%s: failed to parse subdescriptors", kFunction);
            return status;
        }
    }
    return ARRIMXF_OK;
}

} // namespace arrimxf

int arrimxf_color_encoding_parse(arrimxf_file_t* file, arrimxf_color_encoding_t* record, arrimxf_range_t set)
{
    // Both labels are required; a missing one fails the parse through ReadFields.
    return ParseEntry("arrimxf_color_encoding_parse", file, record, set, kTwoByteLengths, kColorEncodingFields);
}

int arrimxf_3d_lut_parse(arrimxf_file_t* file, arrimxf_lut3d_t* record, arrimxf_range_t set)
{
    static constexpr const char* kFunction = "arrimxf_3d_lut_parse";
    // Items of the LUT set itself use kBerLengths. Each referenced encoding is then parsed with
    // two-byte lengths by arrimxf_color_encoding_parse.
    int status = ParseEntry(kFunction, file, record, set, kBerLengths, kLutFields);
    const ByteView view(set);
    // Source and target encodings are resolved only after the LUT table was read; the target only
    // after the source.
    if (status == ARRIMXF_OK)
        status = ReferencedEncoding(file, view, kBerLengths, arrimxf_key_3d_lut_source_color_encoding,
                                    "source color encoding", "Source Color Encoding", record->source_color_encoding,
                                    kFunction);
    if (status == ARRIMXF_OK)
        status = ReferencedEncoding(file, view, kBerLengths, arrimxf_key_3d_lut_target_color_encoding,
                                    "target color encoding", "Target Color Encoding", record->target_color_encoding,
                                    kFunction);
    return status;
}

int arrimxf_tbcc_data_sets_parse(arrimxf_file_t* file, arrimxf_range_t batch, arrimxf_tbcc_list_t* list,
                                 uint32_t* reference_count)
{
    static constexpr const char* kFunction = "arrimxf_tbcc_data_sets_parse";
    if (file == nullptr || batch.data == nullptr || list == nullptr || reference_count == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView view(batch);
    uint32_t count = 0;
    int status = ReferenceBatch(view, count, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // Only the low eight bits of the count are used: for example, a count of 259 (0x103) gives 3
    // references. The result is then capped at ARRIMXF_MAX_TBCC.
    uint32_t references = count & 0xffu;
    if (references > ARRIMXF_MAX_TBCC) {
        arrimxf_log(2, "%s: limiting to %u TBCC data sets", kFunction, ARRIMXF_MAX_TBCC);
        references = ARRIMXF_MAX_TBCC;
    }
    *list = arrimxf_tbcc_list_t{};
    // index_map translates a reference position into an entry index. For example, UIDs A, B, A
    // give entries A and B, index_map 0, 1, 0, entry_count 2 and a reference count of 3.
    for (uint32_t i = 0; i < references; ++i) {
        const uint8_t* uid = view.at(8 + uint64_t{i} * 16, 16);
        // A set named twice shares the entry made for its first reference.
        uint32_t earlier = i;
        for (uint32_t j = 0; j < i; ++j) {
            if (std::memcmp(view.at(8 + uint64_t{j} * 16, 16), uid, 16) == 0) {
                earlier = j;
                break;
            }
        }
        if (earlier != i) {
            list->index_map[i] = list->index_map[earlier];
            continue;
        }
        // Entries are appended at entry_count, so only sets seen for the first time are parsed and
        // copied.
        status = arrimxf_tbcc_data_set_parse(file, uid, &list->entries[list->entry_count]);
        if (status != ARRIMXF_OK)
            return status;
        list->index_map[i] = static_cast<uint8_t>(list->entry_count++);
    }
    *reference_count = references;
    return ARRIMXF_OK;
}

// Steps run in a fixed order: booleans, scene encoding, the CDL slope, offset and power arrays,
// saturation, optional items, 3D LUTs, then the forward and inverse colour correction batches. The
// first failure returns.
int arrimxf_color_processing_parse(arrimxf_file_t* file, arrimxf_color_processing_t* record, arrimxf_range_t set)
{
    static constexpr const char* kFunction = "arrimxf_color_processing_parse";
    if (file == nullptr || record == nullptr || set.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    const ByteView view(set);
    int status = ReadFields(file, view, kTwoByteLengths, record, kColorProcessingFields, kFunction);
    if (status == ARRIMXF_OK)
        status =
            ReferencedEncoding(file, view, kTwoByteLengths, arrimxf_key_scene_color_encoding, "scene color encoding",
                               "Scene Color Encoding", record->scene_color_encoding, kFunction);
    const struct
    {
        const arrimxf_match_key_t* key;
        const char* name;
        float (*values)[3];
    } cdl[] = {{&arrimxf_key_cdl_slope, "CDL slope", &record->cdl_slope},
               {&arrimxf_key_cdl_offset, "CDL offset", &record->cdl_offset},
               {&arrimxf_key_cdl_power, "CDL power", &record->cdl_power}};
    // Each CDL array is read only while every earlier step succeeded.
    for (const auto& item : cdl) {
        if (status == ARRIMXF_OK)
            status = ReadCdl(file, view, *item.key, item.name, *item.values);
    }
    if (status != ARRIMXF_OK)
        return status;
    ByteView saturation;
    status = arrimxf::FindItem(file, view, arrimxf_key_cdl_saturation, kTwoByteLengths, saturation);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "error finding CDL saturation: %ld (%s)", static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    uint32_t bits = 0;
    // Unlike the CDL arrays, saturation is a bare 4-byte big-endian float with no array header.
    if (saturation.size() != 4 || !saturation.be32(0, bits)) {
        arrimxf_log(0, "CDL saturation has invalid length %lu", static_cast<unsigned long>(saturation.size()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    record->cdl_saturation = std::bit_cast<float>(bits);
    status = ReadFields(file, view, kTwoByteLengths, record, kColorProcessingOptionalFields, kFunction);
    if (status != ARRIMXF_OK)
        return status;

    ByteView luts;
    status = arrimxf::FindItem(file, view, arrimxf_key_3d_luts, kTwoByteLengths, luts);
    // Reset first and raised after each parsed LUT, so on failure it counts only the LUTs that
    // were completely read.
    record->lut3d_count = 0;
    if (status == ARRIMXF_OK) {
        uint32_t count = 0;
        status = ReferenceBatch(luts, count, kFunction);
        if (status != ARRIMXF_OK)
            return status;
        // References past ARRIMXF_MAX_LUT3D are ignored after a level-2 log line, so lut3d[] is
        // never indexed beyond the limit.
        if (count > ARRIMXF_MAX_LUT3D) {
            arrimxf_log(2, "%s: limiting to %u 3D LUTs", kFunction, ARRIMXF_MAX_LUT3D);
            count = ARRIMXF_MAX_LUT3D;
        }
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* key = nullptr;
            arrimxf_range_t found{};
            status = arrimxf_find_set_by_instance_uid(file, luts.at(8 + uint64_t{i} * 16, 16), &key,
                                                      &arrimxf_key_3d_lut, &found);
            if (status != ARRIMXF_OK) {
                arrimxf_log(0, "%s: LUT3D index %u not found (%ld/%s)", kFunction, i, static_cast<long>(status),
                            arrimxf_strerror(status));
                return status;
            }
            status = arrimxf_3d_lut_parse(file, &record->lut3d[i], found);
            if (status != ARRIMXF_OK) {
                arrimxf_log(0, "%s: failed to parse subdescriptors", kFunction);
                return status;
            }
            record->lut3d_count = i + 1;
        }
    } else if (status != ARRIMXF_ERR_NO_MATCH) {
        return status;
    }

    uint32_t forward = 0;
    uint32_t inverse = 0;
    status = ReadTbccBatch(file, view, arrimxf_key_forward_color_correction, record->forward_tbcc, forward);
    if (status == ARRIMXF_OK)
        status = ReadTbccBatch(file, view, arrimxf_key_inverse_color_correction, record->inverse_tbcc, inverse);
    if (status != ARRIMXF_OK)
        return status;
    // Both counts are 0 when both batches are absent. A batch present on one side only fails here
    // unless it holds zero references.
    if (forward != inverse) {
        arrimxf_log(0,
                    "%s: invalid tbcc data - forward tbcc data count %u does not match inverse tbcc data count %u "
                    "(= ND filter count)",
                    kFunction, forward, inverse);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    record->tbcc_count = forward;
    return ARRIMXF_OK;
}

// Fills the sensor part of the clip record. A nonzero `ber_lengths` makes this set's own items and
// references use kBerLengths. The referenced dimension and rectangle sets are always read with
// two-byte lengths.
int arrimxf_sensor_characteristics_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* clip,
                                         arrimxf_range_t range, uint32_t ber_lengths)
{
    static constexpr const char* kFunction = "arrimxf_sensor_characteristics_parse";
    if (file == nullptr || clip == nullptr || range.data == nullptr)
        return arrimxf::NullArgument(kFunction);
    ClipSub& record = *clip;
    const ByteView set(range);
    const uint32_t lengths = ber_lengths != 0 ? kBerLengths : kTwoByteLengths;
    int status = ReadFields(file, set, lengths, &record, kSensorFields, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    ByteView target;
    // The dimensions are parsed only if the reference resolved, and the rectangle only after the
    // dimensions were stored.
    status = Referenced(file, set, lengths, arrimxf_key_overall_sensor_dimensions, arrimxf_key_sensor_dimensions,
                        "overall sensor dimensions", "Image Sensor Dimensions", target, nullptr, kFunction);
    if (status == ARRIMXF_OK)
        status = arrimxf_sensor_dimensions_parse(file, &record, target.range());
    if (status == ARRIMXF_OK)
        status = Referenced(file, set, lengths, arrimxf_key_sensor_acquisition_rectangle, arrimxf_key_rectangle,
                            "sensor acquisition rectangle", "Sensor Acquisition Rectangle", target, nullptr, kFunction);
    if (status == ARRIMXF_OK)
        status = arrimxf_rectangle_parse(file, &record, target.range());
    if (status != ARRIMXF_OK)
        return status;
    // The mask flag counts as false whenever it cannot be read.
    uint64_t active = 0;
    // Read as a 1-byte unsigned item. A failure here is logged but never returned, so the parse
    // still succeeds.
    status = arrimxf::ReadUintItem(file, set, arrimxf_key_sensor_user_pixel_mask_active, lengths, 1, active);
    if (status != ARRIMXF_OK)
        arrimxf_log(0, "error finding sensor user pixel mask active: %ld (%s)", static_cast<long>(status),
                    arrimxf_strerror(status));
    record.user_pixel_mask_active = status == ARRIMXF_OK && active != 0 ? 1 : 0;
    return ARRIMXF_OK;
}

int arrimxf_sensor_dimensions_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* record, arrimxf_range_t set)
{
    // Writes sensor width and height straight into the clip record passed in.
    return ParseEntry("arrimxf_sensor_dimensions_parse", file, record, set, kTwoByteLengths, kSensorDimensionFields);
}

int arrimxf_rectangle_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* record, arrimxf_range_t set)
{
    // Writes the acquisition offsets and size straight into the clip record passed in.
    return ParseEntry("arrimxf_rectangle_parse", file, record, set, kTwoByteLengths, kRectangleFields);
}

// A TBCC batch entry: the colour correction table's data kept in the metadata buffer.
int arrimxf_tbcc_data_set_parse(arrimxf_file_t* file, const uint8_t* uid, arrimxf_tbcc_entry_t* out)
{
    static constexpr const char* kFunction = "arrimxf_tbcc_data_set_parse";
    if (file == nullptr || uid == nullptr || out == nullptr)
        return arrimxf::NullArgument(kFunction);
    arrimxf_tbcc_entry_t& entry = *out;
    const uint8_t* key = nullptr;
    arrimxf_range_t found{};
    // The UID must name a colour correction table set; otherwise the lookup status is returned.
    int status = arrimxf_find_set_by_instance_uid(file, uid, &key, &arrimxf_key_color_correction_table, &found);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: TBCC data set not found (%ld/%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    ByteView data;
    // The table data item is looked up with kBerLengths.
    status = arrimxf::FindItem(file, ByteView(found), arrimxf_key_color_correction_table_data, kBerLengths, data);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "error finding TBCC data in TBCC data set: %ld (%s)", static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    status = Keep(file, data, "TBCC data", entry.data);
    // The length is written only after Keep stored the pointer, so on failure the entry's length
    // keeps its earlier value.
    if (status == ARRIMXF_OK)
        entry.length = static_cast<uint32_t>(data.size());
    return status;
}

int arrimxf_clip_subdescriptor_parse(arrimxf_file_t* file, arrimxf_clip_subdescriptor_t* record, arrimxf_range_t set)
{
    static constexpr const char* kFunction = "arrimxf_clip_subdescriptor_parse";
    // Null checks happen here, before any reference is followed.
    int status = ParseEntry(kFunction, file, record, set, kTwoByteLengths, kClipFields);
    if (status != ARRIMXF_OK)
        return status;
    const ByteView view(set);
    ByteView target;
    const uint8_t* key = nullptr;
    // The referenced set's key is kept to choose how its items are read.
    status = Referenced(file, view, kTwoByteLengths, arrimxf_key_image_sensor_characteristics,
                        arrimxf_key_sensor_characteristics, "image sensor characteristics",
                        "Image Sensor Characteristics", target, &key, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // The sixth byte of the referenced set's key selects the length form: 0x13 passes 1 (BER
    // lengths), anything else 0.
    status = arrimxf_sensor_characteristics_parse(file, record, target.range(), key[5] == 0x13 ? 1 : 0);
    if (status != ARRIMXF_OK)
        return status;
    status = Referenced(file, view, kTwoByteLengths, arrimxf_key_clip_color_processing, arrimxf_key_color_processing,
                        "clip color processing", "Clip Color Processing", target, nullptr, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // Colour processing is filled into the clip record's nested member, after the sensor data
    // succeeded.
    return arrimxf_color_processing_parse(file, &record->color_processing, target.range());
}

int arrimxf_picture_essence_processing_subdescriptor_parse(arrimxf_file_t* file, Processing* record,
                                                           arrimxf_range_t set)
{
    // Both labels are required; flip and flop set their flags only when present.
    return ParseEntry("arrimxf_picture_essence_processing_subdescriptor_parse", file, record, set, kTwoByteLengths,
                      kProcessingFields);
}

int arrimxf_arriraw_image_essence_processing_subdescriptor_parse(arrimxf_file_t* file, Processing* record,
                                                                 arrimxf_range_t set)
{
    // The CFA layout is required here.
    return ParseEntry("arrimxf_arriraw_image_essence_processing_subdescriptor_parse", file, record, set,
                      kTwoByteLengths, kProcessingFields, kArrirawProcessingFields);
}

// Reads the three required booleans shared by both texture generations.
int arrimxf_texture_processing_subdescriptor_common_parse(arrimxf_file_t* file, Texture* record, arrimxf_range_t set)
{
    return ParseEntry("arrimxf_texture_processing_subdescriptor_common_parse", file, record, set, kTwoByteLengths,
                      kTextureCommonFields);
}

int arrimxf_texture_gen1_processing_subdescriptor_parse(arrimxf_file_t* file, Texture* record, arrimxf_range_t set)
{
    // Gen1 items are read only if the common booleans succeeded, into the same record.
    const int status = arrimxf_texture_processing_subdescriptor_common_parse(file, record, set);
    return status != ARRIMXF_OK ? status
                                : ParseEntry("arrimxf_texture_gen1_processing_subdescriptor_parse", file, record, set,
                                             kTwoByteLengths, kTextureGen1Fields);
}

int arrimxf_texture_gen2_processing_subdescriptor_parse(arrimxf_file_t* file, Texture* record, arrimxf_range_t set)
{
    // The gen2 table and the texture data are read only after the common booleans succeeded.
    int status = arrimxf_texture_processing_subdescriptor_common_parse(file, record, set);
    if (status == ARRIMXF_OK)
        status = ParseEntry("arrimxf_texture_gen2_processing_subdescriptor_parse", file, record, set, kTwoByteLengths,
                            kTextureGen2Fields);
    const ByteView view(set);
    if (status != ARRIMXF_OK)
        return status;
    ByteView data;
    // Texture data is the last item; it is copied into the metadata buffer by Keep.
    status = arrimxf::FindItem(file, view, arrimxf_key_texture_data, kTwoByteLengths, data);
    if (status != ARRIMXF_OK) {
        // Without data the record says length 0 and points at itself rather than at nothing.
        arrimxf_log(0, "error finding texture data: %ld (%s), using dummy", static_cast<long>(status),
                    arrimxf_strerror(status));
        record->gen2.texture_data_length = 0;
        record->gen2.texture_data = reinterpret_cast<const uint8_t*>(record);
        return ARRIMXF_OK;
    }
    status = Keep(file, data, "texture data", record->gen2.texture_data);
    // The length is set only after the copy succeeded.
    if (status == ARRIMXF_OK)
        record->gen2.texture_data_length = static_cast<uint32_t>(data.size());
    return status;
}
