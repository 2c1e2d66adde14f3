// Conversions between the legacy ArriFileV3 header and per-frame block and the RDD 55 records.
// The header is little-endian in every numeric field; the per-frame block is big-endian. Only the
// header fields whose positions are known are converted; the others stay absent.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/metadata/MxfLegacyFields.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

using arrimxf::DynamicBlockFields;
using arrimxf::DynamicBlockFieldWriter;
using arrimxf::HeaderFields;
using arrimxf::HeaderFieldWriter;

// Checked by CheckHeader and written by arrimxf_rdd55_descriptor_to_4k at bytes 0 to 3.
constexpr uint8_t kMagic[4] = {'A', 'R', 'R', 'I'};
// The byte-order word 0x12345678 stored little-endian.
constexpr uint8_t kByteOrderMark[4] = {0x78, 0x56, 0x34, 0x12};
constexpr uint32_t kHeaderVersion = 3;
// Marks an absent 32-bit field in the per-frame block; arrimxf_dynmeta_legacy_invalidate_all fills
// the block with this pattern.
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// Block version at byte 252 that makes the secondary checksum fields at bytes 32 and 36
// meaningful.
constexpr uint32_t kDynamicBlockVersion2 = 0x00020000;

// One row per known camera type from header byte 356. It supplies the sensor values that
// arrimxf_4k_to_rdd55_descriptor writes into the RDD 55 records.
struct CameraType
{
    uint32_t type;
    const char* sensorName;
    const arrimxf_match_key_t* colorimetricDataSet;
    uint32_t generation; // 0: 2 when header byte 236 is 2, else 1
    float pixelPitch;
    float sensorHeight;
    float sensorWidth;
};

// Searched by type; the last matching row wins. Types 4 and 5 carry identical values.
const CameraType kCameraTypes[] = {
    {2, "ALEV III", &arrimxf_key_colorimetric_data_set_a3revc, 0, 8.25f, 18.17f, 28.25f},
    {3, "ALEV III A3X", &arrimxf_key_colorimetric_data_set_a3x, 2, 8.25f, 25.58f, 54.12f},
    {4, "ALEV III", &arrimxf_key_colorimetric_data_set_a3revc_fsnd, 2, 8.25f, 18.17f, 28.25f},
    {5, "ALEV III", &arrimxf_key_colorimetric_data_set_a3revc_fsnd, 2, 8.25f, 18.17f, 28.25f},
    {8, "ALEV III A2X", &arrimxf_key_colorimetric_data_set_a2x, 2, 8.25f, 25.54f, 36.7f},
    {9, "ALEV III A2X", &arrimxf_key_colorimetric_data_set_a2x_fsnd, 2, 8.25f, 25.54f, 36.7f},
    {10, "ALEV IV 4:3", &arrimxf_key_colorimetric_data_set_a4_fsnd, 3, 6.075f, 19.22f, 27.99f},
};

// Inverse of the table: sensor name and colorimetric data set give the camera type.
struct SensorMapping
{
    const char* sensorName;
    const arrimxf_match_key_t* colorimetricDataSet;
    uint32_t type;
};

// Used only when writing a header. Several rows can share a sensor name, so the colorimetric data
// set picks the type. Type 4 never results from this table.
const SensorMapping kSensorMappings[] = {
    {"ALEV III", &arrimxf_key_colorimetric_data_set_a3revc, 2},
    {"ALEV III", &arrimxf_key_colorimetric_data_set_a3revc_fsnd, 5},
    {"ALEV III A3X", &arrimxf_key_colorimetric_data_set_a3x, 3},
    {"ALEV III A2X", &arrimxf_key_colorimetric_data_set_a2x, 8},
    {"ALEV III A2X", &arrimxf_key_colorimetric_data_set_a2x_fsnd, 9},
    {"ALEV IV 4:3", &arrimxf_key_colorimetric_data_set_a4, 10},
    {"ALEV IV 4:3", &arrimxf_key_colorimetric_data_set_a4_fsnd, 10},
};

// Any generation other than 2 or 3 maps to the generation 1 label.
const arrimxf_match_key_t& GenerationLabel(uint32_t generation)
{
    if (generation == 3)
        return arrimxf_key_image_processing_generation_3;
    if (generation == 2)
        return arrimxf_key_image_processing_generation_2;
    return arrimxf_key_image_processing_generation_1;
}

