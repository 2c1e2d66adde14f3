// The tables from a Sony clip's camera, compression and size to the developer's bitstream type.

#include "clips/sony/SonyRawTables.h"

#include "clips/sony/SonyAssertion.h"
#include "clips/sony/SonyMxfValues.h"

#include <algorithm>
#include <stdexcept>

namespace {

struct Camera
{
    // getSonyRawTypeAndQuality writes this byte into byte 11 of its reference key.
    uint8_t modelByte; // byte 12 of the camera metadata set's key
    // Placed in bits 8 to 11 of the type-and-quality code.
    uint16_t family;
    // When false, an XOCN clip from this camera fails "valid XOCN camera".
    bool takesXocn;
};

constexpr Camera kCameras[] = {
    {0x00, 0x300, false}, // F65
    {0x01, 0xF00, true},  // F5
    {0x02, 0x400, true},  // F55
    {0x03, 0xE00, false}, // FS700
    {0x06, 0x600, true},  // CV
    {0x09, 0x700, true},  // CV 8K
    {0x0c, 0x800, true},  // CB
};

struct SizeEntry
{
    uint32_t width, height, type;
};

// A width of 0 or 4096 gives full and 2048 gives half. Code 0x401 with width 2048 gives 17; any
// other width throws.
uint32_t ByWidth(uint32_t width, uint32_t full, uint32_t half)
{
    if (width == 0 || width == 4096)
        return full;
    if (width == 2048)
        return half;
    throw std::invalid_argument("unsupported display width");
}

template <size_t N>
uint32_t BySize(const SizeEntry (&table)[N], std::pair<uint32_t, uint32_t> size, const char* failure)
{
    // Width and height must both match an entry: {3840, 2160} in the cv table gives 96.
    for (const SizeEntry& entry : table) {
        if (entry.width == size.first && entry.height == size.second)
            return entry.type;
    }
    throw std::invalid_argument(failure);
}

} // namespace

uint16_t getSonyRawTypeAndQuality(bool xocn, uint16_t compression, const uint8_t cameraKey[16])
{
    const uint8_t zero[16] = {};
    uint16_t family = 0;
    if (std::equal(cameraKey, cameraKey + 16, zero)) {
        // Without a camera, a family of 0x3xx or 0x4xx in the compression is kept and any other
        // gives 0. A family of 0 ends in getBitstreamType's default case and throws. Compression
        // 0x321 gives family 0x300.
        const uint16_t coded = compression & 0xF00;
        family = xocn ? 0x400 : (coded == 0x300 || coded == 0x400 ? coded : 0);
    } else {
        uint8_t reference[16] = {0x96, 0x69, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c,
                                 0x20, 0x50, 0x00, 0x00, 0xf0, 0xc0, 0x11, 0x81};
        const Camera* found = nullptr;
        // The loop does not stop at a match, but the model bytes differ, so at most one camera
        // matches.
        for (const Camera& camera : kCameras) {
            reference[11] = camera.modelByte;
            if (SonySameKey(cameraKey, reference))
                found = &camera;
        }
        util::require(found != nullptr, "recognised Sony RAW camera metadata key");
        util::require(!xocn || found->takesXocn, "valid XOCN camera");
        family = found->family;
    }
    if (xocn) {
        // Compression 0x500 from a camera of family 0x600 gives grade 5, bits 0x20 and code 0x623.
        // Bits above 11 make the grade unrecognised.
        const unsigned grade = compression >> 8;
        const uint16_t bits = grade == 5 ? 0x20 : grade == 7 ? 0x10 : grade == 6 ? 0x30 : 0;
        util::require(bits != 0, "recognised compression grade");
        return static_cast<uint16_t>(family | bits | 3);
    }
    // Compression 0x332 with family 0x300 gives 0x330 | 2 = 0x332. A low nibble other than 2 gives
    // 1.
    const uint16_t quality = compression & 0xF0;
    util::require(quality == 0x20 || quality == 0x30, "recognised quality");
    return static_cast<uint16_t>(family | quality | ((compression & 0xF) == 2 ? 2 : 1));
}

uint32_t getBitstreamType(uint16_t code, std::pair<uint32_t, uint32_t> size)
{
    static const SizeEntry cv[] = {{3840, 2160, 96}, {4096, 2160, 112}};
    static const SizeEntry cvXocn[] = {{4096, 1716, 117}, {4096, 3024, 129}, {3840, 2160, 97},  {4096, 2160, 113},
                                       {6048, 4032, 241}, {4096, 3432, 145}, {6054, 3192, 177}, {6054, 3272, 209},
                                       {6048, 2534, 161}, {5674, 3192, 193}};
    static const SizeEntry cv8k[] = {{5792, 4854, 289}, {5434, 3056, 257}, {5792, 3056, 273}, {8640, 5760, 337},
                                     {7680, 4320, 305}, {8192, 4320, 321}, {5792, 4276, 353}, {8192, 3432, 369},
                                     {5480, 2296, 385}, {8100, 4556, 401}, {8640, 4556, 417}};
    static const SizeEntry cb[] = {{5760, 3240, 513}, {8632, 4856, 529}, {5760, 3036, 545}, {8632, 4552, 561},
                                   {6052, 3192, 577}, {4096, 2160, 593}, {6052, 3404, 609}};
    // The mask drops the quality nibble, so only the family and the low digit choose the type:
    // 0x423 and 0x433 both take case 0x403, giving 64 or 65 by width.
    switch (code & 0xF0F) {
    case 0x301:
        return 0;
    case 0x302:
        return 1;
    case 0x401:
        return ByWidth(size.first, 16, 17);
    case 0x403:
        return ByWidth(size.first, 64, 65);
    case 0xE01:
        return ByWidth(size.first, 48, 49);
    case 0xF01:
        return ByWidth(size.first, 32, 33);
    case 0xF03:
        return ByWidth(size.first, 80, 81);
    case 0x601:
        return BySize(cv, size, "unsupported CV display size");
    case 0x603:
        return BySize(cvXocn, size, "unsupported CV display size");
    case 0x703:
        return BySize(cv8k, size, "unsupported CV 8K display size");
    case 0x803:
        return BySize(cb, size, "unsupported CB display size");
    default:
        throw std::invalid_argument("unsupported Sony Raw type and quality");
    }
}
