// The RED decoder shared by the process's RED tasks: held, released and counted under one mutex.

#include "clips/red/RedDecoderSupport.h"

#include "clips/vendor/red/R3DSDK.h"
#include "foundation/BundleFolders.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex gRedMutex;
bool gSetUp = false;   // under gRedMutex
uint64_t gHolders = 0; // under gRedMutex

} // namespace

// A second set-up, or one while tasks from an earlier run still hold the decoder, is refused with
// 237 and changes nothing.
QvError initRDSupport()
{
    std::lock_guard<std::mutex> lock(gRedMutex);
    if (gSetUp || gHolders != 0)
        return kQvRedUnavailable;
    gSetUp = true;
    gHolders = 0;
    return 0;
}

// Only new holds are stopped; current holders keep the decoder until the last RedReleaseDecoder.
void closeRDSupport()
{
    std::lock_guard<std::mutex> lock(gRedMutex);
    gSetUp = false;
}

QvError RedHoldDecoder()
{
    QvError error = 0;
    {
        std::lock_guard<std::mutex> lock(gRedMutex);
        if (!gSetUp)
            return kQvRedUnavailable;
    }
    // The folder is looked up without the lock held; the holder count is then read again under the
    // lock below.
    char* folder = CopyFrameworkPath(&error);
    if (folder == nullptr)
        return error != 0 ? error : kQvRedUnavailable;
    std::lock_guard<std::mutex> lock(gRedMutex);
    // Only the first holder initializes the SDK; a failed initialization leaves the count at 0.
    if (gHolders > 0) {
        ++gHolders;
    } else if (R3DSDK::InitializeSdk(folder, 0) == 0) {
        gHolders = 1;
    } else {
        error = kQvRedUnavailable;
    }
    std::free(folder);
    return error;
}

void RedReleaseDecoder()
{
    std::lock_guard<std::mutex> lock(gRedMutex);
    // A release without a hold is ignored, so the count never wraps below 0.
    if (gHolders == 0)
        return;
    if (--gHolders == 0)
        R3DSDK::FinalizeSdk();
}

uint64_t RedDecoderHolderCount()
{
    std::lock_guard<std::mutex> lock(gRedMutex);
    return gHolders;
}
