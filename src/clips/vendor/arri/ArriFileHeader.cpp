// The fields of an ARRIRAW frame file's header, read as little-endian values at their offsets.

#include "clips/vendor/arri/ArriFileHeader.h"

#include <cstring>

namespace ArriImageSdk {

uint32_t ArriFileHeaderV3::le32(size_t offset) const
{
    // An offset above kSize - 4 would read past the 4,096 bytes, so it answers 0; offset 4093
    // gives 0, while 4092 reads the last four bytes.
    if (offset > kSize - 4)
        return 0;
    return static_cast<uint32_t>(fBytes[offset]) | static_cast<uint32_t>(fBytes[offset + 1]) << 8 |
           static_cast<uint32_t>(fBytes[offset + 2]) << 16 | static_cast<uint32_t>(fBytes[offset + 3]) << 24;
}

float ArriFileHeaderV3::squeezeFactor() const
{
    const uint32_t word = le32(kSqueezeFactor);
    float value = 0;
    // The little-endian word's bits are copied into the float, not converted, so the header's bit
    // pattern becomes the value.
    std::memcpy(&value, &word, sizeof value);
    return value;
}

std::string ArriFileHeaderV3::colorFilterLayout() const
{
    return std::string(reinterpret_cast<const char*>(fBytes.data() + kColorFilterLayout), 4);
}

std::string ArriFileHeaderV3::cameraName() const
{
    const char* start = reinterpret_cast<const char*>(fBytes.data() + kCameraName);
    const size_t room = kSize - kCameraName;
    // Searches only the 3,336 bytes from offset 760 to the end, so a name without a zero byte is
    // cut at the header's end.
    const void* terminator = std::memchr(start, 0, room);
    const size_t length =
        terminator != nullptr ? static_cast<size_t>(static_cast<const char*>(terminator) - start) : room;
    return std::string(start, length);
}

} // namespace ArriImageSdk
