#pragma once
// What a Sony clip's header says about the clip: the values the clip task and its development
// read, filled by the clip reader of this layer (SonyClipReader.h).

#include <array>
#include <cstdint>
#include <optional>

struct SonyMasterMetadata
{
    int32_t editRateNumerator = 0;
    int32_t editRateDenominator = 0;
    uint64_t duration = 0; // in edit units
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    // The product UID of the identification, its 16 bytes in file order.
    std::optional<std::array<uint8_t, 16>> productUid;
    bool dropFrame = false;
    // The start time code as a frame count at the rounded time-code base.
    uint64_t startTimecode = 0;
    // The picture coding of the RAW essence (kSonyPictureCodingXocn for X-OCN) and its 16-bit
    // compression code; 0 where the header says nothing of them.
    uint32_t pictureCoding = 0;
    uint16_t compression = 0;
};

constexpr uint32_t kSonyPictureCodingXocn = 10;
