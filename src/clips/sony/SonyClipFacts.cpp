// A Sony clip's product name, frame rate and start time code text from its master metadata.

#include "clips/sony/SonyClipFacts.h"

#include "clips/sony/SonyAssertion.h"
#include "mxf/ArriMxfLibrary.h"

#include <utf8.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>

namespace {

// The 16 bytes of a UID or label, used as a map key.
typedef std::array<uint8_t, 16> Uid;

// Compares as a KLV key: byte 7, the label version, is ignored.
struct KlvKeyLess
{
    bool operator()(const Uid& a, const Uid& b) const
    {
        // Bytes 0 to 6 decide first, then bytes 8 to 15; keys that differ only in byte 7 compare
        // equal, so a label of any version finds its entry.
        const int head = std::memcmp(a.data(), b.data(), 7);
        return head != 0 ? head < 0 : std::memcmp(a.data() + 8, b.data() + 8, 8) < 0;
    }
};

// Only bytes 2 and 3 vary within this fixed pattern; SrUid works the same way, and ServerUid
// varies byte 2 alone.
Uid XdcamUid(uint8_t b2, uint8_t b3)
{
    return {0xce, 0xde, b2, b3, 0x82, 0x80, 0x11, 0xde, 0x8a, 0x39, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c};
}

Uid SrUid(uint8_t b2, uint8_t b3)
{
    return {0xc3, 0x37, b2, b3, 0x62, 0x1f, 0x11, 0xdf, 0xa1, 0x0f, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c};
}

Uid ServerUid(uint8_t b2)
{
    return {0x83, 0x27, b2, 0x01, 0x65, 0xea, 0x11, 0xe3, 0x92, 0x83, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c};
}

// Bytes 12 to 14 vary; byte 15 is 0, and byte 7 is ignored by KlvKeyLess in the label table.
Uid LabelUid(uint8_t b12, uint8_t b13, uint8_t b14)
{
    return {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x03, 0x0e, 0x06, 0x01, 0x20, b12, b13, b14, 0x00};
}

// Both tables are built on every call, once per clip.
template <typename Map>
void Add(Map& map, const Uid& uid, const wchar_t* name)
{
    map.emplace(uid, name); // a UID listed twice keeps its first name
}

std::wstring LookUp(const Uid& uid)
{
    // This table uses std::array's byte-wise ordering, so all 16 bytes must match.
    std::map<Uid, std::wstring> byUid;
    Add(byUid, XdcamUid(0x03, 0x04), L"PDW-HD1550");
    Add(byUid, XdcamUid(0x11, 0x03), L"PMW-500");
    Add(byUid, XdcamUid(0x11, 0x04), L"PMW-F55");
    Add(byUid, XdcamUid(0x12, 0x03), L"PMW-50");
    Add(byUid, XdcamUid(0x13, 0x04), L"PMW-1000");
    Add(byUid, XdcamUid(0x16, 0x04), L"PMW-R5");
    Add(byUid, XdcamUid(0x17, 0x03), L"PDBK-MK1");
    Add(byUid, XdcamUid(0x24, 0x03), L"XDS-(PD)1000");
    // The hybrid deck's constant shares the studio deck's UID; the entry above is kept.
    Add(byUid, XdcamUid(0x24, 0x04), L"PZW-4000");
    Add(byUid, XdcamUid(0x28, 0x03), L"XDJ-1000");
    Add(byUid, XdcamUid(0x44, 0x03), L"XDCAM Browser");
    Add(byUid, XdcamUid(0x45, 0x04), L"SPRA-10");
    Add(byUid, XdcamUid(0x7d, 0x03), L"Unknown Application (XDCAM SDK)");
    Add(byUid, SrUid(0x04, 0x01), L"SRW-5800/2");
    Add(byUid, SrUid(0x12, 0x01), L"SR-R4");
    Add(byUid, SrUid(0x13, 0x01), L"SR-R1");
    Add(byUid, SrUid(0x14, 0x01), L"SR-R1000");
    Add(byUid, SrUid(0x14, 0x04), L"PWS-4400");
    Add(byUid, SrUid(0x14, 0x05), L"PWS-4500");
    Add(byUid, SrUid(0x15, 0x01), L"SR-PC4");
    Add(byUid, SrUid(0x15, 0x02), L"SRPC-5");
    Add(byUid, SrUid(0x15, 0x03), L"SR-D1");
    Add(byUid, SrUid(0x41, 0x01), L"HDCAM-SR Transfer");
    Add(byUid, ServerUid(0x01), L"PWS-2100");
    Add(byUid, ServerUid(0x02), L"PWS-100MG1");
    Add(byUid, Uid{0xef, 0x1d, 0x42, 0x60, 0x0a, 0x82, 0x11, 0xdb, 0x9c, 0xd8, 0x08, 0x00, 0x46, 0x78, 0x03, 0x1c},
        L"HDXchange");
    Add(byUid, Uid{0x6f, 0x2e, 0x01, 0x01, 0xfb, 0xc6, 0x11, 0xe0, 0xbe, 0x50, 0x08, 0x00, 0x20, 0x0c, 0x9a, 0x66},
        L"MXF Export (SMDK)");

    // This table compares with KlvKeyLess, so byte 7 of the looked-up UID does not matter.
    std::map<Uid, std::wstring, KlvKeyLess> byLabel;
    Add(byLabel, LabelUid(0x02, 0x01, 0x01), L"PDW-510/530/539(P)");
    Add(byLabel, LabelUid(0x02, 0x02, 0x01), L"PDW-V1/R1");
    Add(byLabel, LabelUid(0x02, 0x03, 0x01), L"PDW-1500");
    Add(byLabel, LabelUid(0x02, 0x04, 0x01), L"PDW-3000");
    Add(byLabel, LabelUid(0x02, 0x05, 0x01), L"PDW-D1");
    Add(byLabel, LabelUid(0x02, 0x01, 0x02), L"PDW-F330/335/350/355");
    Add(byLabel, LabelUid(0x02, 0x03, 0x02), L"PDW-F30/70/75");
    Add(byLabel, LabelUid(0x02, 0x05, 0x02), L"PDW-U1");
    Add(byLabel, LabelUid(0x02, 0x01, 0x03), L"PDW-700/740/F800");
    Add(byLabel, LabelUid(0x02, 0x02, 0x03), L"PDW-HR1");
    Add(byLabel, LabelUid(0x02, 0x03, 0x03), L"PDW-HD1500/F1600");
    Add(byLabel, LabelUid(0x02, 0x41, 0x02), L"XDCAM Transfer");
    Add(byLabel, LabelUid(0x02, 0x42, 0x03), L"Clip Browser");
    Add(byLabel, LabelUid(0x02, 0x7e, 0x02), L"Test Application");
    Add(byLabel, LabelUid(0x02, 0x7f, 0x02), L"Unknown Application (SMDK)");
    Add(byLabel, LabelUid(0x01, 0x01, 0x01), L"e-VTR");
    Add(byLabel, LabelUid(0x05, 0x01, 0x01), L"MediaVenue");
    Add(byLabel, LabelUid(0x03, 0x01, 0x01), L"Xpri");

    // The exact table is searched first, so a UID found in both tables takes its byUid name; a UID
    // in neither gives an empty string.
    if (const auto hit = byUid.find(uid); hit != byUid.end())
        return hit->second;
    if (const auto hit = byLabel.find(uid); hit != byLabel.end())
        return hit->second;
    return {};
}

} // namespace

