#pragma once
// The decoder in place of the image library: ProRes frames (a public codec) are decoded through
// libavcodec into 16-bit RGB; ARRIRAW frames cannot be decoded without the vendor's library.

#include "clips/vendor/arri/ArriImageLibrary.h"

namespace ArriImageSdk {

class ProResDecoder final : public IDecoder
{
public:
    bool initialize(const std::string& pluginsPath) override;
    void uninitialize() override;
    bool isValid() const override;
    bool decode(const ArriRawPictureTrackDescriptor& track, const Sample& sample, DecodedFrame* frame) override;
};

} // namespace ArriImageSdk
