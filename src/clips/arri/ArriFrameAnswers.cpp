// What an ARRIRAW frame's header says of its clip: time code, frame rate, aspect ratio and clip name.

#include "clips/arri/ArriFrameAnswers.h"

#include <cmath>
#include <cstdio>
#include <map>

using ArriImageSdk::Rational;

namespace {

// kNoText is returned for an unreadable time code or clip name, kNoRatio for an aspect ratio that
// cannot be made.
constexpr QvError kNoText = 252;
constexpr QvError kNoRatio = 272;

// Squeeze factors in hundredths to the lens factor.
const std::map<long, Rational>& anamorphFactors()
{
    // Keys are squeezes rounded to hundredths: 1.33 finds 4/3, while an unlisted squeeze such as
    // 1.40 gives kNoRatio.
    static const std::map<long, Rational> factors = {
        {100, {1, 1}},   {125, {5, 4}}, {130, {13, 10}}, {133, {4, 3}}, {150, {3, 2}},
        {165, {33, 20}}, {180, {9, 5}}, {185, {37, 20}}, {200, {2, 1}},
    };
    return factors;
}

} // namespace

QvError QvArriFrameTimeCodeText(uint32_t word, std::string* text)
{
    int fields[4] = {};
    for (int field = 0; field < 4; ++field) {
        // Field 0 is the top byte and field 3 the lowest: 0x01234505 gives "01:23:45:05".
        const uint32_t byte = (word >> (24 - 8 * field)) & 0xFFu;
        const uint32_t tens = byte >> 4;
        const uint32_t units = byte & 0xFu;
        // A nibble above 9, as in 0x1A, returns before the text is touched.
        if (tens > 9 || units > 9)
            return kNoText;
        fields[field] = static_cast<int>(tens * 10 + units);
    }
    char buffer[16];
    // Each field is at most 99, so the 12 bytes of "99:99:99:99" plus its NUL fit.
    std::snprintf(buffer, sizeof buffer, "%.2d:%.2d:%.2d:%.2d", fields[0], fields[1], fields[2], fields[3]);
    *text = buffer;
    return kQvNoError;
}

double QvArriFrameRate(uint32_t rateMilli)
{
    return static_cast<double>(rateMilli) / 1000.0;
}

QvError QvArriAspectRatioFromV3Header(const ArriImageSdk::ArriFileHeaderV3& header, Rational* ratio)
{
    const float squeeze = header.squeezeFactor();
    // A NaN or huge float from a damaged header has no key.
    if (!std::isfinite(squeeze) || std::fabs(squeeze) > 1.0e6f)
        return kNoRatio;
    // The 1e6 guard keeps lround in range; a squeeze of 1.849 rounds to 185 and finds 37/20.
    const auto factor = anamorphFactors().find(std::lround(squeeze * 100.0f));
    if (factor == anamorphFactors().end() || header.aspectHeight() == 0)
        return kNoRatio;
    // With 4/3 and a 2880 × 2160 picture this equals 16/9.
    const Rational result =
        factor->second.multipliedBy(Rational{header.aspectWidth(), 1}).dividedBy(Rational{header.aspectHeight(), 1});
    if (!result.isValid())
        return kNoRatio;
    *ratio = result;
    return kQvNoError;
}

QvError QvArriExtractClipNameFromPath(const std::string& path, std::string* clipName)
{
    const size_t slash = path.find_last_of('/');
    const std::string baseName = slash == std::string::npos ? path : path.substr(slash + 1);
    // The first dot, so frame number and extension are both dropped; a leading dot gives an empty
    // name without an error.
    const size_t dot = baseName.find('.');
    if (dot == std::string::npos)
        return kNoText;
    *clipName = baseName.substr(0, dot);
    return kQvNoError;
}
