#pragma once
// Where a job row's bar stands: bars run from 0 to kQvJobBarRange, the back end counts bytes in
// 64 bits.

#include <cstdint>

inline constexpr int kQvJobBarRange = 10000;

// done x 10,000 / total, exact for any pair of 64-bit counts (the product is taken in 128 bits),
// clamped to the range; 0 for a total of 0, so a job with nothing counted yet shows an empty bar.
inline int QvJobBarValue(uint64_t done, uint64_t total)
{
    if (total == 0)
        return 0;
    if (done >= total)
        return kQvJobBarRange;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(done) * kQvJobBarRange / total;
    return static_cast<int>(scaled);
}
