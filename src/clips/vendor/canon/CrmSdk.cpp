// The installed Cinema RAW Light library layer; without one every call fails.

#include "clips/vendor/canon/CrmSdk.h"

#include <atomic>

namespace {

// The status each failing call of the absent library answers; callers treat any value other than 0
// as failure.
constexpr int kUnavailable = -1;

// No library behind the calls: nothing to start, every call fails.
class AbsentCrmLibrary final : public CrmLibrary
{
public:
    bool isAvailable() const override { return false; }
    int CrmInitializeSDK() override { return kUnavailable; }
    void CrmTerminateSDK() override {}
    // The out pointer is set to null before failing, so a caller that checks or frees *buffer
    // afterwards sees null rather than whatever it held.
    int CrmAllocate(void** buffer, uint32_t, int) override
    {
        if (buffer != nullptr)
            *buffer = nullptr;
        return kUnavailable;
    }
    int CrmDeallocate(void*, int) override { return kUnavailable; }
    int CrmCreateHeaderPack(const CrmHeaderItem*, int, void*, uint32_t, int32_t*) override { return kUnavailable; }
    int CrmGetFormatId(const void*, int32_t, uint32_t*) override { return kUnavailable; }
    int CrmGetImageInfo(uint32_t, const void*, int32_t, uint32_t, void*) override { return kUnavailable; }
    // As with CrmAllocate, *reference is nulled on failure so a later release or null test sees no
    // handle.
    int CrmCreateProcessRef(void** reference, uint32_t, int, int, int, int) override
    {
        if (reference != nullptr)
            *reference = nullptr;
        return kUnavailable;
    }
    int CrmGetOutImageSize(const uint32_t*, uint32_t*, uint32_t*, int, int) override { return kUnavailable; }
    int CrmGetImage(void*, void*, uint32_t, uint32_t*, int, int, uint32_t, int, const void*, uint32_t, const uint32_t*,
                    const uint32_t*, const void*, int32_t) override
    {
        return kUnavailable;
    }
    int CrmReleaseProcessRef(void*) override { return kUnavailable; }
};

// The fallback returned while nothing is installed; a static object, so references to it stay
// valid for the whole process.
AbsentCrmLibrary gProduct;
// Atomic so a library can be installed or removed while other threads ask for the current one; it
// holds no ownership, so the installer must keep the object alive while it is installed.
std::atomic<CrmLibrary*> gInstalled{nullptr};

} // namespace

CrmLibrary& CanonCurrentLibrary()
{
    CrmLibrary* installed = gInstalled.load();
    return installed != nullptr ? *installed : gProduct;
}

// The previous library comes back so a test can put it back when it ends.
CrmLibrary* CanonSetLibrary(CrmLibrary* library)
{
    return gInstalled.exchange(library);
}
