// One developer of the Sony RAW developer library: set up, reconfigured and developing frames.

#include "clips/sony/SonyRawDeveloper5.h"

#include "clips/sony/SonyAssertion.h"
#include "clips/sony/SonyRawTables.h"

#include <cstring>
#include <string>

namespace sony_raw_developer {

namespace {

// Frames shorter than this fail getBitstreamSize's check before the library is asked.
constexpr unsigned int kSmallestFrame = 128;
constexpr size_t kErrorTextSize = 256;

} // namespace

SonyRawDeveloper5::SonyRawDeveloper5(SonyRawDevLibrary& library, const RawDevControl5& control)
    : fLibrary(library), fHandle(library.createSonyRawDev()), fControl(control)
{
    // A null handle throws here, so the destructor never runs with it.
    util::require(fHandle != nullptr, "createSonyRawDev successful");
}

SonyRawDeveloper5::~SonyRawDeveloper5()
{
    fLibrary.destroySonyRawDev(fHandle);
}

void SonyRawDeveloper5::fail(const char* call)
{
    // The library need not terminate its text: at most the buffer is taken.
    char text[kErrorTextSize] = {};
    fLibrary.getErrorText(fHandle, text, sizeof text);
    throw util::assertion_failure(std::string(call) + " (" + std::string(text, strnlen(text, sizeof text)) + ")");
}

// Only these control fields are overwritten; the others, such as sizeMode, keep their values from
// construction.
void SonyRawDeveloper5::reconfigure(const initializer& parameters)
{
    fControl.outputResolution = parameters.outputResolution;
    fControl.colourTemperature = parameters.colourTemperature;
    fControl.whiteBalanceMode = parameters.whiteBalanceMode;
    fControl.outputFormat = parameters.outputFormat;
    fControl.unsignedParameter = parameters.unsignedParameter;
    fControl.word9 = parameters.word9;
    fControl.word10 = parameters.word10;
    fControl.flag = parameters.flag;
    // An unknown code or size throws std::invalid_argument before the library is called, with the
    // fields above already written.
    fControl.bitstreamType = getBitstreamType(parameters.typeAndQuality, parameters.displaySize);
    if (fLibrary.setControl(fHandle, fControl) != 0)
        fail("SonyRawDev.setControl");
    // The attributes are read into a local and copied only after the call succeeds, so a failure
    // leaves fAttributes as it was.
    RawDevAttribute attributes{};
    if (fLibrary.getAttribute(fHandle, &attributes) != 0)
        fail("SonyRawDev.getAttribute");
    fAttributes = attributes;
}

void SonyRawDeveloper5::initialize()
{
    if (fLibrary.initialize(fHandle) != 0)
        fail("SonyRawDev.initialize");
}

uint32_t SonyRawDeveloper5::getBitstreamSize(const void* data, unsigned int length, OUTPUT_RESOLUTION resolution)
{
    util::require(data != nullptr && length >= kSmallestFrame, "valid buffer size");
    uint32_t size = 0;
    // The resolution comes from the argument, not from the control block, while sizeMode comes
    // from the control block.
    if (fLibrary.getBitstreamSize(fHandle, data, length, resolution, fControl.sizeMode, &size) != 0)
        fail("SonyRawDev.getBitstreamSize");
    return size;
}

void SonyRawDeveloper5::develop(const void* data, unsigned int length, RawDevBuffer* buffer)
{
    // The check runs on every call, so a library that reports losing its initialisation is
    // initialised again before developing.
    if (!fLibrary.isInitialized(fHandle))
        initialize();
    if (fLibrary.develop(fHandle, data, length, buffer) != 0)
        fail("SonyRawDev.develop");
}

} // namespace sony_raw_developer
