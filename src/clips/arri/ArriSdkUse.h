#pragma once
// The use count of the ARRI image library: started with the ARRI support, the library is
// initialised when the first ARRI task takes a hold and uninitialised when the last hold goes, so
// it may start and stop several times in one run. A sequence holds one unit per frame file.

#include "foundation/QvError.h"

#include <cstdint>

// 253 when the support is already started.
QvError QvArriSdkSupportStart();
// Forgets the support; holds still live keep the library until they go.
void QvArriSdkSupportClose();

// One hold: 253 when the support is not started, the plug-ins folder's code, 252 when the library
// refuses to initialise (it is uninitialised again).
QvError QvArriSdkLoad();
// Gives one hold back (only after a successful load); the last one uninitialises the library.
void QvArriSdkUnload();

uint64_t QvArriSdkUseCount();
