// The camera vendors' support slots, started and closed in a fixed order.

#include "clips/CameraSupports.h"

#include <array>
#include <mutex>

namespace {

// One support's operations, and whether its start has succeeded since the slot was last set.
struct SupportSlot
{
    QvCameraSupportOperations fOperations;
    bool fStarted = false;
};

std::mutex gSupportMutex;
// Indexed by QvCameraSupport's value, so the array's order is the start and close order.
std::array<SupportSlot, kQvCameraSupportCount> gSupports;

} // namespace

QvCameraSupportOperations QvSetCameraSupportOperations(QvCameraSupport support,
                                                       const QvCameraSupportOperations& operations)
{
    const size_t index = static_cast<size_t>(support);
    // A value out of range changes nothing and returns empty operations.
    if (index >= kQvCameraSupportCount)
        return {};
    std::lock_guard<std::mutex> lock(gSupportMutex);
    const QvCameraSupportOperations previous = gSupports[index].fOperations;
    // Replacing the operations resets fStarted, so the new fStart runs at the next
    // QvStartCameraSupports.
    gSupports[index] = SupportSlot{operations, false};
    return previous;
}

QvError QvStartCameraSupports()
{
    std::lock_guard<std::mutex> lock(gSupportMutex);
    for (SupportSlot& slot : gSupports) {
        // Started slots are skipped, so a call after a failure resumes at the failed slot: a
        // failure at slot 2 leaves slots 0 and 1 started, and the next call retries slot 2 first.
        if (slot.fStarted)
            continue;
        if (slot.fOperations.fStart != nullptr) {
            const QvError code = slot.fOperations.fStart();
            if (code != kQvNoError)
                return code;
        }
        // A slot without fStart counts as started, so it never blocks the slots after it.
        slot.fStarted = true;
    }
    return kQvNoError;
}

void QvCloseCameraSupports()
{
    std::lock_guard<std::mutex> lock(gSupportMutex);
    for (SupportSlot& slot : gSupports) {
        if (slot.fStarted && slot.fOperations.fClose != nullptr)
            slot.fOperations.fClose();
        // Every slot ends not started, so a later start calls each fStart again.
        slot.fStarted = false;
    }
}
