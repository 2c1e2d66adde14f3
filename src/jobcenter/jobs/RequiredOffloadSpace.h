#pragma once
// The free space a destination volume must offer for an offload: the offload plus a tenth of it
// for file-system overhead, the margin capped at 100 GiB so that a large offload is not refused
// for space it will never use.

#include <cstdint>
#include <limits>

constexpr uint64_t kQvOffloadSpaceMarginCap = 107374182400ull; // 100 GiB

constexpr uint64_t RequiredOffloadSpace(uint64_t offloadSize)
{
    const uint64_t tenth = offloadSize / 10;
    const uint64_t margin = tenth < kQvOffloadSpaceMarginCap ? tenth : kQvOffloadSpaceMarginCap;
    // Saturates: a size near the top of the range needs "everything", never a wrapped small figure.
    return offloadSize > std::numeric_limits<uint64_t>::max() - margin ? std::numeric_limits<uint64_t>::max()
                                                                       : offloadSize + margin;
}
