#pragma once
// Our stand-in for the ARRI image library: start and end with the plug-ins folder, and one
// decoder that turns a clip's picture-track description and one undecoded frame into an image.
// The library itself is not part of this build; the decoder in place decodes ProRes essence only
// (where it can), so ARRIRAW frames give no image. Tests put a decoder of their own in its place.

#include "clips/vendor/arri/ArriImageTypes.h"

#include <string>

namespace ArriImageSdk {

class IDecoder
{
public:
    virtual ~IDecoder() = default;
    // True when the decoder is ready; each successful call is matched by one uninitialize.
    virtual bool initialize(const std::string& pluginsPath) = 0;
    virtual void uninitialize() = 0;
    // Whether the decoder can decode at all.
    virtual bool isValid() const = 0;
    // The decoded frame, or false when the decoder cannot read this sample.
    virtual bool decode(const ArriRawPictureTrackDescriptor& track, const Sample& sample, DecodedFrame* frame) = 0;
};

bool initialize(const std::string& pluginsPath);
void uninitialize();
bool decoderIsValid();
bool decode(const ArriRawPictureTrackDescriptor& track, const Sample& sample, DecodedFrame* frame);

// Puts a decoder in place of the one in use (null: the product's own again) and returns the one it
// replaced (null for the product's own). Only while no ARRI task exists.
IDecoder* SetDecoder(IDecoder* decoder);

} // namespace ArriImageSdk
