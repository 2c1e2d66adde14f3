#pragma once
// The clip facts of a Sony clip computed from its master metadata: the camera's product name, the
// frame rate and the start time code text.

#include "clips/vendor/sony/SonyMasterMetadata.h"

#include <cstdint>
#include <string>

// The product name of the UID, UTF-8; "" for a product the table does not know.
std::string SonyProductName(const uint8_t uid[16]);

// Edit rate as frames per second (floating point, so 24000/1001 is 23.976...); 0 when the
// denominator is 0.
double SonyFrameRate(const SonyMasterMetadata& metadata);

// The start time code as "hh:mm:ss:ff" ("hh:mm:ss;ff" for drop frame). Throws
// util::assertion_failure for an edit rate without a time-code base.
std::string SonyStartTimecodeString(const SonyMasterMetadata& metadata);
