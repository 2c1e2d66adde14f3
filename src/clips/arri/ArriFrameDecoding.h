#pragma once
// One ARRI frame as an image: the clip gives its picture-track description and the frame's
// undecoded sample, the image library decodes it, and the decoded rows pass through a temporary
// TIFF file into an image. Nothing persists between two frames, and no temporary file stays.

#include "clips/vendor/arri/ArriImageTypes.h"
#include "foundation/QvError.h"

#include <QImage>

#include <cstdint>
#include <string>

class QvArriFrameSource
{
public:
    virtual ~QvArriFrameSource() = default;
    virtual QvError trackMetadata(ArriImageSdk::ArriRawPictureTrackDescriptor* track) = 0;
    virtual QvError readSample(uint64_t frameIndex, ArriImageSdk::Sample* sample) = 0;
};

// The decoded frame: the codes of trackMetadata and readSample as they are, 272 when the decoder
// is not usable or cannot decode the sample.
// `arrirawRefused` (when given) tells that an ARRIRAW sample could not be decoded.
QvError QvArriCopyImageDataAtFrameIndex(QvArriFrameSource& source, uint64_t frameIndex,
                                        ArriImageSdk::DecodedFrame* frame, bool* arrirawRefused = nullptr);

// The frame as an image of width x height, through "<data folder>/tmp/<base name>_<identifier>_
// <frame index>.tif" (the base name shortened to fit, ClipFileNames.h), removed again whatever
// happened. 272 when the decoded rows do not fit the
// buffer or the pixel format has no layout, 144 when the TIFF cannot be written or read back, and
// the codes of the decoding and of the data folder.
QImage QvArriCreateImageDataAtFrameIndex(QvArriFrameSource& source, uint64_t frameIndex, uint32_t width,
                                         uint32_t height, const std::string& baseName, const std::string& identifier,
                                         QvError* error, bool* arrirawRefused = nullptr);
