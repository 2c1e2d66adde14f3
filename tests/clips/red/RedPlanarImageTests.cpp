// The RED planar output turned into RGBX pixels from the planes' high bytes.

#include "clips/red/RedPlanarImage.h"

#include <gtest/gtest.h>

namespace {

// Planes of w x h 16-bit little-endian samples at 0, S/3 and 2S/3: each pixel takes the high byte
// of its three samples, and 255.
TEST(RedPlanarImage, HighBytesOfThePlanes)
{
    const struct
    {
        const char* name;
        std::vector<uint8_t> planes;
        std::vector<uint8_t> rgbx;
    } cases[] = {
        {"one pixel", {0x01, 0xA0, 0x02, 0xB0, 0x03, 0xC0}, {0xA0, 0xB0, 0xC0, 255}},
        {"two pixels",
         {0x00, 0x10, 0x00, 0x11, /* green */ 0x00, 0x20, 0x00, 0x21, /* blue */ 0x00, 0x30, 0x00, 0x31},
         {0x10, 0x20, 0x30, 255, 0x11, 0x21, 0x31, 255}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RedPlanarToRGBX(c.planes.data(), c.planes.size()), c.rgbx) << c.name;
    EXPECT_TRUE(RedPlanarToRGBX(nullptr, 12).empty());
}

} // namespace
