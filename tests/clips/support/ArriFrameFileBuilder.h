#pragma once
// Writes ARRIRAW frame files for tests: the 4,096-byte header field by field (little-endian, with
// the magic, the byte-order mark and the version), then the image at the offset the header names.
// Written on its own, so a fault in the reader cannot hide in shared code.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace arritest {

struct FrameFileFields
{
    uint32_t version = 3;
    uint32_t width = 2880;
    uint32_t height = 1620;
    uint32_t aspectWidth = 2880;
    uint32_t aspectHeight = 1620;
    float squeeze = 1.0f;
    std::string layout = "GRBG";
    uint32_t sampleRateMilli = 24000;
    uint32_t frameRateMilli = 24000;
    uint32_t timeCode = 0x01000000;
    std::string camera = "Kite Large";
    // Without: the camera name runs to the header's end without a terminator.
    bool cameraTerminated = true;
    std::vector<uint8_t> image = std::vector<uint8_t>(64, 0x5a);
    // The header's image offset and size; by default right after the header and the image's size.
    std::optional<uint32_t> imageOffset;
    std::optional<uint32_t> imageSize;
};

constexpr size_t kHeaderSize = 4096;

inline void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline std::vector<uint8_t> BuildHeader(const FrameFileFields& fields)
{
    std::vector<uint8_t> header(kHeaderSize, 0);
    std::memcpy(header.data(), "ARRI", 4);
    Put32(header, 4, 0x12345678);
    Put32(header, 8, kHeaderSize);
    Put32(header, 12, fields.version);
    Put32(header, 20, fields.width);
    Put32(header, 24, fields.height);
    Put32(header, 44, fields.aspectWidth);
    Put32(header, 48, fields.aspectHeight);
    Put32(header, 68, fields.imageOffset.value_or(kHeaderSize));
    Put32(header, 72, fields.imageSize.value_or(static_cast<uint32_t>(fields.image.size())));
    uint32_t squeezeBits = 0;
    std::memcpy(&squeezeBits, &fields.squeeze, 4);
    Put32(header, 196, squeezeBits);
    std::memcpy(header.data() + 316, fields.layout.data(), std::min<size_t>(fields.layout.size(), 4));
    Put32(header, 416, fields.sampleRateMilli);
    Put32(header, 420, fields.frameRateMilli);
    Put32(header, 424, fields.timeCode);
    if (fields.cameraTerminated) {
        std::memcpy(header.data() + 760, fields.camera.data(), std::min<size_t>(fields.camera.size(), 100));
    } else {
        std::memset(header.data() + 760, 'C', kHeaderSize - 760);
    }
    return header;
}

inline std::vector<uint8_t> BuildFrameFile(const FrameFileFields& fields)
{
    std::vector<uint8_t> file = BuildHeader(fields);
    const size_t offset = fields.imageOffset.value_or(kHeaderSize);
    if (file.size() < offset)
        file.resize(offset, 0);
    file.insert(file.end(), fields.image.begin(), fields.image.end());
    return file;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFrameFile(const std::string& path, const FrameFileFields& fields)
{
    WriteBytes(path, BuildFrameFile(fields));
}

} // namespace arritest