// A 32-bit field of the per-frame block: all ones means absent.
bool ReadPresent32(uint32_t value, uint32_t& out, uint8_t& present)
{
    // Sets present in every case, and touches out only when the field is not all ones, so a
    // previous value stays in place when the field is absent.
    present = value != kAllOnes ? 1 : 0;
    if (present != 0)
        out = value;
    return present != 0;
}

void ReadPresentSigned32(uint32_t value, int32_t& out, uint8_t& present)
{
    present = value != kAllOnes ? 1 : 0;
    if (present != 0)
        out = static_cast<int32_t>(value);
}

// Tenths of a degree, as a signed 16-bit value in the low half of the field.
void ReadTenths(uint32_t value, float& out, uint8_t& present)
{
    present = value != kAllOnes ? 1 : 0;
    if (present != 0)
        out = static_cast<float>(static_cast<int16_t>(value & 0xFFFF)) / 10.0f;
}

uint32_t WriteTenths(float value)
{
    // Rounding is half away from zero: -1.25 becomes -13 tenths, stored as 0x0000FFF3. A NaN fails
    // both clamp comparisons, stays NaN, and is written as 0.
    const float scaled = std::round(value * 10.0f);
    const float clamped = scaled < -32768.0f ? -32768.0f : (scaled > 32767.0f ? 32767.0f : scaled);
    return static_cast<uint16_t>(static_cast<int16_t>(std::isfinite(clamped) ? clamped : 0.0f));
}

uint32_t RationalTimes(const arrimxf_rational_t& rational, uint64_t factor)
{
    // A zero denominator produces the absent marker.
    if (rational.denominator == 0)
        return kAllOnes;
    const uint64_t value = uint64_t{rational.numerator} * factor / rational.denominator;
    // Example: 1/50 s with factor 1,000,000 gives 20,000. Results are capped at 0xFFFFFFFE so a
    // real value never becomes the absent marker.
    return value >= kAllOnes ? kAllOnes - 1 : static_cast<uint32_t>(value);
}

