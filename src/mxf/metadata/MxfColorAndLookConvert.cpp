// Conversions between colour encodings and colour-space indexes and names, legacy 3D LUT blocks,
// look file information and Bayer patterns.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/common/MxfByteView.h"
#include "mxf/common/MxfInternal.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kColorSpacePrefix = "com.apple.proapps.colorspace.";
constexpr uint32_t kLookHeaderLength = 76;
constexpr uint32_t kLookNoteLengthOffset = 74;
constexpr uint32_t kMaxLookNoteCharacters = 128;
constexpr uint32_t kLutHeaderLength = 28;
constexpr uint32_t kLutIndexCount = 4;

constexpr const char* kLutIdentifiers[kLutIndexCount] = {
    "arrimxf_llk_3d_lut_rec709",
    "arrimxf_llk_3d_lut_with_cdl_rec709",
    "arrimxf_llk_3d_lut_master",
    "arrimxf_llk_3d_lut_with_cdl_master",
};

struct NamedEncoding
{
    std::string_view name;
    const arrimxf_match_key_t* primaries;
    const arrimxf_match_key_t* transfer;
};

// Names read (after the optional prefix); the first of each encoding is also the one written.
const NamedEncoding kNamedEncodings[] = {
    {"rec1886", &arrimxf_key_itu_r_bt_709_color_primaries, &arrimxf_key_itu_r_bt_709_transfer_characteristic},
    {"p3.d65.gamma26", &arrimxf_key_p3d65_color_primaries, &arrimxf_key_gamma_2_6_transfer_characteristic},
    {"dci.d65.gamma26", &arrimxf_key_p3d65_color_primaries, &arrimxf_key_gamma_2_6_transfer_characteristic},
    {"rec2100.d65.pq", &arrimxf_key_itu_r_bt_2020_color_primaries, &arrimxf_key_smpte_st_2084_transfer_characteristic},
    {"rec2100.d65.hlg", &arrimxf_key_itu_r_bt_2020_color_primaries,
     &arrimxf_key_hybrid_log_gamma_oetf_transfer_characteristic},
    {"rec2020.d65.gamma24", &arrimxf_key_itu_r_bt_2020_color_primaries, &arrimxf_key_gamma_2_6_transfer_characteristic},
    {"p3.dci.gamma26", &arrimxf_key_p3dci_color_primaries, &arrimxf_key_gamma_2_6_transfer_characteristic},
    {"dci.p3.gamma26", &arrimxf_key_p3dci_color_primaries, &arrimxf_key_gamma_2_6_transfer_characteristic},
    {"p3.d60.gamma26", &arrimxf_key_p3d60_color_primaries, &arrimxf_key_gamma_2_6_transfer_characteristic},
    {"dci.d60.gamma26", &arrimxf_key_p3d60_color_primaries, &arrimxf_key_gamma_2_6_transfer_characteristic},
};

struct Fourcc
{
    uint32_t code;
    const arrimxf_match_key_t* layout;
};

// Four-character codes as the header stores them: the first letter in the lowest byte.
constexpr uint32_t MakeFourcc(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}
static_assert(MakeFourcc("2020") == ARRIMXF_COLOR_SPACE_2020);

const Fourcc kBayerPatterns[] = {
    {MakeFourcc("GRBG"), &arrimxf_key_cfa_order_green_red_blue_green},
    {MakeFourcc("GBRG"), &arrimxf_key_cfa_order_green_blue_red_green},
    {MakeFourcc("BGGR"), &arrimxf_key_cfa_order_blue_green_green_red},
    {MakeFourcc("RGGB"), &arrimxf_key_cfa_order_red_green_green_blue},
    {MakeFourcc("MONO"), &arrimxf_key_cfa_order_none},
};

void SetEncoding(arrimxf_color_encoding_t* encoding, const arrimxf_match_key_t& primaries,
                 const arrimxf_match_key_t& transfer)
{
    std::memcpy(encoding->primaries, primaries.ul, 16);
    std::memcpy(encoding->transfer_characteristic, transfer.ul, 16);
}

bool Is(const uint8_t* label, const arrimxf_match_key_t& record)
{
    return arrimxf::KeyMatch(label, record) == ARRIMXF_OK;
}

int NotInitialized(const char* function)
{
    if (arrimxf::ConversionsInitialized())
        return ARRIMXF_OK;
    arrimxf_log(0, "%s: not initialized", function);
    return ARRIMXF_ERR_NOT_INITIALIZED;
}

