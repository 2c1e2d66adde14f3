#pragma once
// The development parameters a Sony clip's metadata gives: white balance from the camera unit's
// acquisition set, the dark properties and camera of the Sony RAW camera set, the type-and-quality
// code and the display size. Failures throw util::assertion_failure.

#include "clips/sony/SonyRawDeveloper5.h"
#include "clips/vendor/sony/SonyAcquisitionMetadata.h"
#include "clips/vendor/sony/SonyMasterMetadata.h"

#include <cstdint>
#include <optional>

namespace sony_raw_developer {

// The colour temperature when the set records one (non-zero) and the white-balance mode when it
// records one; a mode the developer does not know fails "recognised white balance mode".
void getCameraMetadataParameters(const CameraUnitMetadata& cameraUnit, uint32_t& colourTemperature,
                                 WHITE_BALANCE_MODE& whiteBalanceMode);

// Fills the initializer from the clip's metadata, and the tint when asked and recorded.
void getRawDevParameters(const SonyMasterMetadata& master, const AcquisitionMetadataList& acquisition,
                         SonyRawDeveloper5::initializer& parameters, std::optional<int32_t>* tint = nullptr);

} // namespace sony_raw_developer