int CheckHeader(const HeaderFields& header, const char* function)
{
    // Checks version, then byte order, then magic, and returns the first failure. Each check logs
    // the offending value.
    const uint32_t version = header.le32<12>();
    if (version != kHeaderVersion) {
        arrimxf_log(0, "%s: header has invalid version %lu", function, static_cast<unsigned long>(version));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (std::memcmp(header.bytes() + 4, kByteOrderMark, 4) != 0) {
        arrimxf_log(0, "%s: header has invalid byte order 0x%lx", function,
                    static_cast<unsigned long>(header.le32<4>()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (std::memcmp(header.bytes(), kMagic, 4) != 0) {
        arrimxf_log(0, "%s: header has invalid magic 0x%lx", function, static_cast<unsigned long>(header.le32<0>()));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    return ARRIMXF_OK;
}

} // namespace

int arrimxf_aspect_ratio_from_4k_legacy(const arrimxf_arri_file_header_t* header, arrimxf_rational_t* ratio)
{
    static constexpr const char* kFunction = "arrimxf_aspect_ratio_from_4k_legacy";
    if (header == nullptr || ratio == nullptr)
        return arrimxf::NullArgument(kFunction);
    const HeaderFields fields(header->bytes);
    // The squeeze factor is a little-endian float at byte 196. Bytes 44 and 48 are the display
    // width and height written by arrimxf_rdd55_descriptor_to_4k.
    const float squeeze = fields.leFloat<196>();
    // A squeeze factor from a file may be anything; only (0, 100] converts to an integer safely.
    if (!std::isfinite(squeeze) || squeeze <= 0.0f || squeeze > 100.0f) {
        arrimxf_log(0, "%s: invalid squeeze factor", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The squeeze is truncated to hundredths. Example: 3840 by 2160 with squeeze 2.0 gives
    // 768000/216000, and the common divisor 24000 reduces it to 32/9.
    const uint64_t squeezeHundredths = static_cast<uint64_t>(squeeze * 100.0f);
    uint64_t numerator = uint64_t{fields.le32<44>()} * squeezeHundredths;
    uint64_t denominator = uint64_t{fields.le32<48>()} * 100;
    const uint64_t divisor = arrimxf_gcd(numerator, denominator);
    // A zero height makes the denominator zero, and that case is refused before any division.
    if (divisor == 0 || denominator == 0) {
        arrimxf_log(0, "%s: invalid divisor.", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    numerator /= divisor;
    denominator /= divisor;
    // Both products can reach about 2^39, so even the reduced terms may not fit 32 bits.
    if (numerator > UINT32_MAX || denominator > UINT32_MAX) {
        arrimxf_log(0, "%s: aspect ratio %llu/%llu does not fit 32 bits", kFunction,
                    static_cast<unsigned long long>(numerator), static_cast<unsigned long long>(denominator));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    ratio->numerator = static_cast<uint32_t>(numerator);
    ratio->denominator = static_cast<uint32_t>(denominator);
    return ARRIMXF_OK;
}

int arrimxf_4k_to_rdd55_descriptor(const arrimxf_arri_file_header_t* header, bool is_prores,
                                   arrimxf_picture_essence_descriptor_t* descriptor)
{
    static constexpr const char* kFunction = "arrimxf_4k_to_rdd55_descriptor";
    // All three subdescriptor pointers must be set, because the function fills each of them.
    if (header == nullptr || descriptor == nullptr || descriptor->clip == nullptr ||
        descriptor->processing == nullptr || descriptor->texture == nullptr)
        return arrimxf::NullArgument(kFunction);
    const HeaderFields fields(header->bytes);
    int status = CheckHeader(fields, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    const uint32_t cameraType = fields.le32<356>();
    const CameraType* camera = nullptr;
    for (const CameraType& row : kCameraTypes) {
        if (row.type == cameraType)
            camera = &row;
    }
    if (camera == nullptr) {
        arrimxf_log(0, "%s: can not handle camera type 0x%lx", kFunction, static_cast<unsigned long>(cameraType));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const uint32_t acquisitionWidth = fields.le32<60>();
    const uint32_t acquisitionHeight = fields.le32<64>();
    // RDD 55 keeps the acquisition size in 16 bits, so larger header values are refused instead of
    // truncated.
    if (acquisitionWidth > 0xFFFF || acquisitionHeight > 0xFFFF) {
        arrimxf_log(0, "%s: acquisition size %lux%lu out of range", kFunction,
                    static_cast<unsigned long>(acquisitionWidth), static_cast<unsigned long>(acquisitionHeight));
        return ARRIMXF_ERR_INVALID_DATA;
    }

    // Clip subdescriptor: sensor characteristics.
    arrimxf_clip_subdescriptor_t& clip = *descriptor->clip;
    status = arrimxf_metadata_convert_cstr_to_utf16(camera->sensorName, &clip.sensor_name);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "conversion of sensor name failed: %ld/%s", static_cast<long>(status), arrimxf_strerror(status));
        return status;
    }
    clip.sensor_pixel_pitch = camera->pixelPitch;
    clip.sensor_width = camera->sensorWidth;
    clip.sensor_height = camera->sensorHeight;
    clip.acquisition_top_offset = fields.le16<78>();
    const uint16_t left = fields.le16<76>();
    // A left offset of 0xFFFF is read as 0; the top offset is copied unchanged.
    clip.acquisition_left_offset = left == 0xFFFF ? 0 : left;
    clip.acquisition_width = static_cast<uint16_t>(acquisitionWidth);
    clip.acquisition_height = static_cast<uint16_t>(acquisitionHeight);
    clip.user_pixel_mask_active = fields.le32<2076>() == 1 ? 1 : 0;
    clip.user_pixel_mask_present = 0;

    // Clip subdescriptor: colour processing (the look file name's position is not known: absent).
    arrimxf_color_processing_t& processing = clip.color_processing;
    processing.color_look_applied = fields.le32<112>() != 0 ? 1 : 0;
    // Camera type 10 gets ARRI Wide Gamut 4 with LogC4; every other type gets ARRI Wide Gamut 3
    // with LogC3.
    const bool logC4 = cameraType == 10;
    std::memcpy(processing.scene_color_encoding.primaries,
                (logC4 ? arrimxf_key_arri_wide_gamut_4_and_d65_white : arrimxf_key_arri_wide_gamut_3_and_d65_white).ul,
                16);
    std::memcpy(processing.scene_color_encoding.transfer_characteristic,
                (logC4 ? arrimxf_key_arri_logc4 : arrimxf_key_arri_logc3).ul, 16);
    processing.cdl_slope[0] = fields.leFloat<256>();
    processing.cdl_slope[1] = fields.leFloat<260>();
    processing.cdl_slope[2] = fields.leFloat<264>();
    processing.cdl_offset[0] = fields.leFloat<268>();
    processing.cdl_offset[1] = fields.leFloat<272>();
    processing.cdl_offset[2] = fields.leFloat<276>();
    processing.cdl_power[0] = fields.leFloat<280>();
    processing.cdl_power[1] = fields.leFloat<284>();
    processing.cdl_power[2] = fields.leFloat<288>();
    processing.cdl_saturation = fields.leFloat<252>();
    processing.look_file_name_present = 0;

    // Image checksum type.
    if (fields.le32<308>() != kAllOnes) {
        clip.image_checksum_type_present = 1;
        clip.image_checksum_type = fields.u8<308>();
    } else if (!is_prores) {
        clip.image_checksum_type_present = 1;
        clip.image_checksum_type = 1;
    }

    // Picture essence processing subdescriptor.
    arrimxf_picture_essence_processing_subdescriptor_t& picture = *descriptor->processing;
    std::memcpy(picture.set_ul, arrimxf_key_picture_essence_processing_subdescriptor.ul, 16);
    // A generation of 0 in the table defers to header byte 236: a value of 2 gives generation 2,
    // and anything else gives 1.
    const uint32_t generation = camera->generation != 0 ? camera->generation : (fields.le32<236>() == 2 ? 2 : 1);
    std::memcpy(picture.image_processing_model, GenerationLabel(generation).ul, 16);
    std::memcpy(picture.colorimetric_data_set, camera->colorimetricDataSet->ul, 16);
    const uint8_t orientation = fields.u8<200>();
    picture.flip_present = 1;
    // Bit 3 of byte 200 is flip and bit 2 is flop. For example, 0x0C sets both.
    picture.flip = (orientation >> 3) & 1;
    picture.flop_present = 1;
    picture.flop = (orientation >> 2) & 1;

    // Texture processing subdescriptor.
    arrimxf_texture_processing_subdescriptor_t& texture = *descriptor->texture;
    // Generation 2 texture is marked applied only for ProRes. For generation 1, the noise
    // reduction strength is kept only in the range 1.0 to 3.5.
    if (fields.le32<2520>() == 2) {
        std::memcpy(texture.set_ul, arrimxf_key_texture_gen2_processing_subdescriptor.ul, 16);
        texture.texture_applied = is_prores ? 1 : 0;
    } else {
        std::memcpy(texture.set_ul, arrimxf_key_texture_gen1_processing_subdescriptor.ul, 16);
        const float strength = fields.leFloat<2524>();
        texture.gen1.noise_reduction_strength_present = strength >= 1.0f && strength <= 3.5f ? 1 : 0;
        if (texture.gen1.noise_reduction_strength_present != 0)
            texture.gen1.noise_reduction_strength = strength;
    }
    texture.temporal_processing_applied = fields.le32<2528>() == 1 ? 1 : 0;
    texture.burst_noise_reduction_applied = fields.le32<2536>() == 1 ? 1 : 0;
    return ARRIMXF_OK;
}

int arrimxf_rdd55_descriptor_to_4k(const arrimxf_picture_essence_descriptor_t* descriptor,
                                   arrimxf_arri_file_header_t* header)
{
    static constexpr const char* kFunction = "arrimxf_rdd55_descriptor_to_4k";
    if (descriptor == nullptr || header == nullptr || descriptor->clip == nullptr || descriptor->processing == nullptr)
        return arrimxf::NullArgument(kFunction);
    // Only the magic, byte order, version, camera type and geometry fields are written. All other
    // header bytes keep whatever the caller had in them.
    const HeaderFieldWriter fields(header->bytes);
    for (size_t i = 0; i < 4; ++i) {
        header->bytes[i] = kMagic[i];
        header->bytes[4 + i] = kByteOrderMark[i];
    }
    fields.le32<12>(kHeaderVersion);

    // The sensor name goes through a local buffer of 130 bytes; a failed conversion is reported as
    // invalid data.
    char sensor[130];
    const int status = arrimxf_metadata_convert_utf16_to_cstr(&descriptor->clip->sensor_name, sensor, sizeof(sensor));
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of sensor name failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    bool knownSensor = false;
    uint32_t cameraType = 0;
    // All rows are scanned. knownSensor separates an unknown sensor name from a known sensor with
    // an unlisted data set; for example, "ALEV III" with the a3revc_fsnd set gives 5.
    for (const SensorMapping& row : kSensorMappings) {
        if (std::strcmp(row.sensorName, sensor) != 0)
            continue;
        knownSensor = true;
        if (arrimxf::KeyMatch(descriptor->processing->colorimetric_data_set, *row.colorimetricDataSet) == ARRIMXF_OK)
            cameraType = row.type;
    }
    if (!knownSensor) {
        arrimxf_log(0, "%s: can not handle sensor '%s'", kFunction, sensor);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (cameraType == 0) {
        arrimxf_log(0, "%s: no matching colorimetric data set", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    fields.le32<356>(cameraType);

    // Geometry: image size, the size the aspect ratio is taken from, and the acquisition rectangle.
    fields.le32<20>(descriptor->stored_width);
    fields.le32<24>(descriptor->stored_height);
    fields.le32<44>(descriptor->display_width);
    fields.le32<48>(descriptor->display_height);
    const arrimxf_clip_subdescriptor_t& clip = *descriptor->clip;
    fields.le32<60>(clip.acquisition_width);
    fields.le32<64>(clip.acquisition_height);
    fields.le16<76>(clip.acquisition_left_offset);
    fields.le16<78>(clip.acquisition_top_offset);
    return ARRIMXF_OK;
}

int arrimxf_dynmeta_legacy_invalidate_all(arrimxf_dynmeta_legacy_t* block)
{
    if (block == nullptr)
        return arrimxf::NullArgument("arrimxf_dynmeta_legacy_invalidate_all");
    // Every field starts absent (all ones). Bytes 164 to 171 and 192 to 199 are then set to zero,
    // so reading the block back gives focus, iris, entrance pupil offset and effective focal
    // length as present with value 0.
    std::memset(block->bytes, 0xFF, sizeof(block->bytes));
    std::memset(block->bytes + 164, 0, 8);
    std::memset(block->bytes + 192, 0, 8);
    return ARRIMXF_OK;
}

int arrimxf_dynmeta_legacy_to_dynmeta(const arrimxf_dynmeta_legacy_t* block, bool with_checksum, bool with_second_focus,
                                      arrimxf_dynamic_metadata_t* record)
{
    if (block == nullptr || record == nullptr)
        return arrimxf::NullArgument("arrimxf_dynmeta_legacy_to_dynmeta");
    const DynamicBlockFields fields(block->bytes);
    arrimxf_dynamic_metadata_t& r = *record;
    // The version at byte 252 is read first; it decides whether the secondary checksum is used and
    // is kept in the record.
    const uint32_t version = fields.be32<252>();
    if (with_checksum)
        ReadPresent32(fields.be32<0>(), r.image_checksum, r.image_checksum_present);
    // The secondary checksum counts only in a version-2 block with a nonzero flag at byte 36.
    // Otherwise the record's secondary fields are left unchanged.
    if (version == kDynamicBlockVersion2 && fields.be32<36>() != 0) {
        r.secondary_image_checksum = fields.be32<32>();
        r.secondary_image_checksum_present = 1;
    }
    uint32_t exposure = 0;
    uint8_t exposurePresent = 0;
    if (ReadPresent32(fields.be32<80>(), exposure, exposurePresent)) {
        // Byte 80 holds microseconds, so 20000 becomes the exposure time 20000/1000000 s.
        r.exposure_time = {exposure, 1000000};
        r.exposure_time_present = 1;
    }
    if (fields.be32<96>() != kAllOnes) {
        const float rate = fields.beFloat<96>();
        // The float frame rate is kept to thousandths: 23.976 becomes 23976/1000. NaN, negative or
        // oversized rates leave the record's rate unchanged.
        const float scaled = std::round(rate * 1000.0f);
        if (std::isfinite(scaled) && scaled >= 0.0f && scaled < 4294967296.0f) {
            r.sensor_sample_rate = {static_cast<uint32_t>(scaled), 1000};
            r.sensor_sample_rate_present = 1;
        }
    }
    ReadTenths(fields.be32<224>(), r.tilt, r.tilt_present);
    ReadTenths(fields.be32<228>(), r.roll, r.roll_present);
    // With a second focus, the metric and imperial distances come from bytes 200 and 204.
    // Otherwise the metric distance comes from byte 164, and the imperial one is not set here.
    if (with_second_focus) {
        ReadPresentSigned32(fields.be32<200>(), r.focus_distance_metric, r.focus_distance_metric_present);
        ReadPresentSigned32(fields.be32<204>(), r.focus_distance_imperial, r.focus_distance_imperial_present);
    } else {
        ReadPresentSigned32(fields.be32<164>(), r.focus_distance_metric, r.focus_distance_metric_present);
    }
    ReadPresentSigned32(fields.be32<168>(), r.linear_iris, r.linear_iris_present);
    ReadPresentSigned32(fields.be32<172>(), r.axial_nominal_focal_length, r.axial_nominal_focal_length_present);
    ReadPresentSigned32(fields.be32<192>(), r.entrance_pupil_offset, r.entrance_pupil_offset_present);
    ReadPresentSigned32(fields.be32<196>(), r.axial_effective_focal_length, r.axial_effective_focal_length_present);
    const struct
    {
        uint16_t value;
        uint32_t& field;
        uint8_t& present;
    } encoders[] = {
        {fields.be16<176>(), r.lens_raw_encoder_focus, r.lens_raw_encoder_focus_present},
        {fields.be16<178>(), r.motor_raw_encoder_focus, r.motor_raw_encoder_focus_present},
        {fields.be16<180>(), r.lens_raw_encoder_iris, r.lens_raw_encoder_iris_present},
        {fields.be16<182>(), r.motor_raw_encoder_iris, r.motor_raw_encoder_iris_present},
        {fields.be16<184>(), r.lens_raw_encoder_focal_length, r.lens_raw_encoder_focal_length_present},
        {fields.be16<186>(), r.motor_raw_encoder_focal_length, r.motor_raw_encoder_focal_length_present},
    };
    // The six encoder values are 16-bit, and 0xFFFF marks absent. Each present flag is set every
    // time; a value is copied only when present.
    for (const auto& encoder : encoders) {
        encoder.present = encoder.value != 0xFFFF ? 1 : 0;
        if (encoder.present != 0)
            encoder.field = encoder.value;
    }
    // Bytes 188, 189, bytes 232 onward and the version are kept raw, so
    // arrimxf_dynmeta_to_dynmeta_legacy can write them back.
    r.legacy_values_present = 1;
    r.legacy_byte_188 = fields.u8<188>();
    r.legacy_byte_189 = fields.u8<189>();
    std::memcpy(r.legacy_bytes_232, block->bytes + 232, sizeof(r.legacy_bytes_232));
    r.legacy_version = version;
    return ARRIMXF_OK;
}

int arrimxf_dynmeta_to_dynmeta_legacy(const arrimxf_dynamic_metadata_t* record, arrimxf_dynmeta_legacy_t* block)
{
    if (record == nullptr || block == nullptr)
        return arrimxf::NullArgument("arrimxf_dynmeta_to_dynmeta_legacy");
    // Starting from an invalidated block means every field not written below reads as absent, or
    // as zero at bytes 164 to 171 and 192 to 199.
    arrimxf_dynmeta_legacy_invalidate_all(block);
    const DynamicBlockFieldWriter fields(block->bytes);
    const arrimxf_dynamic_metadata_t& r = *record;
    if (r.image_checksum_present != 0)
        fields.be32<0>(r.image_checksum);
    // With no stored legacy values the version is all ones; a secondary checksum always forces
    // version 2 and sets the flag at byte 36 to 1.
    uint32_t version = r.legacy_values_present != 0 ? r.legacy_version : kAllOnes;
    if (r.secondary_image_checksum_present != 0) {
        fields.be32<32>(r.secondary_image_checksum);
        fields.be32<36>(1);
        version = kDynamicBlockVersion2;
    }
    if (r.exposure_time_present != 0)
        fields.be32<80>(RationalTimes(r.exposure_time, 1000000));
    // Written as a float quotient, so 23976/1000 becomes 23.976; a zero denominator leaves the
    // field absent.
    if (r.sensor_sample_rate_present != 0 && r.sensor_sample_rate.denominator != 0)
        fields.beFloat<96>(static_cast<float>(r.sensor_sample_rate.numerator) /
                           static_cast<float>(r.sensor_sample_rate.denominator));
    if (r.tilt_present != 0)
        fields.be32<224>(WriteTenths(r.tilt));
    if (r.roll_present != 0)
        fields.be32<228>(WriteTenths(r.roll));
    if (r.focus_distance_metric_present != 0)
        fields.be32<164>(static_cast<uint32_t>(r.focus_distance_metric));
    if (r.linear_iris_present != 0)
        fields.be32<168>(static_cast<uint32_t>(r.linear_iris));
    if (r.axial_nominal_focal_length_present != 0)
        fields.be32<172>(static_cast<uint32_t>(r.axial_nominal_focal_length));
    if (r.entrance_pupil_offset_present != 0)
        fields.be32<192>(static_cast<uint32_t>(r.entrance_pupil_offset));
    if (r.axial_effective_focal_length_present != 0)
        fields.be32<196>(static_cast<uint32_t>(r.axial_effective_focal_length));
    auto encoder = [](uint8_t present, uint32_t value) -> uint16_t {
        // Values of 0xFFFF or more cannot be stored without looking like the absent marker, so
        // they are written as absent.
        return present != 0 && value < 0xFFFF ? static_cast<uint16_t>(value) : 0xFFFF;
    };
    fields.be16<176>(encoder(r.lens_raw_encoder_focus_present, r.lens_raw_encoder_focus));
    fields.be16<178>(encoder(r.motor_raw_encoder_focus_present, r.motor_raw_encoder_focus));
    fields.be16<180>(encoder(r.lens_raw_encoder_iris_present, r.lens_raw_encoder_iris));
    fields.be16<182>(encoder(r.motor_raw_encoder_iris_present, r.motor_raw_encoder_iris));
    fields.be16<184>(encoder(r.lens_raw_encoder_focal_length_present, r.lens_raw_encoder_focal_length));
    fields.be16<186>(encoder(r.motor_raw_encoder_focal_length_present, r.motor_raw_encoder_focal_length));
    if (r.legacy_values_present != 0) {
        fields.u8<188>(r.legacy_byte_188);
        fields.u8<189>(r.legacy_byte_189);
        std::memcpy(block->bytes + 232, r.legacy_bytes_232, sizeof(r.legacy_bytes_232));
    }
    fields.be32<252>(version);
    return ARRIMXF_OK;
}

int arrimxf_overlay_dynamic_metadata(arrimxf_arri_file_header_t* header, const arrimxf_dynmeta_legacy_t* block)
{
    if (header == nullptr || block == nullptr)
        return arrimxf::NullArgument("arrimxf_overlay_dynamic_metadata");
    const DynamicBlockFields frame(block->bytes);
    const HeaderFieldWriter out(header->bytes);
    // Each big-endian block field is copied to its little-endian header position unchanged,
    // including the all-ones absent marker. The checksum type at 308 is always set to 1.
    out.le32<312>(frame.be32<0>());
    out.u8<308>(1);
    if (frame.be32<252>() == kDynamicBlockVersion2) {
        const uint32_t secondaryPresent = frame.be32<36>();
        out.le32<340>(secondaryPresent);
        if (secondaryPresent != 0)
            out.le32<336>(frame.be32<32>());
    }
    out.le32<396>(frame.be32<80>());
    out.le32<888>(frame.be32<164>());
    out.le32<892>(frame.be32<168>());
    out.le32<900>(frame.be32<172>());
    // All three lens encoder values are copied only if at least one of them is present.
    if (frame.be16<176>() != 0xFFFF || frame.be16<180>() != 0xFFFF || frame.be16<184>() != 0xFFFF) {
        out.le16<952>(frame.be16<176>());
        out.le16<956>(frame.be16<180>());
        out.le16<960>(frame.be16<184>());
    }
    out.u8<988>(frame.u8<188>());
    out.u8<989>(frame.u8<189>());
    out.le32<1116>(frame.be32<224>());
    out.le32<1120>(frame.be32<228>());
    // Bytes 232 and 236 of the block go to header bytes 100 and 108.
    out.le32<100>(frame.be32<232>());
    out.le32<108>(frame.be32<236>());
    return ARRIMXF_OK;
}

int arrimxf_add_4k_legacy_to_dynmeta(const arrimxf_arri_file_header_t* header, arrimxf_dynamic_metadata_t* record)
{
    static constexpr const char* kFunction = "arrimxf_add_4k_legacy_to_dynmeta";
    if (header == nullptr || record == nullptr)
        return arrimxf::NullArgument(kFunction);
    const HeaderFields fields(header->bytes);
    arrimxf_dynamic_metadata_t& r = *record;
    // Colour temperature, tint, exposure index and sensor rate are always marked present, whatever
    // the header holds.
    r.color_temperature = fields.le16<92>();
    r.color_temperature_present = 1;
    r.tint = fields.leFloat<96>();
    r.tint_present = 1;
    r.exposure_index = fields.le32<116>();
    r.exposure_index_present = 1;
    // The header ND type, 0 to 5, gives the filter index. Other values are logged and leave the ND
    // fields unchanged, and the function still returns success.
    static constexpr uint16_t kNdIndexOfType[] = {0, 1, 1, 2, 3, 3};
    const uint16_t ndType = fields.le16<904>();
    if (ndType < std::size(kNdIndexOfType)) {
        r.nd_filter_index = kNdIndexOfType[ndType];
        r.nd_filter_index_present = 1;
        // Density is stored in thousandths: 1200 becomes 1.2.
        r.nd_filter_density = static_cast<float>(fields.le16<906>()) / 1000.0f;
        r.nd_filter_density_present = 1;
    } else {
        arrimxf_log(0, "%s: invalid ND filter type %u", kFunction, static_cast<unsigned>(ndType));
    }
    // Read as an integer in thousandths of a frame per second.
    r.sensor_sample_rate = {fields.le32<416>(), 1000};
    r.sensor_sample_rate_present = 1;
    // Byte 884: 0 when the lens reports imperial focus distances.
    if (fields.u8<884>() == 0 && r.focus_distance_metric_present != 0) {
        // This moves a focus distance already in the record, so the record must be filled from the
        // per-frame block before this call.
        r.focus_distance_imperial = r.focus_distance_metric;
        r.focus_distance_imperial_present = 1;
        r.focus_distance_metric = 0;
        r.focus_distance_metric_present = 0;
    }
    return ARRIMXF_OK;
}

int arrimxf_add_dynmeta_to_4k_legacy(const arrimxf_dynamic_metadata_t* record, arrimxf_arri_file_header_t* header)
{
    if (record == nullptr || header == nullptr)
        return arrimxf::NullArgument("arrimxf_add_dynmeta_to_4k_legacy");
    const HeaderFieldWriter out(header->bytes);
    const HeaderFields fields = out.reader();
    const arrimxf_dynamic_metadata_t& r = *record;
    if (r.exposure_index_present != 0)
        out.le32<116>(r.exposure_index);
    if (r.color_temperature_present != 0)
        out.le16<92>(r.color_temperature);
    if (r.nd_filter_index_present != 0) {
        // The camera type is read from the header being written, so byte 356 must already hold it.
        const uint32_t cameraType = fields.le32<356>();
        const bool fourSlotCamera = cameraType == 4 || cameraType == 5 || cameraType == 8 || cameraType == 10;
        const uint16_t word780 = fields.le16<780>();
        uint16_t ndType = 0xFFFF;
        switch (r.nd_filter_index) {
        case 0:
            ndType = 0;
            break;
        case 1:
            // Index 1 gives type 2 on a four-slot camera. Elsewhere it gives type 1 only when word
            // 780 is 4 or 0xFFFF, and 0xFFFF (no type) otherwise.
            ndType = fourSlotCamera ? 2 : (word780 == 4 || word780 == 0xFFFF ? 1 : 0xFFFF);
            break;
        case 2:
            ndType = fourSlotCamera ? 3 : 0xFFFF;
            break;
        case 3:
            // Index 3 gives type 4 on camera types 4 and 5, and type 5 on types 8 and 10. Any
            // index or camera type without a mapping writes 0xFFFF.
            ndType = cameraType == 4 || cameraType == 5 ? 4 : (cameraType == 8 || cameraType == 10 ? 5 : 0xFFFF);
            break;
        default:
            break;
        }
        out.le16<904>(ndType);
    }
    return ARRIMXF_OK;
}

const uint8_t* arrimxf_4k_camera_clip_name_ptr(const arrimxf_arri_file_header_t* header)
{
    if (header == nullptr)
        return nullptr;
    // When byte 1723 is 0xFF, the clip name starts at byte 1688 and is 24 bytes long; otherwise it
    // starts at 1723 and is 34 bytes long. The size function below makes the same test, so both
    // must be read from the same header.
    return header->bytes[1723] == 0xFF ? header->bytes + 1723 - 35 : header->bytes + 1723;
}

size_t arrimxf_4k_camera_clip_name_size(const arrimxf_arri_file_header_t* header)
{
    if (header == nullptr)
        return 0;
    return header->bytes[1723] == 0xFF ? 24 : 34;
}

const uint8_t* arrimxf_4k_reel_name_ptr(const arrimxf_arri_file_header_t* header)
{
    if (header == nullptr)
        return nullptr;
    // When byte 1712 is 0xFF, the reel name starts at byte 1272 and is 8 bytes long; otherwise it
    // starts at 1712 and is 11 bytes long.
    return header->bytes[1712] == 0xFF ? header->bytes + 1712 - 440 : header->bytes + 1712;
}

size_t arrimxf_4k_reel_name_size(const arrimxf_arri_file_header_t* header)
{
    if (header == nullptr)
        return 0;
    return header->bytes[1712] == 0xFF ? 8 : 11;
}
