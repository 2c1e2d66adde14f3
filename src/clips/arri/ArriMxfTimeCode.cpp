// The start time code text and frame rate of an ARRI MXF clip from its edit rate.

#include "clips/arri/ArriMxfTimeCode.h"

#include <cstdio>

namespace {

constexpr QvError kNoTimeCode = 252;
constexpr QvError kNoRate = 270;

// Whole frames per timecode second: 25/1 gives 25, 30000/1001 gives 30, 24000/1001 gives 24, and a
// numerator smaller than its denominator gives 0.
uint64_t TimeCodeBase(uint32_t numerator, uint32_t denominator)
{
    if (denominator == 0)
        return numerator;
    if (denominator == 1001)
        return numerator / 1000;
    return numerator / denominator;
}

} // namespace

QvError QvArriMxfTimeCodeText(uint64_t startFrames, uint32_t numerator, uint32_t denominator, bool dropFrame,
                              std::string* text)
{
    const uint64_t r = TimeCodeBase(numerator, denominator);
    // A base of 0 cannot form a seconds field, since every division below is by a multiple of r.
    if (r == 0)
        return kNoTimeCode;
    // Wide enough that no count read from a clip can wrap.
    unsigned __int128 n = startFrames;
    // Drop-frame skips d frame numbers at each minute except every tenth; at base 30, d is 2, ten
    // minutes hold 17982 frames and a minute 1798, so 1800 frames become n = 1802, shown as
    // 00:01:00:02.
    if (dropFrame) {
        const uint64_t d = r < 31 ? 2 : 4;
        const uint64_t tenMinutes = 600 * r - 9 * d;
        const uint64_t minute = 60 * r - d;
        const uint64_t rest = startFrames % tenMinutes;
        n += static_cast<unsigned __int128>(9 * d) * (startFrames / tenMinutes);
        if (rest > d)
            n += d * ((rest - d) / minute);
    }
    const unsigned __int128 hourFrames = static_cast<unsigned __int128>(3600) * r;
    // Hours wrap past 23, so a count of 25 hours shows as 01.
    const uint64_t hours = static_cast<uint64_t>((n / hourFrames) % 24);
    n %= hourFrames;
    const uint64_t minutes = static_cast<uint64_t>(n / (60 * r));
    n %= 60 * r;
    const uint64_t seconds = static_cast<uint64_t>(n / r);
    const uint64_t frames = static_cast<uint64_t>(n % r);
    char buffer[96];
    // Precision .2 pads to at least two digits but does not cut, so a base of 100 or more can give
    // a three-digit frame field.
    std::snprintf(buffer, sizeof buffer, "%.2llu:%.2llu:%.2llu:%.2llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                  static_cast<unsigned long long>(frames));
    *text = buffer;
    return kQvNoError;
}

QvError QvArriMxfFrameRate(uint32_t numerator, uint32_t denominator, double* rate)
{
    *rate = 0;
    if (denominator == 0)
        return kNoRate;
    *rate = static_cast<double>(numerator) / static_cast<double>(denominator);
    return kQvNoError;
}
