// Small stateless operations: time code, ST 326 rate codes, alignment, MXF timestamps, UUIDs,
// labels, the UTF-16 string record, the version text, the writer's item stack and base64.

#include "foundation/QvBase64.h"
#include "mxf/ArriMxfRecords.h"
#include "mxf/common/MxfInternal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

constexpr uint32_t kVersionMajor = 4;
constexpr uint32_t kVersionMinor = 1;
constexpr uint32_t kVersionPatch = 16;
constexpr uint32_t kVersionBuild = 0;

constexpr uint32_t kUtf16Capacity = 256;

// Packs the last two decimal digits as BCD, tens in the high nibble: 59 gives 0x59, while hundreds
// are dropped, so 123 gives 0x23.
uint32_t Bcd2(uint64_t value)
{
    return static_cast<uint32_t>((value / 10 % 10) << 4 | value % 10);
}

void AlignWarning()
{
    arrimxf_log(2, "Warning: invalid alignment, probable internal error");
}

// Rounds `size` up to a multiple of `alignment`, adding whole multiples until it grew by at least
// `minimumGrowth`; an aligned size stays. Saturates at the type's maximum instead of wrapping.
template <typename T>
T AlignedSize(T size, T alignment, T minimumGrowth)
{
    const T remainder = size % alignment;
    if (remainder == 0)
        return size;
    // Example: size 10 at alignment 8 leaves remainder 2, so growth is 6 and the result is 16.
    // With minimumGrowth 9, the 3 missing bytes cost one more step of 8, giving growth 14 and a
    // result of 24.
    T growth = alignment - remainder;
    if (growth < minimumGrowth) {
        const T missing = minimumGrowth - growth;
        const T steps = missing / alignment + (missing % alignment != 0 ? 1 : 0);
        // Checks that steps * alignment added to growth fits before multiplying, so neither the
        // product nor the sum can wrap.
        if (steps > (std::numeric_limits<T>::max() - growth) / alignment)
            return std::numeric_limits<T>::max();
        growth += steps * alignment;
    }
    if (growth > std::numeric_limits<T>::max() - size)
        return std::numeric_limits<T>::max();
    return size + growth;
}

int HexDigitValue(char character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

} // namespace

int arrimxf_get_lib_version(uint32_t* major, uint32_t* minor, uint32_t* patch, uint32_t* build)
{
    if (major != nullptr)
        *major = kVersionMajor;
    if (minor != nullptr)
        *minor = kVersionMinor;
    if (patch != nullptr)
        *patch = kVersionPatch;
    if (build != nullptr)
        *build = kVersionBuild;
    return ARRIMXF_OK;
}

int arrimxf_version_to_string(char* buffer, size_t size)
{
    if (buffer == nullptr)
        return arrimxf::NullArgument("arrimxf_version_to_string");
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    uint32_t build = 0;
    arrimxf_get_lib_version(&major, &minor, &patch, &build);
    const int written = std::snprintf(buffer, size, "arrimxf %u.%u.%u.%u", major, minor, patch, build);
    if (written < 0)
        return ARRIMXF_ERR_INVALID_DATA;
    if (static_cast<size_t>(written) >= size)
        return ARRIMXF_ERR_NO_SPACE;
    return ARRIMXF_OK;
}

