#pragma once
// The layer that stands where the maker's Sony RAW developer library would: the calls the Sony
// development path makes (SonyRawDeveloper5), with the control block and the plane records they
// pass. The product implementation has no library behind it (it is not part of this build): it
// reports itself unavailable, makes no handle and fails every call. Tests install a scripted
// library through SonySetRawDevLibrary. Every call answers 0 for success.

#include <cstddef>
#include <cstdint>

namespace sony_raw_dev {

typedef uint32_t OUTPUT_RESOLUTION;
typedef uint32_t DEBAYER_QUALITY;
typedef uint32_t OUTPUT_FORMAT;
typedef uint32_t BITSTREAM_TYPE;
typedef uint32_t WHITE_BALANCE_MODE;

// The developer's control block: sixteen 32-bit words, named where the development writes them.
struct RawDevControl5
{
    uint32_t unsignedParameter;          // word 0
    BITSTREAM_TYPE bitstreamType;        // 1
    OUTPUT_RESOLUTION outputResolution;  // 2
    uint32_t sizeMode;                   // 3, never written: the mode of the bitstream-size query
    WHITE_BALANCE_MODE whiteBalanceMode; // 4
    uint32_t colourTemperature;          // 5
    uint32_t word6;
    float word7;
    OUTPUT_FORMAT outputFormat; // 8
    uint32_t word9;
    uint32_t word10;
    uint32_t word11;
    uint32_t flag; // 12
    uint32_t word13;
    uint32_t word14;
    uint32_t word15;
};
static_assert(sizeof(RawDevControl5) == 64, "sixteen words");

// 0, 0, 256, 0, 255, 3200, 3200, 1.0, 0, 0, 0, 0, 1, then zeros.
extern const RawDevControl5 RawDevControl5Default;

// One output plane as the library reports it after a configuration.
struct RawDevPlane
{
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerSample;
};

struct RawDevAttribute
{
    RawDevPlane planes[3];
};

// The three plane buffers a development fills, and their sizes in bytes.
struct RawDevBuffer
{
    void* planes[3];
    uint32_t sizes[3];
};

typedef void* RawDevHandle;

class SonyRawDevLibrary
{
public:
    virtual ~SonyRawDevLibrary() = default;

    // False when no library stands behind the calls.
    virtual bool isAvailable() const = 0;
    // A new developer, or null when none can be made.
    virtual RawDevHandle createSonyRawDev() = 0;
    virtual void destroySonyRawDev(RawDevHandle developer) = 0;
    // The configuration: the control block, then the output attributes it gives.
    virtual int setControl(RawDevHandle developer, const RawDevControl5& control) = 0;
    virtual int getAttribute(RawDevHandle developer, RawDevAttribute* attribute) = 0;
    virtual int initialize(RawDevHandle developer) = 0;
    virtual bool isInitialized(RawDevHandle developer) = 0;
    // The bytes of the frame that a development at the resolution needs.
    virtual int getBitstreamSize(RawDevHandle developer, const void* data, uint32_t length,
                                 OUTPUT_RESOLUTION resolution, uint32_t mode, uint32_t* size) = 0;
    virtual int develop(RawDevHandle developer, const void* data, uint32_t length, RawDevBuffer* buffer) = 0;
    // The text of the last failure into `text` (`capacity` bytes; it need not be terminated).
    virtual void getErrorText(RawDevHandle developer, char* text, size_t capacity) = 0;
};

} // namespace sony_raw_dev

// The library in use: the product unless a test installed one.
sony_raw_dev::SonyRawDevLibrary& SonyCurrentRawDevLibrary();
// Installs a library (null: the product again) and returns the one installed before.
sony_raw_dev::SonyRawDevLibrary* SonySetRawDevLibrary(sony_raw_dev::SonyRawDevLibrary* library);
