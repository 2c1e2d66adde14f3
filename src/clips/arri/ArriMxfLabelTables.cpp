// The tables from an ARRI MXF clip's universal labels to the image library's names.

#include "clips/arri/ArriMxfLabelTables.h"

#include "mxf/ArriMxfLibrary.h"

#include <cstring>
#include <utility>
#include <vector>

using namespace ArriImageSdk;

namespace {

// Each row pairs a pointer to one of the MXF library's label keys with the name it stands for;
// rows are scanned in order, so when two rows hold the same key the earlier one wins.
template <typename Name>
using LabelTable = std::vector<std::pair<const arrimxf_match_key_t*, Name>>;

// Compares the full sizeof key->ul bytes of every row's key against ul16 with memcmp, so ul16 must
// point at least that many readable bytes; a null pointer or a label equal to no row gives
// std::nullopt rather than a default name.
template <typename Name>
std::optional<Name> ArriMXFULToMetadataEnum(const LabelTable<Name>& table, const uint8_t* ul16)
{
    if (ul16 == nullptr)
        return std::nullopt;
    for (const auto& [key, name] : table) {
        if (std::memcmp(key->ul, ul16, sizeof key->ul) == 0)
            return name;
    }
    return std::nullopt;
}

} // namespace

std::optional<ColorimetricDataSet> ArriMXFULToColorimetricDataset(const uint8_t* ul16)
{
    // Function-local static, so the table is built once, on the first call, and shared by every
    // later lookup; a label outside its ten rows gives no dataset.
    static const LabelTable<ColorimetricDataSet> theMap = {
        {&arrimxf_key_colorimetric_data_set_a3revb, ColorimetricDataSet::a3_rev_b},
        {&arrimxf_key_colorimetric_data_set_a3revb_fsnd, ColorimetricDataSet::a3_rev_b_fsnd},
        {&arrimxf_key_colorimetric_data_set_a3revc, ColorimetricDataSet::a3_rev_c},
        {&arrimxf_key_colorimetric_data_set_a3revc_fsnd, ColorimetricDataSet::a3_rev_c_fsnd},
        {&arrimxf_key_colorimetric_data_set_a2x, ColorimetricDataSet::a2_x},
        {&arrimxf_key_colorimetric_data_set_a2x_fsnd, ColorimetricDataSet::a2_x_fsnd},
        {&arrimxf_key_colorimetric_data_set_a3x, ColorimetricDataSet::a3_x},
        {&arrimxf_key_colorimetric_data_set_a4, ColorimetricDataSet::a4_rev_a},
        {&arrimxf_key_colorimetric_data_set_a4_fsnd, ColorimetricDataSet::a4_rev_a_fsnd},
        {&arrimxf_key_colorimetric_data_set_a4_fsnd_etbcc, ColorimetricDataSet::a4_rev_a_fsnd_etbcc},
    };
    return ArriMXFULToMetadataEnum(theMap, ul16);
}

std::optional<PictureEssenceCoding> ArriMXFULToPictureEssenceCoding(const uint8_t* ul16)
{
    // The two high-density (HDE) codings are named here like the uncompressed ones; turning them
    // away is left to the caller.
    static const LabelTable<PictureEssenceCoding> theMap = {
        {&arrimxf_key_arriraw_essence_12_bit_coding, PictureEssenceCoding::arriraw_uncompressed_12bit},
        {&arrimxf_key_arriraw_essence_12_bit_reverse_coding, PictureEssenceCoding::arriraw_uncompressed_12bit_reverse},
        {&arrimxf_key_arriraw_essence_13_bit_coding, PictureEssenceCoding::arriraw_uncompressed_13bit},
        {&arrimxf_key_arriraw_essence_12_bit_high_density_coding, PictureEssenceCoding::arriraw_hde_12bit},
        {&arrimxf_key_arriraw_essence_13_bit_high_density_coding, PictureEssenceCoding::arriraw_hde_13bit},
    };
    return ArriMXFULToMetadataEnum(theMap, ul16);
}

