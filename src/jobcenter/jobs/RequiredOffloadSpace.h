#pragma once
// The free space a destination volume must offer for an offload: what its copies take there (each
// file's size rounded up to the file system's block or cluster) plus a tenth of it for file-system
// overhead, the margin capped at 100 GiB so that a large offload is not refused for space it will
// never use.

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

// What a file of `size` bytes takes on a file system that allocates whole units of `unit` bytes:
// the size rounded up to a whole unit, so 20,000 files of 2 KB take 82 MB of 4 KiB blocks. An empty
// file takes none; a unit of 0 (not known) counts bytes. Saturates.
constexpr uint64_t SpaceTakenByFile(uint64_t size, uint64_t unit)
{
    if (unit <= 1 || size % unit == 0)
        return size;
    const uint64_t rest = unit - size % unit;
    return size > std::numeric_limits<uint64_t>::max() - rest ? std::numeric_limits<uint64_t>::max() : size + rest;
}
