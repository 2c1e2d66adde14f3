// Making and releasing the counted device handles of the disk functions.

#include "foundation/disks/IODeviceObject.h"

#include <new>

QvIOObject QvIOObjectCreate(QvDeviceNodeRef node)
{
    if (!node)
        return nullptr;
    return new (std::nothrow) QvIODeviceObject{std::move(node)};
}

void SafeIOObjectRelease(QvIOObject object)
{
    delete object;
}
