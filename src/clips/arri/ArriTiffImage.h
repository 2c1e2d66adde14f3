#pragma once
// A decoded frame goes through an uncompressed TIFF file on its way to an image: written row by
// row in the layout its pixel format asks for, read back, and removed.

#include "foundation/QvError.h"

#include <cstdint>
#include <string>

class QImage;

struct QvArriTiffLayout
{
    uint32_t bytesPerSample = 0;
    uint32_t samplesInMemory = 0;
    uint32_t samplesWritten = 0;
    uint32_t sampleFormat = 0; // TIFF: 1 unsigned integer, 3 IEEE float
};

// The layout of one of the image library's eleven pixel format names; false for any other name.
bool ArriPixelFormatGetData(const std::string& pixelFormat, QvArriTiffLayout* layout);

// Writes the frame as a TIFF at the path. 272 before any file is made for a pixel format of no
// layout or rows that do not fit the buffer (pitch x (height - 1) + the bytes of one row); 144
// when any libtiff call fails, and no file is left then.
QvError CreateTifImage(const uint8_t* data, uint64_t size, const std::string& path, uint32_t rowPitch, uint32_t height,
                       uint32_t width, const std::string& pixelFormat);

// Reads back a TIFF of exactly the layouts CreateTifImage writes: 16-bit or float RGB to 16-bit
// RGB, one 16-bit or float sample to 16-bit grey, 16-bit YCbCr (subsampling 1, 1) converted to
// RGB. 144 when the file cannot be read or has another layout.
QvError CreateImageFromTifImage(const std::string& path, QImage* image);