// The name written for an encoding: decided by the transfer characteristic, then the primaries.
std::string_view NameOf(const arrimxf_color_encoding_t& encoding)
{
    const uint8_t* primaries = encoding.primaries;
    const uint8_t* transfer = encoding.transfer_characteristic;
    const char* primariesText = arrimxf_ul_pretty_format(primaries);
    if (Is(transfer, arrimxf_key_itu_r_bt_709_transfer_characteristic)) {
        if (!Is(primaries, arrimxf_key_itu_r_bt_709_color_primaries))
            arrimxf_log(2, "unexpected color primaries UL %s with BT.709 transfer characteristic, assuming %s anyways",
                        primariesText, "rec1886");
        return "rec1886";
    }
    if (Is(transfer, arrimxf_key_hybrid_log_gamma_oetf_transfer_characteristic)) {
        if (!Is(primaries, arrimxf_key_itu_r_bt_2020_color_primaries))
            arrimxf_log(2,
                        "unexpected color primaries UL %s with HLG OETF transfer characteristic, assuming %s anyways",
                        primariesText, "rec2100.d65.hlg");
        return "rec2100.d65.hlg";
    }
    if (Is(transfer, arrimxf_key_smpte_st_2084_transfer_characteristic)) {
        if (!Is(primaries, arrimxf_key_itu_r_bt_2020_color_primaries))
            arrimxf_log(2, "unexpected color primaries UL %s with ST 2084 transfer characteristic, assuming %s anyways",
                        primariesText, "rec2100.d65.pq");
        return "rec2100.d65.pq";
    }
    if (Is(transfer, arrimxf_key_gamma_2_6_transfer_characteristic)) {
        if (Is(primaries, arrimxf_key_p3d65_color_primaries))
            return "p3.d65.gamma26";
        if (Is(primaries, arrimxf_key_p3d60_color_primaries))
            return "p3.d60.gamma26";
        if (Is(primaries, arrimxf_key_p3dci_color_primaries))
            return "p3.dci.gamma26";
        if (!Is(primaries, arrimxf_key_itu_r_bt_2020_color_primaries))
            arrimxf_log(2,
                        "unexpected color primaries UL %s with Gamma 2.6 transfer characteristic, assuming %s anyways",
                        primariesText, "rec2020.d65.gamma24");
        return "rec2020.d65.gamma24";
    }
    char transferText[36];
    std::memcpy(transferText, arrimxf_ul_pretty_format(transfer), sizeof(transferText));
    arrimxf_log(2, "unexpected color primaries UL %s and/or transfer characteristic UL %s, assuming %s as default",
                arrimxf_ul_pretty_format(primaries), transferText, "rec1886");
    return "rec1886";
}

} // namespace

int arrimxf_color_space_index_to_color_encoding(uint32_t index, arrimxf_color_encoding_t* encoding)
{
    if (encoding == nullptr)
        return arrimxf::NullArgument("arrimxf_color_space_index_to_color_encoding");
    switch (index) {
    case 0:
        SetEncoding(encoding, arrimxf_key_itu_r_bt_709_color_primaries,
                    arrimxf_key_itu_r_bt_709_transfer_characteristic);
        return ARRIMXF_OK;
    case 1:
        SetEncoding(encoding, arrimxf_key_p3d65_color_primaries, arrimxf_key_gamma_2_6_transfer_characteristic);
        return ARRIMXF_OK;
    case 2:
        break;
    case 6:
        SetEncoding(encoding, arrimxf_key_itu_r_bt_2020_color_primaries,
                    arrimxf_key_smpte_st_2084_transfer_characteristic);
        return ARRIMXF_OK;
    case 7:
        SetEncoding(encoding, arrimxf_key_itu_r_bt_2020_color_primaries,
                    arrimxf_key_hybrid_log_gamma_oetf_transfer_characteristic);
        return ARRIMXF_OK;
    case ARRIMXF_COLOR_SPACE_2020:
        SetEncoding(encoding, arrimxf_key_itu_r_bt_2020_color_primaries, arrimxf_key_gamma_2_6_transfer_characteristic);
        return ARRIMXF_OK;
    default:
        arrimxf_log(2, "color space index 0x%lx unknown, defaulting to LOGC_WIDEGAMUT",
                    static_cast<unsigned long>(index));
        break;
    }
    SetEncoding(encoding, arrimxf_key_arri_wide_gamut_3_and_d65_white, arrimxf_key_arri_logc3);
    return ARRIMXF_OK;
}

