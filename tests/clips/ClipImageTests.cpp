// The image layer the clip formats hand their decoded frames to: each pixel buffer read as its
// layout says and never past its end, linear frames brought to sRGB before they are scaled, and the
// thumbnail's fixed size, form and file.

#include "clips/image/ClipImage.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QColorSpace>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

QRgba64 Pixel64(const QImage& image, int x, int y)
{
    return reinterpret_cast<const QRgba64*>(image.constScanLine(y))[x];
}

} // namespace

// Two pixels per row, two rows, with a padded row stride: the fourth value of RGBX is skipped, 16-bit
// values are big-endian (grey in the machine's order), and a buffer that ends before its last pixel
// or sizes that overflow give no image.
TEST(ClipImage, PixelBuffersAreReadAsTheirLayoutSays)
{
    // 8-bit RGBX, rows of 10 bytes (8 of pixels).
    const std::vector<uint8_t> rgbx8 = {10, 20, 30, 99, 40, 50, 60, 99, 0, 0, 70, 80, 90, 99, 1, 2, 3, 99};
    const QImage eight = QvImageFromRGBX8(rgbx8.data(), rgbx8.size(), 2, 2, 10);
    ASSERT_FALSE(eight.isNull());
    EXPECT_FALSE(eight.hasAlphaChannel());
    EXPECT_EQ(eight.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(eight.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(eight.pixel(1, 0), qRgb(40, 50, 60));
    EXPECT_EQ(eight.pixel(0, 1), qRgb(70, 80, 90));
    EXPECT_EQ(eight.pixel(1, 1), qRgb(1, 2, 3));

    // 16-bit big-endian RGBX and RGB.
    const std::vector<uint8_t> rgbx16 = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    const QImage sixteen = QvImageFromRGBX16BE(rgbx16.data(), rgbx16.size(), 1, 1, 8);
    ASSERT_FALSE(sixteen.isNull());
    EXPECT_EQ(Pixel64(sixteen, 0, 0).red(), 0x1234);
    EXPECT_EQ(Pixel64(sixteen, 0, 0).green(), 0x5678);
    EXPECT_EQ(Pixel64(sixteen, 0, 0).blue(), 0x9ABC);
    EXPECT_EQ(Pixel64(sixteen, 0, 0).alpha(), 0xFFFF);
    const std::vector<uint8_t> rgb16 = {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00};
    const QImage three = QvImageFromRGB16BE(rgb16.data(), rgb16.size(), 2, 1, 12);
    ASSERT_FALSE(three.isNull());
    EXPECT_EQ(Pixel64(three, 0, 0).blue(), 3);
    EXPECT_EQ(Pixel64(three, 1, 0).red(), 0xFFFF);
    EXPECT_EQ(Pixel64(three, 1, 0).green(), 0x8000);

    // 16-bit grey, rows of three values (two of pixels).
    const std::vector<uint16_t> grey = {0x0101, 0xFFFF, 7, 0x8000, 0, 7};
    const QImage greyImage = QvImageFromGrey16(grey.data(), grey.size(), 2, 2, 3);
    ASSERT_FALSE(greyImage.isNull());
    EXPECT_EQ(Pixel64(greyImage, 0, 0).green(), 0x0101);
    EXPECT_EQ(Pixel64(greyImage, 1, 0).blue(), 0xFFFF);
    EXPECT_EQ(Pixel64(greyImage, 0, 1).red(), 0x8000);

    // Buffers one byte short of their last pixel, strides shorter than a row, empty and absurd sizes.
    EXPECT_TRUE(QvImageFromRGBX8(rgbx8.data(), 17, 2, 2, 10).isNull());
    EXPECT_FALSE(QvImageFromRGBX8(rgbx8.data(), 18, 2, 2, 10).isNull());
    EXPECT_TRUE(QvImageFromRGBX8(rgbx8.data(), rgbx8.size(), 2, 2, 7).isNull());
    EXPECT_TRUE(QvImageFromRGBX8(rgbx8.data(), rgbx8.size(), 0, 2, 10).isNull());
    EXPECT_TRUE(QvImageFromRGBX8(nullptr, rgbx8.size(), 2, 2, 10).isNull());
    EXPECT_TRUE(QvImageFromRGBX16BE(rgbx16.data(), 7, 1, 1, 8).isNull());
    EXPECT_TRUE(QvImageFromRGB16BE(rgb16.data(), 11, 2, 1, 12).isNull());
    EXPECT_TRUE(QvImageFromGrey16(grey.data(), 4, 2, 2, 3).isNull());
    EXPECT_FALSE(QvImageFromGrey16(grey.data(), 5, 2, 2, 3).isNull());
    EXPECT_TRUE(QvImageFromRGBX8(rgbx8.data(), SIZE_MAX, 1, UINT32_MAX, SIZE_MAX / 2).isNull());
    EXPECT_TRUE(QvImageFromRGBX8(rgbx8.data(), SIZE_MAX, 40000, 1, SIZE_MAX).isNull());
    EXPECT_TRUE(QvImageFromGrey16(grey.data(), SIZE_MAX, 2, 2, SIZE_MAX).isNull());
}

// The whole frame into 176 x 98 (its aspect ratio not kept) as 8-bit sRGB without alpha; a linear
// frame is converted to sRGB first.
TEST(ClipImage, ThumbnailsAreTheWholeFrameInSrgb)
{
    // A wide frame: red left half, blue right half, with transparency that the thumbnail drops.
    QImage wide(400, 100, QImage::Format_ARGB32);
    wide.fill(QColor(255, 0, 0, 128));
    for (int y = 0; y < 100; ++y)
        for (int x = 200; x < 400; ++x)
            wide.setPixelColor(x, y, QColor(0, 0, 255));
    const QImage thumbnail = QvScaleDownImage(wide);
    ASSERT_EQ(thumbnail.size(), QSize(176, 98));
    EXPECT_FALSE(thumbnail.hasAlphaChannel());
    EXPECT_EQ(thumbnail.depth(), 32);
    EXPECT_EQ(thumbnail.colorSpace(), QColorSpace(QColorSpace::SRgb));
    EXPECT_EQ(QColor(thumbnail.pixel(2, 49)).blue(), 0);
    EXPECT_GT(QColor(thumbnail.pixel(2, 49)).red(), 100);
    EXPECT_EQ(thumbnail.pixel(173, 49), qRgb(0, 0, 255));

    // Linear 0.5 is sRGB 0.735 (188 of 255).
    const std::vector<uint8_t> half = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00};
    const QImage linear = QvImageFromRGB16BE(half.data(), half.size(), 1, 1, 6, QvClipColour::kLinearSRGB);
    ASSERT_EQ(linear.colorSpace(), QColorSpace(QColorSpace::SRgbLinear));
    const QColor converted = QvScaleDownImage(linear).pixelColor(88, 49);
    EXPECT_NEAR(converted.red(), 188, 2);
    EXPECT_NEAR(converted.green(), 188, 2);
    EXPECT_NEAR(converted.blue(), 188, 2);

    EXPECT_TRUE(QvScaleDownImage(QImage()).isNull());
}

// The JPEG never replaces a file, and a null image writes nothing.
TEST(ClipImage, JpegFilesAreNewFilesOnly)
{
    ScopedTempDir folder;
    QImage image(176, 98, QImage::Format_RGB32);
    image.fill(QColor(20, 40, 60));
    const std::string path = folder / "thumbnail.jpeg";
    ASSERT_EQ(QvWriteJpegFile(image, path), 0);
    EXPECT_EQ(ReadFile(path).substr(0, 3), std::string("\xFF\xD8\xFF"));
    const QImage back(QString::fromStdString(path));
    EXPECT_EQ(back.size(), QSize(176, 98));
    EXPECT_NEAR(back.pixelColor(10, 10).blue(), 60, 4);

    WriteFile(folder / "taken.jpeg", "someone else's");
    EXPECT_EQ(QvWriteJpegFile(image, folder / "taken.jpeg"), 231);
    EXPECT_EQ(ReadFile(folder / "taken.jpeg"), "someone else's");
    EXPECT_EQ(QvWriteJpegFile(QImage(), folder / "null.jpeg"), 231);
    EXPECT_FALSE(std::filesystem::exists(folder / "null.jpeg"));
}
