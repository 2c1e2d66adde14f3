// The clip formats' image layer: pixel buffers to QImages, scaling down and JPEG files.

#include "clips/image/ClipImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageWriter>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Larger than any camera frame; keeps a size read from a file from asking for absurd memory.
constexpr uint32_t kMaximumSide = 32768;

// The buffer holds `height` rows of `bytesPerRow`, the last one at least `rowBytes` long.
bool BufferFits(size_t length, uint32_t width, uint32_t height, size_t bytesPerRow, size_t bytesPerPixel)
{
    if (width == 0 || height == 0 || width > kMaximumSide || height > kMaximumSide)
        return false;
    size_t rowBytes = 0;
    size_t before = 0;
    size_t total = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(width), bytesPerPixel, &rowBytes) || bytesPerRow < rowBytes)
        return false;
    if (__builtin_mul_overflow(bytesPerRow, static_cast<size_t>(height - 1), &before) ||
        __builtin_add_overflow(before, rowBytes, &total))
        return false;
    return total <= length;
}

void SetColour(QImage& image, QvClipColour colour)
{
    image.setColorSpace(QColorSpace(colour == QvClipColour::kLinearSRGB ? QColorSpace::SRgbLinear : QColorSpace::SRgb));
}

uint16_t BigEndian16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// 16-bit big-endian values, `channels` per pixel of which the first three are red, green, blue.
QImage FromBigEndian16(const uint8_t* pixels, size_t length, uint32_t width, uint32_t height, size_t bytesPerRow,
                       size_t channels, QvClipColour colour)
{
    if (pixels == nullptr || !BufferFits(length, width, height, bytesPerRow, channels * 2))
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBX64);
    if (image.isNull())
        return {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * bytesPerRow;
        auto* out = reinterpret_cast<QRgba64*>(image.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = row + static_cast<size_t>(x) * channels * 2;
            out[x] = QRgba64::fromRgba64(BigEndian16(pixel), BigEndian16(pixel + 2), BigEndian16(pixel + 4), 0xFFFF);
        }
    }
    SetColour(image, colour);
    return image;
}

} // namespace

QImage QvImageFromRGBX8(const uint8_t* pixels, size_t length, uint32_t width, uint32_t height, size_t bytesPerRow,
                        QvClipColour colour)
{
    if (pixels == nullptr || !BufferFits(length, width, height, bytesPerRow, 4))
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * bytesPerRow;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x)
            out[x] = qRgb(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
    }
    SetColour(image, colour);
    return image;
}

QImage QvImageFromRGBX16BE(const uint8_t* pixels, size_t length, uint32_t width, uint32_t height, size_t bytesPerRow,
                           QvClipColour colour)
{
    return FromBigEndian16(pixels, length, width, height, bytesPerRow, 4, colour);
}

QImage QvImageFromRGB16BE(const uint8_t* pixels, size_t length, uint32_t width, uint32_t height, size_t bytesPerRow,
                          QvClipColour colour)
{
    return FromBigEndian16(pixels, length, width, height, bytesPerRow, 3, colour);
}

QImage QvImageFromGrey16(const uint16_t* pixels, size_t count, uint32_t width, uint32_t height, size_t valuesPerRow,
                         QvClipColour colour)
{
    size_t bytesPerRow = 0;
    size_t length = 0;
    if (pixels == nullptr || __builtin_mul_overflow(valuesPerRow, size_t{2}, &bytesPerRow) ||
        __builtin_mul_overflow(count, size_t{2}, &length) || !BufferFits(length, width, height, bytesPerRow, 2))
        return {};
    // Grey goes into RGB at once: the colour conversion and the thumbnail are RGB anyway.
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBX64);
    if (image.isNull())
        return {};
    for (uint32_t y = 0; y < height; ++y) {
        const uint16_t* row = pixels + static_cast<size_t>(y) * valuesPerRow;
        auto* out = reinterpret_cast<QRgba64*>(image.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x)
            out[x] = QRgba64::fromRgba64(row[x], row[x], row[x], 0xFFFF);
    }
    SetColour(image, colour);
    return image;
}

QImage QvScaleDownImage(const QImage& image, int width, int height)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return {};
    // 32-bit or, keeping the depth of a 16-bit frame until its colour is converted, 64-bit RGB: Qt
    // scales these by area-averaging on the calling thread, where other formats may go through its
    // paint engine and its shared worker threads.
    QImage working = image.convertToFormat(image.depth() > 32 ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    const QColorSpace sRGB(QColorSpace::SRgb);
    // An image without a colour space is taken as sRGB.
    if (working.colorSpace().isValid() && working.colorSpace() != sRGB)
        working.convertToColorSpace(sRGB);
    QImage scaled = working.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scaled.isNull())
        return {};
    scaled = scaled.convertToFormat(QImage::Format_RGB32);
    scaled.setColorSpace(sRGB);
    return scaled;
}

QvError QvWriteJpegFile(const QImage& image, const std::string& path)
{
    if (image.isNull() || path.empty())
        return kQvClipImageWriteFailed;
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            return kQvClipImageWriteFailed;
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(kQvThumbnailJpegQuality);
        if (!writer.write(image) || bytes.isEmpty())
            return kQvClipImageWriteFailed;
    }
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return kQvClipImageWriteFailed;
    bool written = true;
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    while (written && left > 0) {
        const ssize_t count = write(descriptor, data, left);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            written = false;
        else {
            data += count;
            left -= static_cast<size_t>(count);
        }
    }
    // A full disk may only show at the close.
    if (close(descriptor) != 0)
        written = false;
    if (!written) {
        unlink(path.c_str());
        return kQvClipImageWriteFailed;
    }
    return kQvNoError;
}
