#pragma once
// One developer of the Sony RAW developer library (clips/vendor/sony/SonyRawDevLibrary.h): its
// handle, its control block and the output attributes the library reports. Every failure throws
// util::assertion_failure; a failing library call with the call's name and the library's text,
// as "SonyRawDev.develop (<text>)". Used by one thread at a time.

#include "clips/vendor/sony/SonyRawDevLibrary.h"

#include <cstdint>
#include <utility>

namespace sony_raw_developer {

using namespace sony_raw_dev;

class SonyRawDeveloper5
{
public:
    // The development's parameters: start values, then what the clip's metadata and the task set
    // (getRawDevParameters, RawDecoderSplitter).
    struct initializer
    {
        OUTPUT_RESOLUTION outputResolution = 256;
        DEBAYER_QUALITY debayerQuality = 0; // not handed to the library
        uint32_t colourTemperature = 3200;
        uint32_t secondValue = 3200; // not handed to the library
        float gain = 1.0f;           // not handed to the library
        WHITE_BALANCE_MODE whiteBalanceMode = 255;
        OUTPUT_FORMAT outputFormat = 0;
        uint32_t unsignedParameter = 0;
        uint32_t word9 = 0;
        uint16_t typeAndQuality = 0x321;
        uint32_t word10 = 0;
        uint32_t flag = 1;
        std::pair<uint32_t, uint32_t> displaySize{0, 0}; // width, height
    };

    // A new developer of the library. Throws when the library makes none.
    explicit SonyRawDeveloper5(SonyRawDevLibrary& library = SonyCurrentRawDevLibrary(),
                               const RawDevControl5& control = RawDevControl5Default);
    ~SonyRawDeveloper5();
    SonyRawDeveloper5(const SonyRawDeveloper5&) = delete;
    SonyRawDeveloper5& operator=(const SonyRawDeveloper5&) = delete;

    // Writes the initializer into the control block with the bitstream type of its code and
    // display size (std::invalid_argument when the tables have none), hands the block to the
    // library and reads back the output attributes.
    void reconfigure(const initializer& parameters);
    void initialize();
    // The bytes of the frame a development at the resolution needs; a frame below 128 bytes
    // fails "valid buffer size".
    uint32_t getBitstreamSize(const void* data, unsigned int length, OUTPUT_RESOLUTION resolution);
    // Develops the frame into the three planes, initialising the library again first when it says
    // it is not initialised.
    void develop(const void* data, unsigned int length, RawDevBuffer* buffer);

    const RawDevControl5& control() const { return fControl; }
    const RawDevAttribute& attributes() const { return fAttributes; }

private:
    [[noreturn]] void fail(const char* call);

    SonyRawDevLibrary& fLibrary;
    RawDevHandle fHandle = nullptr;
    RawDevControl5 fControl;
    RawDevAttribute fAttributes{};
};

} // namespace sony_raw_developer