int arrimxf_color_encoding_to_color_space_index(const arrimxf_color_encoding_t* encoding, uint32_t* index)
{
    if (encoding == nullptr || index == nullptr)
        return arrimxf::NullArgument("arrimxf_color_encoding_to_color_space_index");
    const uint8_t* primaries = encoding->primaries;
    const uint8_t* transfer = encoding->transfer_characteristic;
    const char* primariesText = arrimxf_ul_pretty_format(primaries);
    if (Is(transfer, arrimxf_key_itu_r_bt_709_transfer_characteristic)) {
        if (!Is(primaries, arrimxf_key_itu_r_bt_709_color_primaries))
            arrimxf_log(
                2, "unexpected color primaries UL %s with BT.709 transfer characteristic, assuming Rec. 709 anyways",
                primariesText);
        *index = 0;
    } else if (Is(transfer, arrimxf_key_hybrid_log_gamma_oetf_transfer_characteristic)) {
        if (!Is(primaries, arrimxf_key_itu_r_bt_2020_color_primaries))
            arrimxf_log(
                2, "unexpected color primaries UL %s with HLG OETF transfer characteristic, assuming 2100_HLG anyways",
                primariesText);
        *index = 7;
    } else if (Is(transfer, arrimxf_key_smpte_st_2084_transfer_characteristic)) {
        if (!Is(primaries, arrimxf_key_itu_r_bt_2020_color_primaries))
            arrimxf_log(
                2, "unexpected color primaries UL %s with ST 2084 transfer characteristic, assuming 2100_PQ anyways",
                primariesText);
        *index = 6;
    } else if (Is(transfer, arrimxf_key_arri_logc3)) {
        if (!Is(primaries, arrimxf_key_arri_wide_gamut_3_and_d65_white))
            arrimxf_log(2,
                        "unexpected color primaries UL %s with LogC-V3 transfer characteristic, assuming "
                        "LOGC_WIDEGAMUT anyways",
                        primariesText);
        *index = 2;
    } else if (Is(transfer, arrimxf_key_gamma_2_6_transfer_characteristic)) {
        if (Is(primaries, arrimxf_key_p3d65_color_primaries)) {
            *index = 1;
        } else {
            if (!Is(primaries, arrimxf_key_itu_r_bt_2020_color_primaries))
                arrimxf_log(
                    2, "unexpected color primaries UL %s with Gamma 2.6 transfer characteristic, assuming 2020 anyways",
                    primariesText);
            *index = ARRIMXF_COLOR_SPACE_2020;
        }
    } else {
        char transferText[36];
        std::memcpy(transferText, arrimxf_ul_pretty_format(transfer), sizeof(transferText));
        arrimxf_log(
            2,
            "unexpected color primaries UL %s and/or transfer characteristic UL %s, assuming LOGC_WIDEGAMUT as default",
            arrimxf_ul_pretty_format(primaries), transferText);
        *index = 2;
    }
    return ARRIMXF_OK;
}

int arrimxf_color_space_name_to_color_encoding(const char* name, size_t length, arrimxf_color_encoding_t* encoding)
{
    if (name == nullptr || encoding == nullptr)
        return arrimxf::NullArgument("arrimxf_color_space_name_to_color_encoding");
    std::string_view text(name, length);
    if (text.substr(0, kColorSpacePrefix.size()) == kColorSpacePrefix)
        text.remove_prefix(kColorSpacePrefix.size());
    // Whole names only: a prefix of a name ("rec") is no name.
    for (const NamedEncoding& row : kNamedEncodings) {
        if (text == row.name) {
            SetEncoding(encoding, *row.primaries, *row.transfer);
            return ARRIMXF_OK;
        }
    }
    arrimxf_log(0, "color space name %.*s unknown", static_cast<int>(length < 127 ? length : 127), name);
    return ARRIMXF_ERR_INVALID_DATA;
}

int arrimxf_color_encoding_to_color_space_name(const arrimxf_color_encoding_t* encoding, char* buffer, size_t* length)
{
    if (encoding == nullptr || buffer == nullptr || length == nullptr)
        return arrimxf::NullArgument("arrimxf_color_encoding_to_color_space_name");
    const std::string_view name = NameOf(*encoding);
    std::memcpy(buffer, kColorSpacePrefix.data(), kColorSpacePrefix.size());
    std::memcpy(buffer + kColorSpacePrefix.size(), name.data(), name.size());
    *length = kColorSpacePrefix.size() + name.size();
    return ARRIMXF_OK;
}

