// A decoded ARRI frame written to an uncompressed TIFF file and read back as an image.

#include "clips/arri/ArriTiffImage.h"

#include "clips/vendor/arri/ArriPixelFormat.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tiffio.h>
#include <vector>

namespace {

constexpr QvError kNoLayout = 272;
constexpr QvError kNoImage = 144;

using namespace ArriImageSdk;

// Used on the read path only; CreateTifImage closes its handle by hand because it must see
// TIFFFlush's result first.
struct TiffCloser
{
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// libtiff's own warnings and errors would go to standard error; the codes say enough.
void SilenceLibtiff()
{
    // The static's initialiser runs once, even across threads, so the handlers are cleared on the
    // first use and never again.
    static const bool silenced = [] {
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandler(nullptr);
        return true;
    }();
    (void)silenced;
}

bool IsYCbCr(const std::string& pixelFormat)
{
    return pixelFormat == PixelFormat::aycbcr_ushort_interleaved;
}

// Bits per sample are 8 times the byte width, so 16 for ushort formats and 32 for float. YCbCr is
// tagged with subsampling 1, 1 so every pixel carries its own Cb and Cr, and single-sample formats
// (the Bayer ones included) are tagged grey.
bool TiffSetup(TIFF* tif, uint32_t height, uint32_t width, const QvArriTiffLayout& layout, bool ycbcr)
{
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == 1 &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8 * layout.bytesPerSample) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samplesWritten) == 1;
    if (!ok)
        return false;
    if (ycbcr) {
        return TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR) == 1 &&
               TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1) == 1;
    }
    const uint16_t photometric = layout.samplesWritten == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
    return TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1;
}

bool TiffWriteImage(TIFF* tif, const uint8_t* data, uint32_t width, uint32_t height, const QvArriTiffLayout& layout,
                    uint32_t rowPitch, bool ycbcr)
{
    // Example: rgba_ushort has 8 bytes per pixel in memory but 6 written, so alpha is dropped; for
    // aycbcr the 2-byte skip drops the leading alpha instead.
    const size_t pixelIn = static_cast<size_t>(layout.samplesInMemory) * layout.bytesPerSample;
    const size_t pixelOut = static_cast<size_t>(layout.samplesWritten) * layout.bytesPerSample;
    // The alpha sample is last in RGBA and first in AYCbCr.
    const size_t skip = ycbcr ? layout.bytesPerSample : 0;
    std::vector<uint8_t> row(static_cast<size_t>(width) * pixelOut);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = data + static_cast<size_t>(y) * rowPitch;
        // When every sample in memory is written, the row's width x pixelOut bytes are copied at
        // once; the pitch's padding is never read.
        if (layout.samplesInMemory == layout.samplesWritten) {
            std::memcpy(row.data(), source, row.size());
        } else {
            for (uint32_t x = 0; x < width; ++x)
                std::memcpy(row.data() + x * pixelOut, source + x * pixelIn + skip, pixelOut);
        }
        // Rows must go in increasing order for an uncompressed strip file; the sample argument is
        // 0 because the data is contiguous.
        if (TIFFWriteScanline(tif, row.data(), y, 0) != 1)
            return false;
    }
    return true;
}

// The last row needs only its own bytes, not a full pitch: width 4 of rgb_ushort is 24 bytes a
// row, so with pitch 32 and height 3 the buffer needs 32 x 2 + 24 = 88 bytes. The 128-bit products
// cannot wrap.
bool RowsFit(uint64_t size, uint32_t rowPitch, uint32_t height, uint32_t width, const QvArriTiffLayout& layout)
{
    if (width == 0 || height == 0)
        return false;
    const unsigned __int128 rowBytes =
        static_cast<unsigned __int128>(width) * layout.samplesInMemory * layout.bytesPerSample;
    if (rowPitch < rowBytes)
        return false;
    const unsigned __int128 needed = static_cast<unsigned __int128>(rowPitch) * (height - 1) + rowBytes;
    return needed <= size;
}

