#pragma once
// The packed version number shared by the application version, a volume's system version and the
// update checker. One unsigned 32-bit value, most significant byte first:
//   bits 31-24  major, two BCD digits (0..99)
//   bits 23-20  minor (0..15)
//   bits 19-16  bug fix (0..15)
//   bits 15-8   stage: 0x20 development "d", 0x40 alpha "a", 0x60 beta "b", 0x80 final
//   bits 7-0    pre-release revision (0..255)
// Versions compare as the packed unsigned value, so a final release sorts after its betas.

#include <compare>
#include <cstddef>
#include <cstdint>

struct NumVersion
{
    uint32_t fWhole = 0;

    constexpr NumVersion() = default;
    constexpr explicit NumVersion(uint32_t whole) : fWhole(whole) {}
    constexpr NumVersion(uint8_t majorRev, uint8_t minorAndBugRev, uint8_t stage, uint8_t nonRelRev)
        : fWhole((uint32_t(majorRev) << 24) | (uint32_t(minorAndBugRev) << 16) | (uint32_t(stage) << 8) | nonRelRev)
    {
    }

    constexpr uint32_t whole() const { return fWhole; }
    constexpr uint8_t majorRev() const { return uint8_t(fWhole >> 24); }
    constexpr uint8_t minorAndBugRev() const { return uint8_t(fWhole >> 16); }
    constexpr uint8_t stage() const { return uint8_t(fWhole >> 8); }
    constexpr uint8_t nonRelRev() const { return uint8_t(fWhole); }

    friend constexpr auto operator<=>(const NumVersion&, const NumVersion&) = default;
};

using NumVersionVariant = NumVersion;

// Reads "major.minor[.bug][ ][stage revision]", e.g. "1.0 b1", "12.15.3", "2.1d7". Major has one
// or two digits, minor and bug one digit or 10..15, the stage letter "d", "a" or "b" is followed by
// one to three digits (at most 255); no stage means final. True and the packed value on success;
// false with `version` untouched otherwise (also for a null text or version).
bool ConvertStringToNumVersion(const char* text, NumVersion* version);

// Clears `size` bytes of `buffer` and writes the text form ("1.2", "1.2.3a18", with
// `blankBeforeStage` "1.2.3 a18"). A final version writes no stage and no revision. The buffer
// stays empty for a version that has no text form (major not two BCD digits, unknown stage) or
// whose text does not fit; 14 bytes always suffice.
void ConvertNumVersionToString(NumVersion version, char* buffer, size_t size, bool blankBeforeStage);
