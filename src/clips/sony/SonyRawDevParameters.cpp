// The development parameters a Sony clip's metadata gives the RAW developer.

#include "clips/sony/SonyRawDevParameters.h"

#include "clips/sony/SonyAssertion.h"
#include "clips/sony/SonyMxfValues.h"
#include "clips/sony/SonyRawTables.h"

#include <algorithm>
#include <cstring>

namespace sony_raw_developer {

namespace {

typedef UserDefinedAcquisitionMetadata::Key Key;

// The Sony RAW camera set; bytes 10 and 11 name the camera and are not compared.
constexpr Key kSonyRawCameraMetadata = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c,
                                        0x20, 0x50, 0x00, 0x00, 0xf0, 0xc0, 0x11, 0x81};
// Its dark properties: a 16-bit value, and a gain in hundredths.
constexpr Key kDarkValueKey = {0x9c, 0xef, 0x38, 0xe7, 0xd8, 0x04, 0x25, 0xc1,
                               0xc3, 0xd1, 0xe1, 0x1a, 0x9c, 0xad, 0x11, 0xe0};
// The two dark keys differ only in byte 11.
constexpr Key kDarkGainKey = {0x9c, 0xef, 0x38, 0xe7, 0xd8, 0x04, 0x25, 0xc1,
                              0xc3, 0xd1, 0xe1, 0x1c, 0x9c, 0xad, 0x11, 0xe0};

// The developer's mode for the recorded mode plus one (0xFF, not recorded, wraps to 0).
constexpr WHITE_BALANCE_MODE kWhiteBalanceModes[] = {255, 0, 1, 2, 3};

// Bytes 0 to 9 and 12 to 15 must match exactly, byte 7 included, unlike SonySameKey.
bool IsSonyRawCameraSet(const Key& identifier)
{
    return std::memcmp(identifier.data(), kSonyRawCameraMetadata.data(), 10) == 0 &&
           std::memcmp(identifier.data() + 12, kSonyRawCameraMetadata.data() + 12, 4) == 0;
}

void TakeDarkProperties(const UserDefinedAcquisitionMetadata& set, SonyRawDeveloper5::initializer& parameters)
{
    // If a key occurs twice, the later value wins. Each value is read big-endian from its first
    // bytes: extra bytes are ignored, and a value too short fails "successful get()". A gain byte
    // of 150 gives 1.5.
    for (const auto& [key, value] : set.properties) {
        if (key == kDarkValueKey) {
            util::vector_istream stream(value);
            unsigned short dark = 0;
            mxfutil::internalize(stream, dark);
            parameters.secondValue = dark;
        } else if (key == kDarkGainKey) {
            util::vector_istream stream(value);
            unsigned char gain = 0;
            mxfutil::internalize(stream, gain);
            parameters.gain = static_cast<float>(gain) / 100.0f;
        }
    }
}

} // namespace

void getCameraMetadataParameters(const CameraUnitMetadata& cameraUnit, uint32_t& colourTemperature,
                                 WHITE_BALANCE_MODE& whiteBalanceMode)
{
    // A recorded 0 leaves the temperature as it was, such as the initializer's 3200.
    if (cameraUnit.whiteBalance != 0)
        colourTemperature = cameraUnit.whiteBalance;
    // The 8-bit cast maps a recorded 0xFF to 0 and 0 to 3 to indexes 1 to 4. A recorded 2 gives
    // index 3 and mode 2. A recorded 4 to 0xFE gives index 5 or more and fails.
    const uint8_t index = static_cast<uint8_t>(cameraUnit.autoWhiteBalanceMode + 1);
    util::require(index < std::size(kWhiteBalanceModes), "recognised white balance mode");
    // Index 0 holds 255, so an unrecorded mode leaves the caller's mode unchanged.
    if (kWhiteBalanceModes[index] != 255)
        whiteBalanceMode = kWhiteBalanceModes[index];
}

void getRawDevParameters(const SonyMasterMetadata& master, const AcquisitionMetadataList& acquisition,
                         SonyRawDeveloper5::initializer& parameters, std::optional<int32_t>* tint)
{
    Key cameraKey{}; // all zero: no Sony RAW camera set
    // Objects are taken in list order. Later camera units overwrite earlier values, and the key of
    // the last Sony RAW camera set is the one passed on below.
    for (const std::shared_ptr<AcquisitionMetadataObject>& object : acquisition) {
        if (const auto* cameraUnit = dynamic_cast<const CameraUnitMetadata*>(object.get())) {
            getCameraMetadataParameters(*cameraUnit, parameters.colourTemperature, parameters.whiteBalanceMode);
            if (tint != nullptr && cameraUnit->tintCorrection)
                *tint = cameraUnit->tintCorrection;
        } else if (const auto* set = dynamic_cast<const UserDefinedAcquisitionMetadata*>(object.get())) {
            if (!IsSonyRawCameraSet(set->setIdentifier))
                continue;
            cameraKey = set->setIdentifier;
            TakeDarkProperties(*set, parameters);
        }
    }
    // The code is computed after the loop so that it sees the camera set found, if any. Together
    // with the display size set next, reconfigure turns it into the bitstream type.
    parameters.typeAndQuality =
        getSonyRawTypeAndQuality(master.pictureCoding == kSonyPictureCodingXocn, master.compression, cameraKey.data());
    parameters.displaySize = {master.pictureWidth, master.pictureHeight};
}

} // namespace sony_raw_developer
