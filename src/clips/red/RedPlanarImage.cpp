// The RED decoder's 16-bit planar output turned into 8-bit RGBX pixels.

#include "clips/red/RedPlanarImage.h"

std::vector<uint8_t> RedPlanarToRGBX(const uint8_t* planes, size_t size)
{
    if (planes == nullptr)
        return {};
    const size_t plane = size / 3;
    const size_t pixels = plane / 2;
    std::vector<uint8_t> rgbx(pixels * 4);
    for (size_t i = 0; i < pixels; ++i) {
        rgbx[4 * i] = planes[2 * i + 1];
        rgbx[4 * i + 1] = planes[plane + 2 * i + 1];
        rgbx[4 * i + 2] = planes[2 * plane + 2 * i + 1];
        rgbx[4 * i + 3] = 255;
    }
    return rgbx;
}
