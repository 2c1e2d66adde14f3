#pragma once
// What the forwarding types of R3DSDK.h read from the loader: the function of a group's table.

#include <cstddef>

namespace R3DSDK {

enum class FunctionGroup
{
    kClipApi,
    kMetadataApi,
};

// The address of the group's `index`-th name in the started decoder, or null when not started.
void* LoadedFunction(FunctionGroup group, size_t index);

} // namespace R3DSDK
