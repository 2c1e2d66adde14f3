#pragma once
// The header facts of an MXF clip read by FFmpeg's MXF demuxer through the stream (custom I/O),
// for the product clip reader: edit rate (the picture stream's time base, inverted), duration in
// edit units, picture size, product UID ("product_uid", its 16 bytes in file order) and the start
// time code read back at the rounded base with its drop-frame flag.

#include "clips/vendor/sony/SonyMasterMetadata.h"

#include <istream>

// Throws when the stream holds no MXF clip with a picture track.
SonyMasterMetadata SonyReadMxfHeader(std::istream& stream);