// One read sample as 0..65535.
uint16_t Sample16(const uint8_t* sample, uint16_t format)
{
    // Floats at or below 0, or NaN, give 0; above 1 they clamp to 65535; 0.5 rounds to 32768.
    if (format == SAMPLEFORMAT_IEEEFP) {
        float value = 0;
        std::memcpy(&value, sample, sizeof value);
        if (!(value > 0.0f))
            return 0;
        return static_cast<uint16_t>(std::min(value, 1.0f) * 65535.0f + 0.5f);
    }
    uint16_t value = 0;
    std::memcpy(&value, sample, sizeof value);
    return value;
}

uint16_t Clamp16(double value)
{
    // Clamping before the cast keeps out-of-range colour results from wrapping; 0.5 is added for
    // rounding.
    return static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0) + 0.5);
}

// TIFF's default coefficients (0.299, 0.587, 0.114) and reference black and white for 16 bits.
void YCbCrToRgb(uint16_t y, uint16_t cb, uint16_t cr, uint16_t* rgb)
{
    constexpr double kLumaRed = 0.299, kLumaGreen = 0.587, kLumaBlue = 0.114;
    const double luma = y;
    // Chroma is centred on 32768, so grey (32768, 32768, 32768) gives R = G = B = 32768; red is Y
    // + 1.402 Cr', blue Y + 1.772 Cb', and green is solved from the luma equation.
    const double blue = cb - 32768.0;
    const double red = cr - 32768.0;
    const double r = luma + (2.0 - 2.0 * kLumaRed) * red;
    const double b = luma + (2.0 - 2.0 * kLumaBlue) * blue;
    const double g = (luma - kLumaRed * r - kLumaBlue * b) / kLumaGreen;
    rgb[0] = Clamp16(r);
    rgb[1] = Clamp16(g);
    rgb[2] = Clamp16(b);
}

} // namespace

// Each layout is {bytes per sample, samples in memory, samples written, TIFF sample format}; the
// four-sample formats write three, dropping alpha. Names must match exactly.
bool ArriPixelFormatGetData(const std::string& pixelFormat, QvArriTiffLayout* layout)
{
    static const struct
    {
        const char* name;
        QvArriTiffLayout layout;
    } kLayouts[] = {
        {PixelFormat::rgb_ushort_interleaved, {2, 3, 3, 1}},    {PixelFormat::rgba_ushort_interleaved, {2, 4, 3, 1}},
        {PixelFormat::rgb_float_interleaved, {4, 3, 3, 3}},     {PixelFormat::rgba_float_interleaved, {4, 4, 3, 3}},
        {PixelFormat::monochrome_float, {4, 1, 1, 3}},          {PixelFormat::bayer_rggb_ushort, {2, 1, 1, 1}},
        {PixelFormat::bayer_bggr_ushort, {2, 1, 1, 1}},         {PixelFormat::bayer_gbrg_ushort, {2, 1, 1, 1}},
        {PixelFormat::bayer_grbg_ushort, {2, 1, 1, 1}},         {PixelFormat::monochrome_ushort, {2, 1, 1, 1}},
        {PixelFormat::aycbcr_ushort_interleaved, {2, 4, 3, 1}},
    };
    for (const auto& entry : kLayouts) {
        if (pixelFormat == entry.name) {
            *layout = entry.layout;
            return true;
        }
    }
    return false;
}