uint32_t arrimxf_tc_from_frames(uint32_t rate_x1000, bool drop_frame, uint64_t frames)
{
    // Rounds the rate to a whole nominal frame rate: 29970 gives (29970*1001 + 1001) / 1000000 =
    // 30, 23976 gives 24 and 25000 gives 25. Rates below 999 give 0, and the function then returns
    // a zero time code.
    const uint64_t fps = (uint64_t{rate_x1000} * 1001 + 1001) / 1000000;
    if (fps == 0)
        return 0;
    // Drop frame (SMPTE ST 12-1): D frame numbers skipped at every minute not divisible by ten,
    // D = 2 at nominal 30 fps and 4 at nominal 60 fps.
    uint64_t dropped = 0;
    if (drop_frame) {
        // Other nominal rates have no drop-frame rule here, so after the warning they are
        // converted as non-drop.
        if (fps == 30 || fps == 60)
            dropped = fps / 15;
        else
            arrimxf_log(2, "%s: drop frame ignored at %lu frames per second", "arrimxf_tc_from_frames",
                        static_cast<unsigned long>(fps));
    }
    // Nine of every ten minutes skip D numbers, which makes 54 minutes an hour; at 30 fps drop
    // frame an hour is 108000 - 108 = 107892 frames. Hours wrap at 24.
    const uint64_t framesPerHour = fps * 3600 - 54 * dropped;
    const uint64_t hours = frames / framesPerHour % 24;
    uint64_t rest = frames % framesPerHour;
    if (dropped != 0) {
        const uint64_t framesPerTenMinutes = fps * 600 - 9 * dropped;
        const uint64_t framesPerMinute = fps * 60 - dropped;
        const uint64_t tens = rest / framesPerTenMinutes;
        const uint64_t withinTen = rest % framesPerTenMinutes;
        // Adds back the skipped numbers: 9*D for each whole ten-minute block, plus D for each
        // minute after the first in the current block. At 30 fps drop frame, frame 1800 has
        // withinTen 1800, so 2 is added, giving 1802, which reads 00:01:00:02.
        rest += 9 * dropped * tens;
        if (withinTen > dropped)
            rest += dropped * ((withinTen - dropped) / framesPerMinute);
    }
    const uint64_t minutes = rest / (fps * 60);
    const uint64_t seconds = rest / fps % 60;
    const uint64_t frameUnits = rest % fps;
    // Packs hours, minutes, seconds and frames as BCD from the most significant byte down, so
    // 01:02:03:04 gives 0x01020304.
    return Bcd2(hours) << 24 | Bcd2(minutes) << 16 | Bcd2(seconds) << 8 | Bcd2(frameUnits);
}

uint8_t arrimxf_get_st0326_rate(const arrimxf_rational_t* rate)
{
    static constexpr const char* kFunction = "arrimxf_get_st0326_rate";
    if (rate == nullptr) {
        arrimxf_log(0, "Error: %s called with zero pointer", kFunction);
        return 0;
    }
    if (rate->denominator == 0) {
        arrimxf_log(0, "Error: %s called with invalid denominator", kFunction);
        return 0;
    }
    // Integer division truncates, so 24000/1001 gives 23976, 30000/1001 gives 29970 and 60000/1001
    // gives 59940, matching the case labels. Any other rate, such as 25/2, falls to the default.
    const uint64_t rateX1000 = uint64_t{rate->numerator} * 1000 / rate->denominator;
    switch (rateX1000) {
    case 23976:
        return 3;
    case 24000:
        return 2;
    case 25000:
        return 4;
    case 29970:
        return 7;
    case 30000:
        return 6;
    case 48000:
        return 8;
    case 50000:
        return 10;
    case 59940:
        return 14;
    case 60000:
        return 12;
    // 0 is the result for every failure: a null pointer, a zero denominator and an unlisted rate.
    default:
        arrimxf_log(0, "Error: %s called with unknown rate %lu", kFunction, static_cast<unsigned long>(rateX1000));
        return 0;
    }
}

void arrimxf_align_offset64(uint64_t* offset, uint64_t alignment, uint64_t* remainder)
{
    if (offset == nullptr || remainder == nullptr) {
        arrimxf::NullArgument("arrimxf_align_offset64");
        return;
    }
    *remainder = 0;
    // With alignment 0 the offset stays and remainder 0 is reported. Otherwise the offset is
    // rounded down and the removed bytes are returned, so offset 1000 at alignment 512 becomes 512
    // with remainder 488.
    if (alignment == 0) {
        AlignWarning();
        return;
    }
    *remainder = *offset % alignment;
    *offset -= *remainder;
}

void arrimxf_align_offset32(uint32_t* offset, uint32_t alignment, uint32_t* remainder)
{
    if (offset == nullptr || remainder == nullptr) {
        arrimxf::NullArgument("arrimxf_align_offset32");
        return;
    }
    *remainder = 0;
    if (alignment == 0) {
        AlignWarning();
        return;
    }
    *remainder = *offset % alignment;
    *offset -= *remainder;
}

