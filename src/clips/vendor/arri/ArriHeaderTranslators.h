#pragma once
// The image library's translators of a frame file's header into the records it decodes with.

#include "clips/vendor/arri/ArriFileHeader.h"
#include "clips/vendor/arri/ArriImageTypes.h"

namespace ArriImageSdk::Metadata::Structural {

// The picture track of a frame file: stored and display sizes, the colour filter layout and the
// 12-bit ARRIRAW coding. False (the record as far as it was filled) for a header without an image
// size or with a layout that is no Bayer order.
bool translateArriRawPictureTrack(const ArriFileHeaderV3& header, ArriRawPictureTrackDescriptor* track);

// The capture values of a frame file (exposure index, colour temperature, tint, ND filter).
bool translateArriRawFrameCaptureSet(const ArriFileHeaderV3& header, ArriRawFrameCaptureSet* captureSet);

} // namespace ArriImageSdk::Metadata::Structural
