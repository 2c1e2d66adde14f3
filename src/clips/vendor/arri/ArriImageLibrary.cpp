// Our stand-in for the ARRI image library: start, end and the one installed decoder.

#include "clips/vendor/arri/ArriImageLibrary.h"

#include "clips/vendor/arri/ArriProResDecoder.h"

#include <atomic>

namespace ArriImageSdk {

namespace {

// Without the vendor's library no ARRIRAW frame can be decoded; the library still starts, so a
// card with ARRI clips is offloaded and described, only without ARRIRAW thumbnails.
ProResDecoder gProductDecoder;
std::atomic<IDecoder*> gDecoder{&gProductDecoder};

} // namespace

bool initialize(const std::string& pluginsPath)
{
    return gDecoder.load()->initialize(pluginsPath);
}

void uninitialize()
{
    gDecoder.load()->uninitialize();
}

bool decoderIsValid()
{
    return gDecoder.load()->isValid();
}

bool decode(const ArriRawPictureTrackDescriptor& track, const Sample& sample, DecodedFrame* frame)
{
    if (frame == nullptr)
        return false;
    return gDecoder.load()->decode(track, sample, frame);
}

IDecoder* SetDecoder(IDecoder* decoder)
{
    IDecoder* previous = gDecoder.exchange(decoder != nullptr ? decoder : &gProductDecoder);
    return previous == &gProductDecoder ? nullptr : previous;
}

} // namespace ArriImageSdk
