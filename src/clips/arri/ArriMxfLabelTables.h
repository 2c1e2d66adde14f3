#pragma once
// The image library's names of the 16-byte universal labels an ARRI MXF clip's descriptors carry.
// A label is looked up byte for byte (the first row that equals it); a label of no row gives
// nothing.

#include "clips/vendor/arri/ArriImageTypes.h"

#include <cstdint>
#include <optional>

std::optional<ArriImageSdk::ColorimetricDataSet> ArriMXFULToColorimetricDataset(const uint8_t* ul16);
std::optional<ArriImageSdk::PictureEssenceCoding> ArriMXFULToPictureEssenceCoding(const uint8_t* ul16);
std::optional<ArriImageSdk::ColorFilterArrayLayout> ArriMXFULToColorFilterArrayLayout(const uint8_t* ul16);
std::optional<ArriImageSdk::ImageProcessingModel> ArriMXFULToProcessingModel(const uint8_t* ul16);
std::optional<ArriImageSdk::ColorPrimaries> ArriMXFULToColorPrimaries(const uint8_t* ul16);
// Looked up with the colour primaries label.
std::optional<ArriImageSdk::WhitePoint> ArriMXFULToWhitePoint(const uint8_t* ul16);
std::optional<ArriImageSdk::TransferCurve> ArriMXFULToTransferCurve(const uint8_t* ul16);