std::optional<ColorFilterArrayLayout> ArriMXFULToColorFilterArrayLayout(const uint8_t* ul16)
{
    static const LabelTable<ColorFilterArrayLayout> theMap = {
        {&arrimxf_key_cfa_order_green_red_blue_green, ColorFilterArrayLayout::grbg},
        {&arrimxf_key_cfa_order_green_blue_red_green, ColorFilterArrayLayout::gbrg},
        {&arrimxf_key_cfa_order_blue_green_green_red, ColorFilterArrayLayout::bggr},
        {&arrimxf_key_cfa_order_red_green_green_blue, ColorFilterArrayLayout::rggb},
        {&arrimxf_key_cfa_order_none, ColorFilterArrayLayout::none},
    };
    return ArriMXFULToMetadataEnum(theMap, ul16);
}

std::optional<ImageProcessingModel> ArriMXFULToProcessingModel(const uint8_t* ul16)
{
    static const LabelTable<ImageProcessingModel> theMap = {
        {&arrimxf_key_image_processing_generation_1, ImageProcessingModel::gen1},
        {&arrimxf_key_image_processing_generation_2, ImageProcessingModel::gen2},
        {&arrimxf_key_image_processing_generation_3, ImageProcessingModel::gen3},
    };
    return ArriMXFULToMetadataEnum(theMap, ul16);
}

std::optional<ColorPrimaries> ArriMXFULToColorPrimaries(const uint8_t* ul16)
{
    // Three P3 labels all collapse to ColorPrimaries::p3, so the primaries alone lose which white
    // point the label carried; the white-point lookup on the same label keeps it.
    static const LabelTable<ColorPrimaries> theMap = {
        {&arrimxf_key_arri_wide_gamut_3_and_d65_white, ColorPrimaries::awg3},
        {&arrimxf_key_arri_wide_gamut_4_and_d65_white, ColorPrimaries::awg4},
        {&arrimxf_key_itu_r_bt_709_color_primaries, ColorPrimaries::rec709},
        {&arrimxf_key_itu_r_bt_2020_color_primaries, ColorPrimaries::rec2020},
        {&arrimxf_key_p3d65_color_primaries, ColorPrimaries::p3},
        {&arrimxf_key_p3d60_color_primaries, ColorPrimaries::p3},
        {&arrimxf_key_p3dci_color_primaries, ColorPrimaries::p3},
    };
    return ArriMXFULToMetadataEnum(theMap, ul16);
}

std::optional<WhitePoint> ArriMXFULToWhitePoint(const uint8_t* ul16)
{
    // Keyed by the same primaries labels as the table above, so a caller looks up one label twice:
    // for example the P3 D60 label gives primaries p3 here as white point d60, and the P3 DCI
    // label gives p3 with dci.
    static const LabelTable<WhitePoint> theMap = {
        {&arrimxf_key_arri_wide_gamut_3_and_d65_white, WhitePoint::d65},
        {&arrimxf_key_arri_wide_gamut_4_and_d65_white, WhitePoint::d65},
        {&arrimxf_key_itu_r_bt_709_color_primaries, WhitePoint::d65},
        {&arrimxf_key_itu_r_bt_2020_color_primaries, WhitePoint::d65},
        {&arrimxf_key_p3d65_color_primaries, WhitePoint::d65},
        {&arrimxf_key_p3d60_color_primaries, WhitePoint::d60},
        {&arrimxf_key_p3dci_color_primaries, WhitePoint::dci},
    };
    return ArriMXFULToMetadataEnum(theMap, ul16);
}

std::optional<TransferCurve> ArriMXFULToTransferCurve(const uint8_t* ul16)
{
    // The BT.709 and BT.2020 transfer labels both give bt1886, and the gamma 2.6 label gives dci,
    // so a TransferCurve cannot tell which of those labels it came from.
    static const LabelTable<TransferCurve> theMap = {
        {&arrimxf_key_arri_logc3, TransferCurve::logc3},
        {&arrimxf_key_arri_logc4, TransferCurve::logc4},
        {&arrimxf_key_itu_r_bt_709_transfer_characteristic, TransferCurve::bt1886},
        {&arrimxf_key_itu_r_bt_2020_transfer_characteristic, TransferCurve::bt1886},
        {&arrimxf_key_hybrid_log_gamma_oetf_transfer_characteristic, TransferCurve::hlg},
        {&arrimxf_key_smpte_st_2084_transfer_characteristic, TransferCurve::pq},
        {&arrimxf_key_gamma_2_6_transfer_characteristic, TransferCurve::dci},
    };
    return ArriMXFULToMetadataEnum(theMap, ul16);
}
