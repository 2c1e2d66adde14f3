#pragma once
// The acquisition metadata that the maker's parser makes of the payload a Sony clip's ANC packets
// carry, reduced to what the development asks of it: the camera unit's white balance and the
// user-defined sets (the Sony RAW camera set among them). The parser is the maker's and comes from
// the clip reader (SonyClipReader.h).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class AcquisitionMetadataObject
{
public:
    virtual ~AcquisitionMetadataObject() = default;
};

class CameraUnitMetadata : public AcquisitionMetadataObject
{
public:
    uint32_t whiteBalance = 0;           // colour temperature in kelvin; 0 when not recorded
    uint8_t autoWhiteBalanceMode = 0xFF; // 0xFF when not recorded
    std::optional<int32_t> tintCorrection;
};

class UserDefinedAcquisitionMetadata : public AcquisitionMetadataObject
{
public:
    typedef std::array<uint8_t, 16> Key;
    Key setIdentifier{};
    // Each property's key and its value bytes, as recorded.
    std::vector<std::pair<Key, std::vector<unsigned char>>> properties;
};

typedef std::vector<std::shared_ptr<AcquisitionMetadataObject>> AcquisitionMetadataList;

// The acquisition payload of one frame, as the parser takes it: tagged 0x88.
struct SonyTaggedItem
{
    uint8_t tag = 0x88;
    std::vector<unsigned char> bytes;
};

class MXFAcquisitionMetadataModelParser
{
public:
    virtual ~MXFAcquisitionMetadataModelParser() = default;
    // The objects the item describes. Throws when it cannot be parsed.
    virtual AcquisitionMetadataList parse(const SonyTaggedItem& item) = 0;
};