QvError CreateTifImage(const uint8_t* data, uint64_t size, const std::string& path, uint32_t rowPitch, uint32_t height,
                       uint32_t width, const std::string& pixelFormat)
{
    // All checks come before TIFFOpen, so a bad format or short buffer leaves no file behind.
    QvArriTiffLayout layout;
    if (data == nullptr || !ArriPixelFormatGetData(pixelFormat, &layout) ||
        !RowsFit(size, rowPitch, height, width, layout)) {
        return kNoLayout;
    }
    SilenceLibtiff();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        // Removes whatever a failed open may have left at the path.
        std::remove(path.c_str());
        return kNoImage;
    }
    const bool ycbcr = IsYCbCr(pixelFormat);
    // Short-circuits, so no row is written when any tag fails to set.
    bool ok = TiffSetup(tif, height, width, layout, ycbcr) &&
              TiffWriteImage(tif, data, width, height, layout, rowPitch, ycbcr);
    // TIFFClose writes the directory; TIFFFlush first so a failure to write it is seen.
    ok = ok && TIFFFlush(tif) == 1;
    // Closed before the remove so the file is no longer held when it is deleted.
    TIFFClose(tif);
    if (!ok) {
        std::remove(path.c_str());
        return kNoImage;
    }
    return kQvNoError;
}

QvError CreateImageFromTifImage(const std::string& path, QImage* image)
{
    SilenceLibtiff();
    TiffHandle tif(TIFFOpen(path.c_str(), "r"));
    if (!tif)
        return kNoImage;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    // These three tags have no usable defaults, so a file lacking any of them is rejected; the
    // others fall back to libtiff's defaults.
    if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height) != 1 ||
        TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
        return kNoImage;
    }
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    // Only 32-bit float and 16-bit unsigned samples are read, and YCbCr only as 16-bit unsigned,
    // matching what CreateTifImage writes.
    const bool floats = format == SAMPLEFORMAT_IEEEFP && bits == 32;
    const bool shorts = format == SAMPLEFORMAT_UINT && bits == 16;
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && samples == 1 && (floats || shorts);
    const bool rgb = photometric == PHOTOMETRIC_RGB && samples == 3 && (floats || shorts);
    const bool ycbcr = photometric == PHOTOMETRIC_YCBCR && samples == 3 && shorts;
    if (ycbcr) {
        uint16_t horizontal = 0, vertical = 0;
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_YCBCRSUBSAMPLING, &horizontal, &vertical);
        if (horizontal != 1 || vertical != 1)
            return kNoImage;
    }
    // Sides above 65535 are refused, so the later int casts for QImage cannot overflow.
    if ((!grey && !rgb && !ycbcr) || planar != PLANARCONFIG_CONTIG || width == 0 || height == 0 || width > 65535 ||
        height > 65535) {
        return kNoImage;
    }
    const size_t bytesPerSample = bits / 8;
    const tmsize_t scanline = TIFFScanlineSize(tif.get());
    // The scanline must hold width x samples x bytes, so the per-pixel reads below stay inside the
    // row buffer.
    if (scanline < 0 || static_cast<uint64_t>(scanline) < static_cast<uint64_t>(width) * samples * bytesPerSample)
        return kNoImage;
    // Grey becomes Grayscale16; RGB and YCbCr become RGBX64, four 16-bit channels per pixel, the
    // fourth set full below.
    QImage result(static_cast<int>(width), static_cast<int>(height),
                  grey ? QImage::Format_Grayscale16 : QImage::Format_RGBX64);
    if (result.isNull())
        return kNoImage;
    std::vector<uint8_t> row(static_cast<size_t>(scanline));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif.get(), row.data(), y, 0) != 1)
            return kNoImage;
        uint16_t* out = reinterpret_cast<uint16_t*>(result.scanLine(static_cast<int>(y)));
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = row.data() + static_cast<size_t>(x) * samples * bytesPerSample;
            if (grey) {
                out[x] = Sample16(pixel, format);
                continue;
            }
            uint16_t value[3];
            for (int s = 0; s < 3; ++s)
                value[s] = Sample16(pixel + s * bytesPerSample, format);
            uint16_t* target = out + 4 * static_cast<size_t>(x);
            if (ycbcr)
                YCbCrToRgb(value[0], value[1], value[2], target);
            else
                std::copy(value, value + 3, target);
            target[3] = 0xFFFF;
        }
    }
    *image = std::move(result);
    // The image is assigned only on success; every failure returns early and leaves the caller's
    // image as it was.
    return kQvNoError;
}
