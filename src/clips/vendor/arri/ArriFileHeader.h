#pragma once
// The 4,096-byte header that starts every ARRIRAW frame file, read as little-endian fields at their
// fixed offsets (never by casting the bytes to a struct). Every read stays inside the record, so a
// header from a damaged card gives odd values but never reads beyond it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ArriImageSdk {

class ArriFileHeaderV3
{
public:
    static constexpr size_t kSize = 4096;

    // Field offsets.
    static constexpr size_t kVersion = 12;
    static constexpr size_t kImageWidth = 20;
    static constexpr size_t kImageHeight = 24;
    static constexpr size_t kAspectWidth = 44;
    static constexpr size_t kAspectHeight = 48;
    static constexpr size_t kImageOffset = 68;
    static constexpr size_t kImageSize = 72;
    static constexpr size_t kSqueezeFactor = 196;
    static constexpr size_t kColorFilterLayout = 316;
    static constexpr size_t kSampleRate = 416;
    static constexpr size_t kFrameRate = 420;
    static constexpr size_t kTimeCode = 424;
    static constexpr size_t kCameraName = 760;

    ArriFileHeaderV3() { fBytes.fill(0); }

    std::array<uint8_t, kSize>& bytes() { return fBytes; }
    const std::array<uint8_t, kSize>& bytes() const { return fBytes; }

    uint32_t version() const { return le32(kVersion); }
    uint32_t imageWidth() const { return le32(kImageWidth); }
    uint32_t imageHeight() const { return le32(kImageHeight); }
    uint32_t aspectWidth() const { return le32(kAspectWidth); }
    uint32_t aspectHeight() const { return le32(kAspectHeight); }
    uint32_t imageOffset() const { return le32(kImageOffset); }
    uint32_t imageSize() const { return le32(kImageSize); }
    float squeezeFactor() const;
    // The four layout letters as they stand (any bytes).
    std::string colorFilterLayout() const;
    // Thousandths of frames per second.
    uint32_t sampleRateMilli() const { return le32(kSampleRate); }
    uint32_t frameRateMilli() const { return le32(kFrameRate); }
    uint32_t timeCodeWord() const { return le32(kTimeCode); }
    // Up to its terminator, or to the header's end when a damaged header has none.
    std::string cameraName() const;

    uint32_t le32(size_t offset) const;

private:
    std::array<uint8_t, kSize> fBytes;
};

} // namespace ArriImageSdk
