#pragma once
// The device objects that the disk functions hand out and walk: a counted handle on one device of
// the kernel's device tree (a block device or one of its ancestors), from the device provider.
// A function that returns one gives it to the caller, who releases it with SafeIOObjectRelease.

#include "platform/BlockDeviceProvider.h"

struct QvIODeviceObject
{
    QvDeviceNodeRef fNode;
};
using QvIOObject = QvIODeviceObject*;

// A new handle on the node; null for a null node (or when memory runs out).
QvIOObject QvIOObjectCreate(QvDeviceNodeRef node);
// Releases the handle; null is fine.
void SafeIOObjectRelease(QvIOObject object);
