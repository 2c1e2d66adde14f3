#pragma once
// The ARRI subdescriptors' parsing as the other metadata readers reach it: the walk over the
// picture descriptor's references and the reservation of the records it fills.

#include "mxf/common/MxfByteView.h"
#include "mxf/common/MxfInternal.h"

namespace arrimxf {

// Walks the picture descriptor's sub-descriptor references into the ARRI subdescriptor records.
int ParsePictureSubdescriptors(arrimxf_file* file, ByteView references);
// Reserves the picture descriptor's clip subdescriptor and texture records when asked and not yet
// there: 0 or -12.
int ReserveClipRecords(arrimxf_file* file, bool clip, bool texture, const char* function);

} // namespace arrimxf
