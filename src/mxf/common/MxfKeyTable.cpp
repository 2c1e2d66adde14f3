// The key-record table (rows in MxfKeyTable.inc) and the look-ups by name and by label.

#include "mxf/ArriMxfLibrary.h"
#include "mxf/common/MxfInternal.h"

#include <cstring>

namespace {

constexpr uint8_t HexValue(char character)
{
    if (character >= '0' && character <= '9')
        return static_cast<uint8_t>(character - '0');
    if (character >= 'a' && character <= 'f')
        return static_cast<uint8_t>(character - 'a' + 10);
    throw "key table: bad hexadecimal digit"; // a compile-time error in a constant expression
}

// "06.0e.2b.34...." (16 dotted byte pairs) into bytes.
constexpr void ParseDottedBytes(const char* text, uint8_t (&out)[16])
{
    for (int i = 0; i < 16; ++i) {
        if (i < 15 && text[3 * i + 2] != '.')
            throw "key table: bytes must be separated by dots";
        out[i] = static_cast<uint8_t>(HexValue(text[3 * i]) << 4 | HexValue(text[3 * i + 1]));
    }
    if (text[47] != '\0')
        throw "key table: a label has 16 bytes";
}

constexpr arrimxf_match_key_t MakeKey(const char* keyName, const char* displayName, const char* ul, const char* mask,
                                      uint16_t tag, int32_t valueLength, uint64_t valueType)
{
    arrimxf_match_key_t record{};
    ParseDottedBytes(ul, record.ul);
    ParseDottedBytes(mask, record.mask);
    record.local_tag[0] = static_cast<uint8_t>(tag >> 8);
    record.local_tag[1] = static_cast<uint8_t>(tag);
    record.value_length = valueLength;
    record.value_type = valueType;
    record.name = displayName;
    record.reader = nullptr;
    record.writer = nullptr;
    record.key_name = keyName;
    return record;
}

// Masks of the table.
constexpr const char* kMaskAll = "ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff";
// Items and labels: any registry version (byte 7).
constexpr const char* kMaskItem = "ff.ff.ff.ff.ff.ff.ff.00.ff.ff.ff.ff.ff.ff.ff.ff";
constexpr const char* kMaskLabel = kMaskItem;
constexpr const char* kMaskVersion = kMaskItem;
// Local sets: any item length coding (byte 5: 0x53 or 0x13 and so on).
constexpr const char* kMaskSet = "ff.ff.ff.ff.ff.80.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff";
constexpr const char* kMaskByte5 = kMaskSet;
constexpr const char* kMaskBytes5And15 = "ff.ff.ff.ff.ff.80.ff.ff.ff.ff.ff.ff.ff.ff.ff.80";
// Header partition pack: any open/closed, complete/incomplete status.
constexpr const char* kMaskStatus = "ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.f8.ff";
// Generic partition pack: any kind and status (a match also checks their values).
constexpr const char* kMaskKindAndStatus = "ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.f8.f8.ff";
// Generic container elements: any element count (byte 13) and number (byte 15).
constexpr const char* kMaskElement = "ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.ff.00.ff.00";
constexpr const char* kMaskAnySet = "ff.ff.ff.ff.ff.8f.ff.00.00.00.00.00.00.00.00.00";

} // namespace

#define ARRIMXF_KEY(name, display, ul, mask, tag, length, flags) \
    constexpr arrimxf_match_key_t arrimxf_key_##name = MakeKey(#name, display, ul, mask, tag, length, flags);
#include "mxf/common/MxfKeyTable.inc"
#undef ARRIMXF_KEY

#define ARRIMXF_KEY(name, display, ul, mask, tag, length, flags) &arrimxf_key_##name,
const arrimxf_match_key_t* const arrimxf_known_key_list[] = {
#include "mxf/common/MxfKeyTable.inc"
};
#undef ARRIMXF_KEY

const size_t arrimxf_known_key_count = sizeof(arrimxf_known_key_list) / sizeof(arrimxf_known_key_list[0]);

const arrimxf_match_key_t* arrimxf_key_from_item_name_get(const char* item_name)
{
    if (item_name == nullptr) {
        arrimxf_log(0, "%s: NULL pointer as item_name", "arrimxf_key_from_item_name_get");
        return nullptr;
    }
    for (const arrimxf_match_key_t* record : arrimxf_known_key_list) {
        if (std::strcmp(record->name, item_name) == 0 || std::strcmp(record->key_name, item_name) == 0)
            return record;
    }
    return nullptr;
}

const arrimxf_match_key_t* arrimxf_key_from_ul_get(const uint8_t* ul)
{
    if (ul == nullptr) {
        arrimxf_log(0, "%s: NULL pointer as ul", "arrimxf_key_from_ul_get");
        return nullptr;
    }
    for (const arrimxf_match_key_t* record : arrimxf_known_key_list) {
        if (arrimxf::KeyMatch(ul, *record) == ARRIMXF_OK)
            return record;
    }
    return nullptr;
}
