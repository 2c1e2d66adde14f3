#pragma once
// A decoder for tests in place of the image library: it counts its starts and ends and "decodes"
// any sample into a synthetic frame of one colour taken from the sample's first three bytes, in the
// pixel format asked for, so a test can tell which frame file or MXF frame was read. It decodes
// nothing real.

#include "clips/vendor/arri/ArriImageLibrary.h"
#include "clips/vendor/arri/ArriPixelFormat.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace arritest {

class TestDecoder final : public ArriImageSdk::IDecoder
{
public:
    TestDecoder() { fPrevious = ArriImageSdk::SetDecoder(this); }
    ~TestDecoder() override { ArriImageSdk::SetDecoder(fPrevious); }

    bool initialize(const std::string&) override
    {
        ++fInitializations;
        return fInitializes;
    }
    void uninitialize() override { ++fUninitializations; }
    bool isValid() const override { return true; }

    bool decode(const ArriImageSdk::ArriRawPictureTrackDescriptor& track, const ArriImageSdk::Sample& sample,
                ArriImageSdk::DecodedFrame* frame) override
    {
        ++fDecodes;
        if (sample.bytes.size() < 3)
            return false;
        frame->width = track.displayWidth != 0 ? track.displayWidth : track.storedWidth;
        frame->height = track.displayHeight != 0 ? track.displayHeight : track.storedHeight;
        frame->pixelFormat = fPixelFormat;
        const bool floats = fPixelFormat.find("float") != std::string::npos;
        const bool alpha = fPixelFormat == ArriImageSdk::PixelFormat::rgba_ushort_interleaved ||
                           fPixelFormat == ArriImageSdk::PixelFormat::rgba_float_interleaved;
        const uint32_t samples = alpha ? 4 : 3;
        const uint32_t bytesPerSample = floats ? 4 : 2;
        frame->pitch = frame->width * samples * bytesPerSample + fPadding;
        frame->bytes.assign(static_cast<size_t>(frame->pitch) * frame->height, 0);
        for (uint32_t y = 0; y < frame->height; ++y) {
            for (uint32_t x = 0; x < frame->width; ++x) {
                uint8_t* pixel = frame->bytes.data() + y * frame->pitch + x * samples * bytesPerSample;
                for (uint32_t s = 0; s < samples; ++s) {
                    const uint16_t value = s < 3 ? static_cast<uint16_t>(sample.bytes[s] * 257) : 0xFFFF;
                    if (floats) {
                        const float f = value / 65535.0f;
                        std::memcpy(pixel + s * 4, &f, 4);
                    } else {
                        std::memcpy(pixel + s * 2, &value, 2);
                    }
                }
            }
        }
        return true;
    }

    std::string fPixelFormat = ArriImageSdk::PixelFormat::rgb_ushort_interleaved;
    uint32_t fPadding = 0;
    bool fInitializes = true;
    std::atomic<int> fInitializations{0};
    std::atomic<int> fUninitializations{0};
    std::atomic<int> fDecodes{0};

private:
    ArriImageSdk::IDecoder* fPrevious = nullptr;
};

} // namespace arritest
