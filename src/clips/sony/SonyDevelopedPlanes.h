#pragma once
// The three planes a Sony RAW developer fills, and the image they make: 16-byte-aligned buffers
// of the sizes the developer reports (width x height x bytes per sample each), and red, green and
// blue as a 16-bit linear-sRGB image through the clip image layer. Failures throw
// util::assertion_failure.

#include "clips/vendor/sony/SonyRawDevLibrary.h"

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace sony_raw_dev_demo {

struct AlignedFree
{
    void operator()(void* block) const { std::free(block); }
};
typedef std::unique_ptr<uint8_t, AlignedFree> AlignedBlock;

// A 16-byte-aligned block of the size; null for size 0 or when there is no memory.
AlignedBlock allocateBuffer(unsigned int size);

} // namespace sony_raw_dev_demo

class SonyDevelopedPlanes
{
public:
    // The planes the attributes describe; fails "allocateBuffer successful" when a plane is empty
    // or cannot be held.
    explicit SonyDevelopedPlanes(const sony_raw_dev::RawDevAttribute& attributes);

    sony_raw_dev::RawDevBuffer buffer();

    // The image of plane 0's width and height. The three planes must each hold exactly that many
    // 16-bit samples (the library reports each plane's size); otherwise the image would be read
    // past a plane, and this fails instead. Null when the image layer cannot hold the size.
    QImage image() const;

private:
    sony_raw_dev::RawDevAttribute fAttributes;
    sony_raw_dev_demo::AlignedBlock fPlanes[3];
    uint32_t fSizes[3] = {};
};