std::string SonyProductName(const uint8_t uid[16])
{
    Uid key;
    // Exactly 16 bytes are read from uid.
    std::memcpy(key.data(), uid, key.size());
    std::string name;
    // Each wide character is appended as one UTF-8 code point, so an empty lookup result gives an
    // empty name.
    for (const wchar_t character : LookUp(key))
        utf8::append(static_cast<char32_t>(character), std::back_inserter(name));
    return name;
}

double SonyFrameRate(const SonyMasterMetadata& metadata)
{
    // A zero denominator gives 0.0 instead of a division by zero; e.g. 24000/1001 gives about
    // 23.976.
    if (metadata.editRateDenominator == 0)
        return 0.0;
    return static_cast<double>(metadata.editRateNumerator) / metadata.editRateDenominator;
}

std::string SonyStartTimecodeString(const SonyMasterMetadata& metadata)
{
    // A zero denominator throws util::assertion_failure, which the clip task's timecode turns into
    // 279.
    util::require(metadata.editRateDenominator != 0, "rounded timecode base non-zero edit rate denominator");
    const int64_t numerator = metadata.editRateNumerator;
    const int64_t denominator = metadata.editRateDenominator;
    // Ceiling of the quotient; a rate of 0 or below has no base.
    const int64_t quotient = numerator / denominator;
    // C++ division truncates toward zero, so 1 is added only for a positive quotient with a
    // remainder: 24000/1001 is 23 and rounds to 24, 30000/1001 becomes 30, and 25/1 stays 25.
    const int64_t rounded = quotient + ((numerator % denominator != 0 && (numerator < 0) == (denominator < 0)) ? 1 : 0);
    uint32_t ltcBase = 0;
    // 30 is tried first, then 25, then 24: 60 gives 30, 50 gives 25, 48 gives 24 and 150 gives 30.
    if (rounded > 0 && rounded % 30 == 0)
        ltcBase = 30;
    else if (rounded > 0 && rounded % 25 == 0)
        ltcBase = 25;
    else if (rounded > 0 && rounded % 24 == 0)
        ltcBase = 24;
    // Any other rounded rate, e.g. 15 or 20, throws here.
    util::require(ltcBase != 0, "valid roundedTiemcodeBase");
    // The multiplier brings a high rate down to its base: 50 fps at base 25 gives 2, so a start of
    // 100 frames becomes 50 base frames, which is 2 seconds. The integer division drops an odd
    // frame.
    const uint64_t multiplier = static_cast<uint64_t>(rounded) / ltcBase;
    // Drop frame is defined at the 30-frame base only; elsewhere the flag only marks the text.
    const uint32_t bcd = arrimxf_tc_from_frames(ltcBase * 1000, metadata.dropFrame && ltcBase == 30,
                                                metadata.startTimecode / multiplier);
    // "hh:mm:ss:ff" takes 11 characters plus the terminator, which fits in 16.
    char text[16];
    // Each nibble of the BCD word prints as one digit, hours in the top byte and frames in the
    // bottom byte; drop frame changes the separator before the frames to ';'. E.g. 0x01000000
    // prints "01:00:00:00".
    std::snprintf(text, sizeof text, "%x%x:%x%x:%x%x%c%x%x", (bcd >> 28) & 0xF, (bcd >> 24) & 0xF, (bcd >> 20) & 0xF,
                  (bcd >> 16) & 0xF, (bcd >> 12) & 0xF, (bcd >> 8) & 0xF, metadata.dropFrame ? ';' : ':',
                  (bcd >> 4) & 0xF, bcd & 0xF);
    return text;
}
