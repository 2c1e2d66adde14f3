#pragma once
// The tables that turn a Sony RAW or X-OCN clip's camera, compression code and display size into
// the developer's bitstream type. Failures throw util::assertion_failure, or std::invalid_argument
// for a size or code the developer does not take.

#include <cstdint>
#include <utility>

// The type-and-quality code from the picture coding (X-OCN or Sony RAW), the 16-bit compression
// code and the camera metadata set's key (all zero: no camera set found).
uint16_t getSonyRawTypeAndQuality(bool xocn, uint16_t compression, const uint8_t cameraKey[16]);

// The bitstream type of the code at the display size (width, height).
uint32_t getBitstreamType(uint16_t code, std::pair<uint32_t, uint32_t> displaySize);