uint32_t arrimxf_arri_lut_data_offset_get(uint32_t name_length)
{
    return (name_length + 31) & ~uint32_t{3};
}

int arrimxf_lut3d_legacy_to_rdd55(const arrimxf_color_encoding_t* source_encoding, const uint8_t* legacy_block,
                                  uint32_t index, arrimxf_lut3d_t* lut)
{
    static constexpr const char* kFunction = "arrimxf_lut3d_legacy_to_rdd55";
    if (int status = NotInitialized(kFunction))
        return status;
    if (source_encoding == nullptr || legacy_block == nullptr || lut == nullptr)
        return arrimxf::NullArgument(kFunction);

    // The block's own length must cover its header, the name and the samples.
    uint32_t blockLength = 0;
    arrimxf::ByteView(legacy_block, kLutHeaderLength).be32(0, blockLength);
    const arrimxf::ByteView block(legacy_block, blockLength);
    uint16_t mesh = 0;
    uint16_t nameLength = 0;
    uint32_t scaling = 0;
    uint32_t gain = 0;
    uint32_t offset = 0;
    if (!block.be16(24, mesh) || !block.be16(26, nameLength) || !block.be32(12, scaling) || !block.be32(16, gain) ||
        !block.be32(20, offset) || !block.has(kLutHeaderLength, nameLength)) {
        arrimxf_log(0, "%s: LUT block length %lu does not cover its header and name", kFunction,
                    static_cast<unsigned long>(blockLength));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const uint64_t sampleBytes = uint64_t{mesh} * mesh * mesh * 3 * 2;
    const uint32_t dataOffset = arrimxf_arri_lut_data_offset_get(nameLength);
    if (!block.has(dataOffset, sampleBytes)) {
        arrimxf_log(0, "%s: LUT block length %lu does not cover %llu bytes of samples", kFunction,
                    static_cast<unsigned long>(blockLength), static_cast<unsigned long long>(sampleBytes));
        return ARRIMXF_ERR_INVALID_DATA;
    }

    lut->scaling_factor = scaling;
    lut->normalization_gain = std::bit_cast<float>(gain);
    lut->normalization_offset = std::bit_cast<float>(offset);
    lut->mesh_points_per_channel = mesh;
    std::memcpy(lut->data_layout, arrimxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16);
    int status = arrimxf_color_space_name_to_color_encoding(
        reinterpret_cast<const char*>(block.at(kLutHeaderLength, nameLength)), nameLength, &lut->target_color_encoding);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "failed to map target color space: %ld / %s", static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    lut->source_color_encoding = *source_encoding;
    lut->identifier_present = 0;
    if (index < kLutIndexCount) {
        status = arrimxf_metadata_convert_cstr_to_utf16(kLutIdentifiers[index], &lut->identifier);
        if (status == ARRIMXF_OK)
            lut->identifier_present = 1;
        else
            arrimxf_log(0, "conversion of LUT 3D identifier failed: %ld/%s", static_cast<long>(status),
                        arrimxf_strerror(status));
    }
    if (lut->data_length < sampleBytes) {
        arrimxf_log(0, "%s: buffer size %lu too small for  %lu bytes of 3D LUT", kFunction,
                    static_cast<unsigned long>(lut->data_length), static_cast<unsigned long>(sampleBytes));
        return ARRIMXF_ERR_NO_SPACE;
    }
    if (lut->data == nullptr && sampleBytes != 0)
        return arrimxf::NullArgument(kFunction);
    // Big-endian samples become little-endian.
    const uint8_t* samples = block.at(dataOffset, sampleBytes);
    for (uint64_t i = 0; i < sampleBytes; i += 2) {
        lut->data[i] = samples[i + 1];
        lut->data[i + 1] = samples[i];
    }
    lut->data_length = static_cast<uint32_t>(sampleBytes);
    return ARRIMXF_OK;
}

int arrimxf_lut3d_rdd55_to_legacy(const arrimxf_lut3d_t* lut, uint32_t* index, uint8_t* legacy_block)
{
    static constexpr const char* kFunction = "arrimxf_lut3d_rdd55_to_legacy";
    if (int status = NotInitialized(kFunction))
        return status;
    if (lut == nullptr || index == nullptr || legacy_block == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (lut->identifier_present == 0) {
        arrimxf_log(0, "conversion requires LUT identifier");
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (std::memcmp(lut->data_layout, arrimxf_key_interleaved_16_bit_little_endian_rgb_blue_changes_fastest.ul, 16) !=
        0) {
        arrimxf_log(0, "LUT data layout incorrect");
        return ARRIMXF_ERR_INVALID_DATA;
    }
    char identifier[130];
    int status = arrimxf_metadata_convert_utf16_to_cstr(&lut->identifier, identifier, sizeof(identifier));
    if (status != ARRIMXF_OK)
        return status;
    uint32_t found = kLutIndexCount;
    for (uint32_t i = 0; i < kLutIndexCount; ++i) {
        if (std::strcmp(identifier, kLutIdentifiers[i]) == 0)
            found = i;
    }
    if (found == kLutIndexCount) {
        arrimxf_log(0, "unknown LUT 3D identifier: %s", identifier);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    char name[64];
    size_t nameLength = 0;
    status = arrimxf_color_encoding_to_color_space_name(&lut->target_color_encoding, name, &nameLength);
    if (status != ARRIMXF_OK)
        return status;
    const uint64_t mesh = lut->mesh_points_per_channel;
    const uint64_t sampleBytes = mesh * mesh * mesh * 3 * 2;
    if (lut->data_length < sampleBytes) {
        arrimxf_log(0, "%s: buffer size %lu too small for  %lu bytes of 3D LUT", kFunction,
                    static_cast<unsigned long>(lut->data_length), static_cast<unsigned long>(sampleBytes));
        return ARRIMXF_ERR_NO_SPACE;
    }
    const uint32_t dataOffset = arrimxf_arri_lut_data_offset_get(static_cast<uint32_t>(nameLength));
    const uint64_t blockLength = dataOffset + sampleBytes;
    if (blockLength > UINT32_MAX)
        return ARRIMXF_ERR_INVALID_DATA;
    // The caller's block holds the data offset plus the samples (documented in the header).
    const arrimxf::MutableByteView block(legacy_block, blockLength);
    block.fill(0, 0, dataOffset);
    block.putBe(0, 4, blockLength);
    block.put(4, "KOLA", 4);
    block.putBe(8, 4, 1);
    block.putBe(12, 4, lut->scaling_factor);
    block.putBe(16, 4, std::bit_cast<uint32_t>(lut->normalization_gain));
    block.putBe(20, 4, std::bit_cast<uint32_t>(lut->normalization_offset));
    block.putBe(24, 2, mesh);
    block.putBe(26, 2, nameLength);
    block.put(kLutHeaderLength, name, nameLength);
    uint8_t* samples = legacy_block + dataOffset;
    for (uint64_t i = 0; i < sampleBytes; i += 2) {
        samples[i] = lut->data[i + 1];
        samples[i + 1] = lut->data[i];
    }
    *index = found;
    return ARRIMXF_OK;
}

int arrimxf_look_file_information_to_rdd55(const uint8_t* information, size_t size,
                                           arrimxf_color_processing_t* processing)
{
    static constexpr const char* kFunction = "arrimxf_look_file_information_to_rdd55";
    if (int status = NotInitialized(kFunction))
        return status;
    if (processing == nullptr || (information == nullptr && size != 0))
        return arrimxf::NullArgument(kFunction);
    SetEncoding(&processing->scene_color_encoding, arrimxf_key_arri_wide_gamut_3_and_d65_white, arrimxf_key_arri_logc3);
    processing->look_note_present = 0;
    if (size == 0) {
        arrimxf_log(4, "%s: no look file information, marking look note as empty", kFunction);
        return ARRIMXF_OK;
    }
    if (size < kLookHeaderLength) {
        arrimxf_log(0, "%s: data size %lu too small", kFunction, static_cast<unsigned long>(size));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const arrimxf::ByteView view(information, size);
    uint16_t noteLength = 0;
    view.be16(kLookNoteLengthOffset, noteLength);
    if (noteLength == 0)
        return ARRIMXF_OK;
    if (!view.has(kLookHeaderLength, noteLength)) {
        arrimxf_log(0, "%s: look note length %lu exceeds data size %lu", kFunction,
                    static_cast<unsigned long>(noteLength), static_cast<unsigned long>(size));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // The UTF-16 record holds 128 characters.
    uint32_t kept = noteLength;
    if (kept > kMaxLookNoteCharacters) {
        arrimxf_log(0, "%s: look note length %lu too big, cutting to %lu", kFunction,
                    static_cast<unsigned long>(noteLength), static_cast<unsigned long>(kMaxLookNoteCharacters));
        kept = kMaxLookNoteCharacters;
    }
    char note[kMaxLookNoteCharacters + 1] = {};
    view.copy(kLookHeaderLength, note, kept);
    const int status = arrimxf_metadata_convert_cstr_to_utf16(note, &processing->look_note);
    if (status != ARRIMXF_OK) {
        arrimxf_log(0, "%s: conversion of look note failed: %ld (%s)", kFunction, static_cast<long>(status),
                    arrimxf_strerror(status));
        return status;
    }
    processing->look_note_present = 1;
    return ARRIMXF_OK;
}

int64_t arrimxf_rdd55_to_look_file_information(const arrimxf_color_processing_t* processing, uint8_t* buffer,
                                               size_t size)
{
    static constexpr const char* kFunction = "arrimxf_rdd55_to_look_file_information";
    if (int status = NotInitialized(kFunction))
        return status;
    if (processing == nullptr || buffer == nullptr)
        return arrimxf::NullArgument(kFunction);
    if (size < kLookHeaderLength) {
        arrimxf_log(0, "%s: data size %lu too small", kFunction, static_cast<unsigned long>(size));
        return ARRIMXF_ERR_INVALID_DATA;
    }
    const arrimxf::MutableByteView view(buffer, size);
    view.fill(0, 0, kLookHeaderLength);
    if (processing->look_note_present == 0)
        return kLookHeaderLength;
    char note[kMaxLookNoteCharacters + 1];
    const int status = arrimxf_metadata_convert_utf16_to_cstr(&processing->look_note, note, sizeof(note));
    if (status != ARRIMXF_OK)
        return status;
    const size_t noteLength = std::strlen(note);
    if (!view.has(kLookHeaderLength, noteLength))
        return ARRIMXF_ERR_NO_SPACE;
    view.putBe(kLookNoteLengthOffset, 2, noteLength);
    view.put(kLookHeaderLength, note, noteLength);
    return static_cast<int64_t>(kLookHeaderLength + noteLength);
}

int arrimxf_metadata_convert_cstr_to_utf16(const char* text, arrimxf_utf16_string_t* string)
{
    if (int status = NotInitialized("arrimxf_metadata_convert_cstr_to_utf16"))
        return status;
    return arrimxf_cstr_ascii_to_utf16(text, string);
}

int arrimxf_metadata_convert_utf16_to_cstr(const arrimxf_utf16_string_t* string, char* out, size_t capacity)
{
    if (int status = NotInitialized("arrimxf_metadata_convert_utf16_to_cstr"))
        return status;
    return arrimxf_utf16_to_cstr_ascii(string, out, capacity);
}

int arrimxf_metadata_convert_bayer_pattern_to_cfa_layout(uint32_t pattern, uint8_t* label16)
{
    static constexpr const char* kFunction = "arrimxf_metadata_convert_bayer_pattern_to_cfa_layout";
    if (label16 == nullptr)
        return arrimxf::NullArgument(kFunction);
    for (const Fourcc& row : kBayerPatterns) {
        if (row.code == pattern) {
            std::memcpy(label16, row.layout->ul, 16);
            return ARRIMXF_OK;
        }
    }
    arrimxf_log(2, "%s: invalid bayer pattern value 0x%08lx, using default", kFunction,
                static_cast<unsigned long>(pattern));
    std::memcpy(label16, arrimxf_key_cfa_order_red_green_green_blue.ul, 16);
    return ARRIMXF_OK;
}

int arrimxf_metadata_convert_cfa_layout_to_bayer_pattern(const uint8_t* label16, uint32_t* pattern)
{
    static constexpr const char* kFunction = "arrimxf_metadata_convert_cfa_layout_to_bayer_pattern";
    if (label16 == nullptr || pattern == nullptr)
        return arrimxf::NullArgument(kFunction);
    for (const Fourcc& row : kBayerPatterns) {
        if (Is(label16, *row.layout)) {
            *pattern = row.code;
            return ARRIMXF_OK;
        }
    }
    arrimxf_log(0, "%s: invalid bayer pattern UL", kFunction);
    return ARRIMXF_ERR_INVALID_DATA;
}
