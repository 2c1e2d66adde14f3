#pragma once
// Finds and loads the Blackmagic RAW plug-in ("libmavrel-braw.so") on first use: in the program's
// private libraries folder (<prefix>/lib/mavrel), else beside the executable. A search that finds
// nothing is repeated at the next call; a loaded plug-in stays for the life of the process. The
// entry points are written once, under the loader's mutex, and read without it (atomics).

#include "clips/vendor/braw/BlackmagicRawApi.h"

// A new factory, or null when no plug-in can be found or made one.
IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstance();
// Loads from the executable's folder, or the sub-folder of it given (may be null), then creates.
IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstanceFromExeRelativePath(const char* relativePath);
// Loads from the given folder, then creates.
IBlackmagicRawFactory* CreateBlackmagicRawFactoryInstanceFromPath(const char* folder);

// Forward to the plug-in's helpers of the same names; kBrawNotLoaded (null for SafeArrayCreate)
// while none is loaded or when it lacks that helper.
BrawResult VariantInit(void* variant);
BrawResult VariantClear(void* variant);
void* SafeArrayCreate(int32_t type, uint32_t dimensions, void* bounds);
BrawResult SafeArrayGetVartype(void* array, int32_t* type);
BrawResult SafeArrayGetLBound(void* array, uint32_t dimension, int32_t* bound);
BrawResult SafeArrayGetUBound(void* array, uint32_t dimension, int32_t* bound);
BrawResult SafeArrayAccessData(void* array, void** data);
BrawResult SafeArrayUnaccessData(void* array);
BrawResult SafeArrayDestroy(void* array);

// What the clip tasks call for a factory: the loader's search, unless a test installed a maker of
// its own (a scripted API); the previous maker is returned (null: the loader).
typedef IBlackmagicRawFactory* (*BrawFactoryMaker)();
BrawFactoryMaker BrawSetFactoryMaker(BrawFactoryMaker maker);
IBlackmagicRawFactory* BrawCreateFactory();
