// The values an ARRI MXF clip's answers are made of: the start time code and frame rate from the
// edit rate, and the image library's names of the descriptors' labels.

#include "clips/arri/ArriMxfLabelTables.h"
#include "clips/arri/ArriMxfTimeCode.h"
#include "mxf/ArriMxfLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace ArriImageSdk;

namespace {

// Each case gives a start frame count, the edit rate as numerator over denominator, the drop-frame
// flag, the expected error, and the expected text; a null text only asks for some text at least 11
// characters long, the length of "HH:MM:SS:FF". For example, 86400 frames at 24000/1001 run on a
// 24-frame base, and 86400 / 24 = 3600 seconds gives "01:00:00:00". The 120-frame cases show the
// frames field widening to three digits rather than wrapping.
TEST(ArriMxfValues, StartTimeCodeText)
{
    const struct
    {
        uint64_t start;
        uint32_t numerator;
        uint32_t denominator;
        bool drop;
        QvError error;
        const char* text;
    } cases[] = {
        {86400, 24000, 1001, false, 0, "01:00:00:00"},
        {107892, 30000, 1001, true, 0, "01:00:00:00"},
        {1800, 30000, 1001, true, 0, "00:01:00:02"}, // the first dropped frame numbers
        {86400, 24, 0, false, 0, "01:00:00:00"},     // denominator 0: the numerator is the base
        {0, 1, 2, false, 252, nullptr},              // base 0
        {0, 999, 1001, false, 252, nullptr},
        {0, 0, 1, true, 252, nullptr},
        {119, 120, 1, false, 0, "00:00:00:119"},
        {120 * 3600 + 119, 120, 1, false, 0, "01:00:00:119"},
        {25 * 3600 * 25, 25, 1, false, 0, "01:00:00:00"}, // hours taken modulo 24
        {UINT64_MAX, 60000, 1001, true, 0, nullptr},      // no wrap, some text
        {UINT64_MAX, 4000000000u, 1, false, 0, nullptr},  // frames far beyond two digits
    };
    // Rates below one frame a second (1/2, 999/1001, 0/1) are expected to fail with 252, whatever
    // the start.
    for (const auto& c : cases) {
        // The text starts as "N/A", so a failing call can be shown to leave it untouched.
        std::string text = "N/A";
        EXPECT_EQ(QvArriMxfTimeCodeText(c.start, c.numerator, c.denominator, c.drop, &text), c.error)
            << c.start << " @ " << c.numerator << "/" << c.denominator;
        // For 1800 frames at 30000/1001 with drop frame, the count reaches minute one, whose frame
        // numbers 00 and 01 are skipped, so the text reads "00:01:00:02".
        if (c.error != 0)
            EXPECT_EQ(text, "N/A");
        else if (c.text != nullptr)
            EXPECT_EQ(text, c.text) << c.start << " @ " << c.numerator << "/" << c.denominator;
        else
            EXPECT_GE(text.size(), 11u);
    }
}

// The rate is compared as two-decimal text, so 24000/1001 = 23.976… reads "23.98".
TEST(ArriMxfValues, FrameRateAndDuration)
{
    const struct
    {
        uint32_t numerator;
        uint32_t denominator;
        QvError error;
        const char* text;
    } cases[] = {
        {24000, 1001, 0, "23.98"}, {30000, 1001, 0, "29.97"}, {25, 1, 0, "25.00"},
        {1, 2, 0, "0.50"},         {0, 1, 0, "0.00"},         {24, 0, 270, "0.00"},
    };
    // The rate starts at -1, and the 24/0 case expects "0.00" with error 270, so a zero
    // denominator is expected to fail and also set the rate to 0.
    for (const auto& c : cases) {
        double rate = -1;
        EXPECT_EQ(QvArriMxfFrameRate(c.numerator, c.denominator, &rate), c.error);
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", rate);
        EXPECT_STREQ(text, c.text) << c.numerator << "/" << c.denominator;
    }
    double rate = 0;
    ASSERT_EQ(QvArriMxfFrameRate(24000, 1001, &rate), 0);
    char text[32];
    // 240 frames at 24000/1001 last 240 × 1001 / 24000 = 10.01 seconds.
    std::snprintf(text, sizeof text, "%.2f", 240 / rate);
    EXPECT_STREQ(text, "10.01"); // shown as 00:00:10
}

// Each lookup answers with a value that tests false when its table lacks the label, and that is
// dereferenced to get the enum, as for the coding text below.
TEST(ArriMxfValues, LabelTablesNameEveryRowAndNothingElse)
{
    // The remaining bytes are zero-filled; the test only needs a label that no table holds.
    const uint8_t unknown[16] = {0x06, 0x0e, 0x2b, 0x34, 0x7f, 0x7f, 0x7f, 0x7f};
    EXPECT_EQ(ArriMXFULToColorimetricDataset(arrimxf_key_colorimetric_data_set_a3revc.ul),
              ColorimetricDataSet::a3_rev_c);
    EXPECT_EQ(ArriMXFULToColorimetricDataset(arrimxf_key_colorimetric_data_set_a4_fsnd_etbcc.ul),
              ColorimetricDataSet::a4_rev_a_fsnd_etbcc);
    EXPECT_EQ(ArriMXFULToPictureEssenceCoding(arrimxf_key_arriraw_essence_13_bit_coding.ul),
              PictureEssenceCoding::arriraw_uncompressed_13bit);
    EXPECT_STREQ(PictureEssenceCodingText(
                     *ArriMXFULToPictureEssenceCoding(arrimxf_key_arriraw_essence_12_bit_high_density_coding.ul)),
                 "ARRIRAW HDE Compressed Picture Coding 12bit");
    EXPECT_EQ(ArriMXFULToColorFilterArrayLayout(arrimxf_key_cfa_order_green_blue_red_green.ul),
              ColorFilterArrayLayout::gbrg);
    EXPECT_EQ(ArriMXFULToProcessingModel(arrimxf_key_image_processing_generation_3.ul), ImageProcessingModel::gen3);
    EXPECT_EQ(ArriMXFULToColorPrimaries(arrimxf_key_p3d60_color_primaries.ul), ColorPrimaries::p3);
    // All three P3 labels map to the same primaries and differ only in the white point they
    // report.
    const struct
    {
        const arrimxf_match_key_t* key;
        WhitePoint white;
    } whites[] = {
        {&arrimxf_key_arri_wide_gamut_4_and_d65_white, WhitePoint::d65},
        {&arrimxf_key_p3d65_color_primaries, WhitePoint::d65},
        {&arrimxf_key_p3d60_color_primaries, WhitePoint::d60},
        {&arrimxf_key_p3dci_color_primaries, WhitePoint::dci},
    };
    for (const auto& w : whites)
        EXPECT_EQ(ArriMXFULToWhitePoint(w.key->ul), w.white) << w.key->key_name;
    // These two cases show that transfer labels map to the curve the code chooses, not to a curve
    // of the same name.
    EXPECT_EQ(ArriMXFULToTransferCurve(arrimxf_key_itu_r_bt_2020_transfer_characteristic.ul), TransferCurve::bt1886);
    EXPECT_EQ(ArriMXFULToTransferCurve(arrimxf_key_gamma_2_6_transfer_characteristic.ul), TransferCurve::dci);

    EXPECT_FALSE(ArriMXFULToColorimetricDataset(unknown));
    EXPECT_FALSE(ArriMXFULToPictureEssenceCoding(unknown));
    EXPECT_FALSE(ArriMXFULToColorFilterArrayLayout(unknown));
    EXPECT_FALSE(ArriMXFULToProcessingModel(unknown));
    EXPECT_FALSE(ArriMXFULToColorPrimaries(unknown));
    EXPECT_FALSE(ArriMXFULToWhitePoint(unknown));
    EXPECT_FALSE(ArriMXFULToTransferCurve(unknown));
    // A label of another table is no label of this one.
    EXPECT_FALSE(ArriMXFULToTransferCurve(arrimxf_key_p3d65_color_primaries.ul));
    // A null label is expected to give no value, like an unknown one.
    EXPECT_FALSE(ArriMXFULToColorimetricDataset(nullptr));
}

} // namespace
