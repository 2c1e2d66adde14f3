// The installed Sony RAW developer library layer; without one every call fails.

#include "clips/vendor/sony/SonyRawDevLibrary.h"

#include <atomic>
#include <cstring>

namespace sony_raw_dev {

// Sixteen words in the order of RawDevControl5's fields, the float in word 7.
const RawDevControl5 RawDevControl5Default = {0, 0, 256, 0, 255, 3200, 3200, 1.0f, 0, 0, 0, 0, 1, 0, 0, 0};

} // namespace sony_raw_dev

using namespace sony_raw_dev;

namespace {

// Any nonzero result is a failure, and every call of the absent library answers this value.
constexpr int kUnavailable = -1;
constexpr char kUnavailableText[] = "the Sony RAW developer is not part of this build";

// No library behind the calls: no developer is made, every call fails.
class AbsentRawDevLibrary final : public SonyRawDevLibrary
{
public:
    bool isAvailable() const override { return false; }
    RawDevHandle createSonyRawDev() override { return nullptr; }
    void destroySonyRawDev(RawDevHandle) override {}
    int setControl(RawDevHandle, const RawDevControl5&) override { return kUnavailable; }
    int getAttribute(RawDevHandle, RawDevAttribute*) override { return kUnavailable; }
    int initialize(RawDevHandle) override { return kUnavailable; }
    bool isInitialized(RawDevHandle) override { return false; }
    // Fails without writing to the size it was given.
    int getBitstreamSize(RawDevHandle, const void*, uint32_t, OUTPUT_RESOLUTION, uint32_t, uint32_t*) override
    {
        return kUnavailable;
    }
    int develop(RawDevHandle, const void*, uint32_t, RawDevBuffer*) override { return kUnavailable; }
    void getErrorText(RawDevHandle, char* text, size_t capacity) override
    {
        // strncpy writes at most capacity bytes and pads with zeros when the text is shorter. A
        // capacity no larger than the text leaves it unterminated, as the interface permits.
        if (text != nullptr && capacity != 0)
            std::strncpy(text, kUnavailableText, capacity);
    }
};

AbsentRawDevLibrary gProduct;
// Null selects gProduct. The exchange in SonySetRawDevLibrary returns the previous library, which
// is null when the product was in use.
std::atomic<SonyRawDevLibrary*> gInstalled{nullptr};

} // namespace

SonyRawDevLibrary& SonyCurrentRawDevLibrary()
{
    SonyRawDevLibrary* installed = gInstalled.load();
    return installed != nullptr ? *installed : gProduct;
}

SonyRawDevLibrary* SonySetRawDevLibrary(SonyRawDevLibrary* library)
{
    return gInstalled.exchange(library);
}
