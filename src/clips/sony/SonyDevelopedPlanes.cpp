// The aligned planes a Sony RAW developer fills, and the image made from them.

#include "clips/sony/SonyDevelopedPlanes.h"

#include "clips/image/ClipImage.h"
#include "clips/sony/SonyAssertion.h"

#include <cstring>
#include <limits>
#include <vector>

using namespace sony_raw_dev;

namespace sony_raw_dev_demo {

AlignedBlock allocateBuffer(unsigned int size)
{
    if (size == 0)
        return nullptr;
    // aligned_alloc wants a multiple of the alignment.
    const size_t rounded = (static_cast<size_t>(size) + 15) / 16 * 16;
    return AlignedBlock(static_cast<uint8_t*>(std::aligned_alloc(16, rounded)));
}

} // namespace sony_raw_dev_demo

namespace {

// Bytes of a plane; 0 when they do not fit the 32-bit size the developer takes.
uint32_t PlaneSize(const RawDevPlane& plane)
{
    uint64_t size = 0;
    if (__builtin_mul_overflow(uint64_t{plane.width}, uint64_t{plane.height}, &size) ||
        __builtin_mul_overflow(size, uint64_t{plane.bytesPerSample}, &size) ||
        size > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(size);
}

} // namespace

SonyDevelopedPlanes::SonyDevelopedPlanes(const RawDevAttribute& attributes) : fAttributes(attributes)
{
    for (int i = 0; i < 3; ++i) {
        fSizes[i] = PlaneSize(attributes.planes[i]);
        fPlanes[i] = sony_raw_dev_demo::allocateBuffer(fSizes[i]);
        util::require(fPlanes[i] != nullptr, "allocateBuffer successful");
    }
}

RawDevBuffer SonyDevelopedPlanes::buffer()
{
    return RawDevBuffer{{fPlanes[0].get(), fPlanes[1].get(), fPlanes[2].get()}, {fSizes[0], fSizes[1], fSizes[2]}};
}

QImage SonyDevelopedPlanes::image() const
{
    const RawDevPlane& first = fAttributes.planes[0];
    const uint64_t samples = uint64_t{first.width} * first.height;
    for (const RawDevPlane& plane : fAttributes.planes) {
        util::require(plane.width == first.width && plane.height == first.height && plane.bytesPerSample == 2,
                      "developed planes of width x height 16-bit samples");
    }
    // Red, green, blue and a skipped fourth value per pixel, big-endian as the image layer takes it.
    std::vector<uint8_t> pixels(samples * 8);
    for (uint64_t i = 0; i < samples; ++i) {
        uint8_t* pixel = pixels.data() + i * 8;
        for (int p = 0; p < 3; ++p) {
            uint16_t value = 0;
            std::memcpy(&value, fPlanes[p].get() + i * 2, 2);
            pixel[p * 2] = static_cast<uint8_t>(value >> 8);
            pixel[p * 2 + 1] = static_cast<uint8_t>(value);
        }
    }
    return QvImageFromRGBX16BE(pixels.data(), pixels.size(), first.width, first.height, size_t{first.width} * 8,
                               QvClipColour::kLinearSRGB);
}
