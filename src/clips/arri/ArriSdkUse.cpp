// The use count of the ARRI image library: loaded with the first hold, unloaded with the last.

#include "clips/arri/ArriSdkUse.h"

#include "clips/vendor/arri/ArriImageLibrary.h"
#include "foundation/BundleFolders.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

constexpr QvError kSupportState = 253;
constexpr QvError kLibraryRefused = 252;

// The mutex lives for the whole run; "started" says whether the support is.
std::mutex gArriSDKMutex;
bool gStarted = false;
uint64_t gArriSDKAccessCount = 0;

} // namespace

QvError QvArriSdkSupportStart()
{
    std::lock_guard lock(gArriSDKMutex);
    if (gStarted || gArriSDKAccessCount != 0)
        return kSupportState;
    gStarted = true;
    return kQvNoError;
}

void QvArriSdkSupportClose()
{
    std::lock_guard lock(gArriSDKMutex);
    gStarted = false;
}

QvError QvArriSdkLoad()
{
    {
        std::lock_guard lock(gArriSDKMutex);
        if (!gStarted)
            return kSupportState;
    }
    QvError error = kQvNoError;
    const std::unique_ptr<char, decltype(&std::free)> plugins(CopyPluginsPath(&error), &std::free);
    if (!plugins)
        return error != kQvNoError ? error : kSupportState;
    std::lock_guard lock(gArriSDKMutex);
    if (gArriSDKAccessCount == 0 && !ArriImageSdk::initialize(plugins.get()))
        return kLibraryRefused;
    ++gArriSDKAccessCount;
    return kQvNoError;
}

void QvArriSdkUnload()
{
    std::lock_guard lock(gArriSDKMutex);
    if (gArriSDKAccessCount == 0)
        return;
    if (--gArriSDKAccessCount == 0)
        ArriImageSdk::uninitialize();
}

uint64_t QvArriSdkUseCount()
{
    std::lock_guard lock(gArriSDKMutex);
    return gArriSDKAccessCount;
}
