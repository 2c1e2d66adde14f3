#pragma once
// The camera vendors' supports, started once for the whole process when the job center opens and
// closed when it closes, always in this order. A slot without operations is a support that is not
// built or whose vendor library is missing: it counts as started with 0, because a missing vendor
// library must never stop an offload. Safe from any thread.

#include "foundation/QvError.h"

#include <cstddef>
#include <cstdint>

enum class QvCameraSupport : uint8_t
{
    kRed,
    kBlackmagicRaw,
    kArri,
    kCanon,
};
constexpr size_t kQvCameraSupportCount = 4;

struct QvCameraSupportOperations
{
    QvError (*fStart)() = nullptr;
    void (*fClose)() = nullptr;
};

// Puts the operations into the slot (all null: absent) and returns those it held. The slot counts
// as not started afterwards.
QvCameraSupportOperations QvSetCameraSupportOperations(QvCameraSupport support,
                                                       const QvCameraSupportOperations& operations);

// Starts the supports not yet started, in order; the first non-zero code is returned at once and
// the later supports are not started.
QvError QvStartCameraSupports();
// Closes, in the same order, only the supports that started, so a vendor library whose start
// failed or never ran is never asked to close.
void QvCloseCameraSupports();
