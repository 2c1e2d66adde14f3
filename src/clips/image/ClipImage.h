#pragma once
// The image layer of the clip formats: a decoded frame is a QImage carrying its colour space (sRGB,
// or linear sRGB where a format says so). The wrappers take a format's pixel buffer as it comes
// and copy it into such an image; a buffer too small for its stated size gives a null image, never
// a read past its end. QImage and the JPEG writer need no application object.

#include "foundation/QvError.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kQvThumbnailWidth = 176;
constexpr int kQvThumbnailHeight = 98;
constexpr int kQvThumbnailJpegQuality = 90;

// The JPEG could not be written whole.
constexpr QvError kQvClipImageWriteFailed = 231;

enum class QvClipColour : uint8_t
{
    kSRGB,
    kLinearSRGB,
};

// 8-bit red, green, blue and a fourth byte that is skipped, per pixel.
QImage QvImageFromRGBX8(const uint8_t* pixels, size_t length, uint32_t width, uint32_t height, size_t bytesPerRow,
                        QvClipColour colour = QvClipColour::kSRGB);
// 16-bit big-endian red, green, blue and a fourth value that is skipped, per pixel.
QImage QvImageFromRGBX16BE(const uint8_t* pixels, size_t length, uint32_t width, uint32_t height, size_t bytesPerRow,
                           QvClipColour colour = QvClipColour::kSRGB);
// 16-bit big-endian red, green and blue, per pixel.
QImage QvImageFromRGB16BE(const uint8_t* pixels, size_t length, uint32_t width, uint32_t height, size_t bytesPerRow,
                          QvClipColour colour = QvClipColour::kSRGB);
// 16-bit grey in the machine's byte order, per pixel.
QImage QvImageFromGrey16(const uint16_t* pixels, size_t count, uint32_t width, uint32_t height, size_t valuesPerRow,
                         QvClipColour colour = QvClipColour::kSRGB);

// The whole frame in sRGB, scaled into the whole width x height rectangle (the aspect ratio is not
// kept) with area-averaging, as 8-bit RGB without alpha. Null for a null image.
QImage QvScaleDownImage(const QImage& image, int width = kQvThumbnailWidth, int height = kQvThumbnailHeight);

// Writes the image as a JPEG file at the path, which must not exist yet (an existing file is
// never overwritten). 231 when the file cannot be made or written whole; a partial file is removed.
QvError QvWriteJpegFile(const QImage& image, const std::string& path);