void arrimxf_align_size64(uint64_t* size, uint64_t alignment, uint64_t minimum_growth)
{
    if (size == nullptr) {
        arrimxf::NullArgument("arrimxf_align_size64");
        return;
    }
    // A zero alignment would divide by zero in AlignedSize, so the size is left unchanged.
    if (alignment == 0) {
        AlignWarning();
        return;
    }
    *size = AlignedSize<uint64_t>(*size, alignment, minimum_growth);
}

void arrimxf_align_size32(uint32_t* size, uint32_t alignment, uint32_t minimum_growth)
{
    if (size == nullptr) {
        arrimxf::NullArgument("arrimxf_align_size32");
        return;
    }
    if (alignment == 0) {
        AlignWarning();
        return;
    }
    *size = AlignedSize<uint32_t>(*size, alignment, minimum_growth);
}

int arrimxf_unixtime_to_timestamp(uint8_t* timestamp8, int64_t seconds_since_1970)
{
    static constexpr const char* kFunction = "arrimxf_unixtime_to_timestamp";
    if (timestamp8 == nullptr)
        return arrimxf::NullArgument(kFunction);
    const time_t seconds = static_cast<time_t>(seconds_since_1970);
    struct tm fields = {};
    // gmtime_r converts in UTC. The year must fit the two big-endian bytes of the timestamp, so
    // years outside 0 to 65535 fail.
    if (gmtime_r(&seconds, &fields) == nullptr || fields.tm_year + 1900 < 0 || fields.tm_year + 1900 > 0xFFFF) {
        arrimxf_log(0, "Error: %s time conversion failed", kFunction);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Layout: year high byte and low byte, month 1 to 12, day, hour, minute, second, and a final
    // byte left 0. Time 0 gives 07 b2 01 01 00 00 00 00.
    const unsigned year = static_cast<unsigned>(fields.tm_year + 1900);
    timestamp8[0] = static_cast<uint8_t>(year >> 8);
    timestamp8[1] = static_cast<uint8_t>(year);
    timestamp8[2] = static_cast<uint8_t>(fields.tm_mon + 1);
    timestamp8[3] = static_cast<uint8_t>(fields.tm_mday);
    timestamp8[4] = static_cast<uint8_t>(fields.tm_hour);
    timestamp8[5] = static_cast<uint8_t>(fields.tm_min);
    timestamp8[6] = static_cast<uint8_t>(fields.tm_sec);
    timestamp8[7] = 0;
    return ARRIMXF_OK;
}

int arrimxf_get_uuid_linux(uint8_t* uuid16)
{
    static constexpr const char* kFunction = "arrimxf_get_uuid_linux";
    if (uuid16 == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The kernel returns a fresh random UUID as 36 characters of hyphenated text followed by a
    // newline.
    const int descriptor = open("/proc/sys/kernel/random/uuid", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        arrimxf_log(0, "Error: %s device open failed", kFunction);
        return ARRIMXF_ERR_READ;
    }
    char text[37] = {};
    // Reads up to 37 bytes into a zeroed buffer. The descriptor is closed before the length check,
    // so no return path leaves it open.
    const ssize_t got = read(descriptor, text, sizeof(text));
    close(descriptor);
    if (got < 36) {
        arrimxf_log(0, "Error: %s device read failed", kFunction);
        return ARRIMXF_ERR_READ;
    }
    int position = 0;
    // Each byte skips any hyphens, then needs two hex digits, both before position 36. A short or
    // malformed text fails with INVALID_DATA and leaves uuid16 partly written.
    for (int byte = 0; byte < 16; ++byte) {
        while (position < 36 && text[position] == '-')
            ++position;
        const int high = position + 1 < 36 ? HexDigitValue(text[position]) : -1;
        const int low = position + 1 < 36 ? HexDigitValue(text[position + 1]) : -1;
        if (high < 0 || low < 0) {
            arrimxf_log(0, "Error: %s parsing uuid failed at %d", kFunction, position);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        uuid16[byte] = static_cast<uint8_t>(high << 4 | low);
        position += 2;
    }
    // Replaces the high nibble of byte 6, the RFC 4122 version field, with 1 and keeps the low
    // nibble.
    uuid16[6] = static_cast<uint8_t>((uuid16[6] & 0x0F) | 0x10);
    return ARRIMXF_OK;
}

int arrimxf_ul_copy(uint8_t* destination16, const uint8_t* source16)
{
    if (destination16 == nullptr || source16 == nullptr) {
        arrimxf_log(0, "invalid call to %s", "arrimxf_ul_copy");
        return ARRIMXF_ERR_PARAMETER;
    }
    std::memcpy(destination16, source16, 16);
    return ARRIMXF_OK;
}

bool arrimxf_ul_identity_check(const uint8_t* a16, const uint8_t* b16)
{
    return a16 != nullptr && b16 != nullptr && std::memcmp(a16, b16, 16) == 0;
}

const char* arrimxf_ul_pretty_format(const uint8_t* ul16)
{
    // One buffer per thread: clips on other threads format their labels at the same time.
    thread_local char text[36];
    if (ul16 == nullptr)
        return "invalid";
    // The text lives in a 36-byte per-thread buffer (32 hex digits, 3 dots and the terminator),
    // and the next call on the same thread overwrites it.
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x.%02x%02x%02x%02x", ul16[0],
                  ul16[1], ul16[2], ul16[3], ul16[4], ul16[5], ul16[6], ul16[7], ul16[8], ul16[9], ul16[10], ul16[11],
                  ul16[12], ul16[13], ul16[14], ul16[15]);
    return text;
}

void arrimxf_utf16_string_clear(arrimxf_utf16_string_t* string)
{
    if (string == nullptr) {
        arrimxf::NullArgument("arrimxf_utf16_string_clear");
        return;
    }
    string->length = 0;
    std::memset(string->text, 0, sizeof(string->text));
}

int arrimxf_cstr_ascii_to_utf16(const char* text, arrimxf_utf16_string_t* string)
{
    if (text == nullptr || string == nullptr)
        return arrimxf::NullArgument("arrimxf_cstr_ascii_to_utf16");
    // length counts bytes, two per character, so at most 128 characters fit within kUtf16Capacity
    // 256.
    uint32_t length = 0;
    for (const char* character = text; *character != '\0'; ++character) {
        const auto byte = static_cast<unsigned char>(*character);
        if (byte >= 0x80) {
            // On failure, length covers the characters converted so far, which stay in the record.
            string->length = length;
            return ARRIMXF_ERR_INVALID_DATA;
        }
        if (length == kUtf16Capacity) {
            string->length = length;
            return ARRIMXF_ERR_NO_SPACE;
        }
        // The encoding is big-endian with the high byte 0 first, so "AB" becomes 00 41 00 42 with
        // length 4.
        string->text[length] = 0;
        string->text[length + 1] = byte;
        length += 2;
    }
    string->length = length;
    return ARRIMXF_OK;
}

int arrimxf_utf16_to_cstr_ascii(const arrimxf_utf16_string_t* string, char* out, size_t capacity)
{
    if (string == nullptr || out == nullptr)
        return arrimxf::NullArgument("arrimxf_utf16_to_cstr_ascii");
    if (capacity == 0)
        return ARRIMXF_ERR_NO_SPACE;
    // out is terminated before any check, so every return after this point leaves a string in it.
    out[0] = '\0';
    // A length read from a file may claim more than the record holds.
    if (string->length > kUtf16Capacity || string->length % 2 != 0)
        return ARRIMXF_ERR_INVALID_DATA;
    size_t written = 0;
    for (uint32_t i = 0; i < string->length; i += 2) {
        const uint8_t high = string->text[i];
        const uint8_t low = string->text[i + 1];
        // Each pair must be 00 followed by 01 to 7f. An embedded NUL or a non-ASCII unit fails,
        // keeping the characters so far.
        if (high != 0 || low == 0 || low >= 0x80) {
            out[written] = '\0';
            return ARRIMXF_ERR_INVALID_DATA;
        }
        // At most capacity - 1 characters fit: with capacity 3 and "ABC", "AB" is written and
        // NO_SPACE is returned.
        if (written == capacity - 1) {
            out[written] = '\0';
            return ARRIMXF_ERR_NO_SPACE;
        }
        out[written++] = static_cast<char>(low);
    }
    out[written] = '\0';
    return ARRIMXF_OK;
}

int arrimxf_utf16_strcmp(const arrimxf_utf16_string_t* a, const arrimxf_utf16_string_t* b)
{
    if (a == nullptr || b == nullptr)
        return arrimxf::NullArgument("arrimxf_utf16_strcmp");
    // Reports only equality, not an order: equal lengths and equal first length bytes give OK, and
    // anything else gives NO_MATCH. A length above capacity never matches.
    if (a->length != b->length || a->length > kUtf16Capacity || std::memcmp(a->text, b->text, a->length) != 0)
        return ARRIMXF_ERR_NO_MATCH;
    return ARRIMXF_OK;
}

uint64_t arrimxf_gcd(uint64_t a, uint64_t b)
{
    // Euclid's algorithm: gcd(48, 18) steps through (18, 12), (12, 6) and (6, 0) and returns 6.
    // gcd(a, 0) is a, and gcd(0, 0) is 0.
    while (b != 0) {
        const uint64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

int arrimxf_component_depth_from_picture_essence_coding(arrimxf_picture_essence_descriptor_t* descriptor)
{
    if (descriptor == nullptr)
        return arrimxf::NullArgument("arrimxf_component_depth_from_picture_essence_coding");
    const uint8_t* coding = descriptor->picture_essence_coding;
    // Only these three codings set a depth; any other coding leaves component_depth as it was and
    // still returns OK.
    if (std::memcmp(coding, arrimxf_key_arriraw_essence_12_bit_coding.ul, 16) == 0 ||
        std::memcmp(coding, arrimxf_key_arriraw_essence_12_bit_reverse_coding.ul, 16) == 0)
        descriptor->component_depth = 12;
    else if (std::memcmp(coding, arrimxf_key_arriraw_essence_13_bit_coding.ul, 16) == 0)
        descriptor->component_depth = 13;
    return ARRIMXF_OK;
}

int arrimxf_write_stack_push(arrimxf_file_t* file, const arrimxf_match_key_t* record)
{
    static constexpr const char* kFunction = "arrimxf_write_stack_push";
    if (file == nullptr || record == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The stack is last in, first out and bounded by kArrimxfWriteStackDepth; push copies the
    // record into the file.
    if (file->write_stack_count >= kArrimxfWriteStackDepth) {
        arrimxf_log(0, "%s: no space left in stack", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    file->write_stack[file->write_stack_count++] = *record;
    return ARRIMXF_OK;
}

int arrimxf_write_stack_pop(arrimxf_file_t* file, arrimxf_match_key_t* out)
{
    static constexpr const char* kFunction = "arrimxf_write_stack_pop";
    if (file == nullptr || out == nullptr)
        return arrimxf::NullArgument(kFunction);
    // An empty stack is logged only at level 5 and returns NOT_AVAILABLE, leaving out untouched.
    if (file->write_stack_count == 0) {
        arrimxf_log(5, "%s: no element in stack", kFunction);
        return ARRIMXF_ERR_NOT_AVAILABLE;
    }
    *out = file->write_stack[--file->write_stack_count];
    return ARRIMXF_OK;
}

int arrimxf_encode_base64(const uint8_t* data, size_t length, char* text, size_t* text_length)
{
    // Null data is accepted only with length 0. No capacity is passed, so text must be large
    // enough for the encoded output.
    if ((data == nullptr && length != 0) || text == nullptr || text_length == nullptr)
        return arrimxf::NullArgument("arrimxf_encode_base64");
    base64_encodestate state;
    base64_init_encodestate(&state);
    size_t written = base64_encode_block(reinterpret_cast<const char*>(data), length, text, &state);
    written += base64_encode_blockend(text + written, &state);
    *text_length = written;
    return ARRIMXF_OK;
}

int arrimxf_decode_base64(const char* text, size_t length, uint8_t* data, size_t* data_length)
{
    if ((text == nullptr && length != 0) || data == nullptr || data_length == nullptr)
        return arrimxf::NullArgument("arrimxf_decode_base64");
    // data_length receives the count the decoder wrote; this function reports no decoding error
    // and returns OK.
    base64_decodestate state;
    base64_init_decodestate(&state);
    *data_length = base64_decode_block(text, length, reinterpret_cast<char*>(data), &state);
    return ARRIMXF_OK;
}
