#pragma once
// The RED decoder's 16-bit planar output (three planes of w x h little-endian samples, red, green,
// blue, one after the other) as 8-bit red, green, blue and 255 per pixel: the high byte of each
// sample.

#include <cstddef>
#include <cstdint>
#include <vector>

// `size` is the whole buffer (w x h x 6 bytes); the result holds size / 2 + size / 6 bytes.
std::vector<uint8_t> RedPlanarToRGBX(const uint8_t* planes, size_t size);
