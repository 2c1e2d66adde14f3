// Numbers of a tokenised JSON text by key: the value after the first string token equal to the key
// within a window of tokens, as a signed or unsigned integer (decimal, octal with a leading 0, hex
// with 0x) or a float.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/common/MxfInternal.h"

#define JSMN_HEADER
#include <jsmn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxValueText = 31; // a value text of 32 characters or more is refused

// The value text after `key` in tokens [first, first + window) into `text` (terminated): 0, -1,
// -6 or -9.
int ValueText(const char* json, const jsmntok_t* tokens, const char* key, int first, int window, int count,
              char (&text)[kMaxValueText + 1], const char* function)
{
    if (json == nullptr || tokens == nullptr || key == nullptr)
        return arrimxf::NullArgument(function);
    if (first < 0 || window < 0 || count < 0 || first > count || window > count - first) {
        arrimxf_log(0, "%s: %d tokens from %d beyond the %d tokens", function, window, first, count);
        return ARRIMXF_ERR_PARAMETER;
    }
    const size_t keyLength = std::strlen(key);
    for (int i = first; i + 1 < first + window; ++i) {
        const jsmntok_t& token = tokens[i];
        if (token.type != JSMN_STRING || token.end < token.start ||
            static_cast<size_t>(token.end - token.start) != keyLength ||
            std::memcmp(json + token.start, key, keyLength) != 0)
            continue;
        const jsmntok_t& value = tokens[i + 1];
        if (value.end < value.start)
            return ARRIMXF_ERR_INVALID_DATA;
        const auto length = static_cast<size_t>(value.end - value.start);
        if (length > kMaxValueText) {
            arrimxf_log(0, "%s: value of %s too long (%zu)", function, key, length);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        std::memcpy(text, json + value.start, length);
        text[length] = '\0';
        return ARRIMXF_OK;
    }
    return ARRIMXF_ERR_NO_MATCH;
}

// Whether the whole text was a number (nothing left over, in range).
bool Whole(const char* text, const char* end)
{
    return end != text && *end == '\0' && errno == 0;
}

} // namespace

int arrimxf_json_parse_long_be(const char* json, const void* tokens, const char* key, int64_t* out, int first,
                               int window, int count)
{
    static constexpr const char* kFunction = "arrimxf_json_parse_long_be";
    if (out == nullptr)
        return arrimxf::NullArgument(kFunction);
    char text[kMaxValueText + 1];
    if (const int status =
            ValueText(json, static_cast<const jsmntok_t*>(tokens), key, first, window, count, text, kFunction);
        status != ARRIMXF_OK)
        return status;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 0);
    if (!Whole(text, end))
        return ARRIMXF_ERR_INVALID_DATA;
    *out = value;
    return ARRIMXF_OK;
}

int arrimxf_json_parse_ulong(const char* json, const void* tokens, const char* key, uint64_t* out, int first,
                             int window, int count)
{
    static constexpr const char* kFunction = "arrimxf_json_parse_ulong";
    if (out == nullptr)
        return arrimxf::NullArgument(kFunction);
    char text[kMaxValueText + 1];
    if (const int status =
            ValueText(json, static_cast<const jsmntok_t*>(tokens), key, first, window, count, text, kFunction);
        status != ARRIMXF_OK)
        return status;
    // strtoull would take "-1" as the largest value.
    if (std::strchr(text, '-') != nullptr)
        return ARRIMXF_ERR_INVALID_DATA;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (!Whole(text, end))
        return ARRIMXF_ERR_INVALID_DATA;
    *out = value;
    return ARRIMXF_OK;
}

int arrimxf_json_parse_float_be(const char* json, const void* tokens, const char* key, float* out, int first,
                                int window, int count)
{
    static constexpr const char* kFunction = "arrimxf_json_parse_float_be";
    if (out == nullptr)
        return arrimxf::NullArgument(kFunction);
    char text[kMaxValueText + 1];
    if (const int status =
            ValueText(json, static_cast<const jsmntok_t*>(tokens), key, first, window, count, text, kFunction);
        status != ARRIMXF_OK)
        return status;
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (!Whole(text, end))
        return ARRIMXF_ERR_INVALID_DATA;
    *out = value;
    return ARRIMXF_OK;
}
