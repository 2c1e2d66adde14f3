// Camera JSON metadata: one table-driven writer and reader shared by six schemas, and the LUT 3D
// design and frame-line converters. Numbers are written and read locale-independently
// (std::to_chars / std::from_chars); strings are escaped and unescaped by RFC 8259.

#include "mxf/ArriMxfMetadata.h"
#include "mxf/common/MxfInternal.h"
#include "mxf/metadata/MxfJsonText.h"

#define JSMN_STATIC
#include <jsmn.h>

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <sys/types.h>

namespace {

// Converts fixed-layout C records to and from JSON text by walking tables of rows, each giving a
// key, a byte offset into the record, a field capacity, a value kind and flags. Serialize writes
// members through JsonOut and commits after each complete member, so a failure can roll the text
// back; Skipped and WriteValue decide per row whether and how a member is written. Deserialize
// tokenises with jsmn into a fixed Tokens array, walks the root object's members, matches each key
// to a row and lets ReadValue store the value into the record, marking optional rows as present.
// The LUT 3D design and frame-line converters reuse JsonOut and Tokens but list their members by
// hand instead of through tables.
constexpr unsigned kMaxTokens = 128;
constexpr size_t kMaxNumberText = 31; // numbers are read from at most 31 characters
// A fraction text ("numerator/denominator") longer than this is rejected before it is split at the
// slash.
constexpr size_t kMaxRationalText = 63;
// Stride between the two user-info slots in a record field; when writing, each slot is read up to
// this many bytes with strnlen.
constexpr size_t kUserInfoLength = 256;
// Reading a user-info value stores at most 127 characters plus the terminator, even though each
// slot is 256 bytes apart.
constexpr size_t kUserInfoValueCapacity = 128;
// Read capacity, terminator included, for the LUT design key, file name and ID, and for frame-line
// rectangle names.
constexpr size_t kDesignTextCapacity = 128;
// Room for six output bytes for each of 512 input characters plus a terminator; it sizes the
// escape scratch and caps the capacity that ReadStringInto accepts.
constexpr size_t kEscapeScratch = 6 * 512 + 1;
// Index i of this array is user-info slot i in the record field, both when writing and when
// reading.
constexpr const char* kUserInfoKeys[2] = {"com.arri.metadata.UserInfo1", "com.arri.metadata.UserInfo2"};

// ---------------------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------------------

// Output into the caller's buffer: the terminator always has room; a piece that does not fit fails
// the whole text, which then ends (terminated) after the last complete member.
class JsonOut
{
public:
    // Writing the terminator at once leaves the buffer a valid empty string even if nothing is
    // ever put; this needs size >= 1, which every caller checks first.
    JsonOut(char* buffer, size_t size) : fBuffer(buffer), fSize(size) { fBuffer[0] = '\0'; }

    bool put(std::string_view piece)
    {
        // The >= keeps one byte for the terminator: with size 10 and 6 used, a 3-byte piece fits
        // and a 4-byte piece fails. Failure is sticky, so chained && calls stop at the first piece
        // that does not fit.
        if (fFailed || piece.size() >= fSize - fUsed) {
            fFailed = true;
            return false;
        }
        std::memcpy(fBuffer + fUsed, piece.data(), piece.size());
        fUsed += piece.size();
        fBuffer[fUsed] = '\0';
        return true;
    }
    bool putInt(int64_t value)
    {
        // Twenty characters cover the longest int64 ("-9223372036854775808"), so this conversion
        // cannot run short of room.
        char text[24];
        const auto result = std::to_chars(text, text + sizeof(text), value);
        return put(std::string_view(text, static_cast<size_t>(result.ptr - text)));
    }
    bool putUnsigned(uint64_t value)
    {
        char text[24];
        const auto result = std::to_chars(text, text + sizeof(text), value);
        return put(std::string_view(text, static_cast<size_t>(result.ptr - text)));
    }
    // What "%f" gives in the C locale: fixed notation, six decimals.
    bool putFloat(double value)
    {
        // Fixed notation of the largest finite double needs 309 integer digits plus sign, point
        // and six decimals, which fits in 400.
        char text[400];
        const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 6);
        if (result.ec != std::errc())
            return put("0.000000");
        return put(std::string_view(text, static_cast<size_t>(result.ptr - text)));
    }
    // The escaped text in quotation marks.
    bool putString(const char* text, size_t length)
    {
        char escaped[kEscapeScratch];
        // A negative result means the escaped text did not fit the scratch; the whole output then
        // fails, however much room the caller's buffer has.
        const int64_t written = arrimxf::JsonEscape(text, length, escaped, sizeof(escaped));
        if (written < 0) {
            fFailed = true;
            return false;
        }
        return put("\"") && put(std::string_view(escaped, static_cast<size_t>(written))) && put("\"");
    }

    // commit marks the end of the last complete member; rollback cuts the text back to that mark
    // but leaves the failed flag set.
    void commit() { fCommitted = fUsed; }
    void rollback()
    {
        fUsed = fCommitted;
        fBuffer[fUsed] = '\0';
    }
    bool failed() const { return fFailed; }
    size_t used() const { return fUsed; }
    size_t remaining() const { return fSize - fUsed; }
    char* cursor() { return fBuffer + fUsed; }
    // For text written straight through cursor(); the caller must first make sure that count is
    // less than remaining(), or the terminator lands past the buffer.
    void advance(size_t count)
    {
        fUsed += count;
        fBuffer[fUsed] = '\0';
    }

private:
    // Caller-owned buffer, never freed here.
    char* fBuffer;
    size_t fSize;
    // Bytes of text written so far, not counting the terminator, which is always at
    // fBuffer[fUsed].
    size_t fUsed = 0;
    // Position that rollback returns to; it stays 0 unless commit is called, so a rollback then
    // leaves an empty string.
    size_t fCommitted = 0;
    bool fFailed = false;
};

float ReadBigEndianFloat(const uint8_t* field)
{
    // Assembles the most significant byte first, so the stored order does not depend on host byte
    // order; bit_cast then reinterprets the bits as an IEEE float.
    const uint32_t bits = uint32_t{field[0]} << 24 | uint32_t{field[1]} << 16 | uint32_t{field[2]} << 8 | field[3];
    return std::bit_cast<float>(bits);
}

// Inverse of ReadBigEndianFloat: the float's bits are split out most significant byte first.
void WriteBigEndianFloat(uint8_t* field, float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    field[0] = static_cast<uint8_t>(bits >> 24);
    field[1] = static_cast<uint8_t>(bits >> 16);
    field[2] = static_cast<uint8_t>(bits >> 8);
    field[3] = static_cast<uint8_t>(bits);
}

template <typename T>
T Load(const uint8_t* field)
{
    // memcpy lets the value be read from any offset in the record, aligned or not, in host byte
    // order.
    T value;
    std::memcpy(&value, field, sizeof(T));
    return value;
}

template <typename T>
void Store(uint8_t* field, T value)
{
    std::memcpy(field, &value, sizeof(T));
}

// The floats a member of kind 6, 7, 9, 10 or 11 writes.
size_t FloatsOf(uint32_t kind, const uint8_t* field, float* values)
{
    // The values array must hold six floats; every kind not listed returns 0, so Skipped's
    // finiteness check does nothing for those kinds.
    switch (kind) {
    case ARRIMXF_JSON_FLOAT:
    case ARRIMXF_JSON_FLOAT_FRACTION:
        values[0] = Load<float>(field);
        return 1;
    case ARRIMXF_JSON_FLOAT_BE:
        values[0] = ReadBigEndianFloat(field);
        return 1;
    case ARRIMXF_JSON_HUE_SATURATION:
        for (size_t i = 0; i < 6; ++i)
            values[i] = ReadBigEndianFloat(field + 4 * i);
        return 6;
    case ARRIMXF_JSON_RGB:
        for (size_t i = 0; i < 3; ++i)
            values[i] = ReadBigEndianFloat(field + 4 * i);
        return 3;
    default:
        return 0;
    }
}

bool FractionFits(float value)
{
    // The value times 10000 must stay below INT32_MAX, so the thousandths written by WriteValue
    // remain in the int32 range that ParseFractionText accepts; 214748.0 passes, 250000.0 and NaN
    // do not.
    return std::isfinite(value) && std::fabs(static_cast<double>(value)) * 10000.0 < 2147483647.0;
}

// Writes a tab-indented object with one float member per key; non-finite values are written as
// 0.000000, because Skipped leaves such values in only for required rows.
bool NestedFloats(JsonOut& out, const char* const* keys, const float* values, size_t count)
{
    bool ok = out.put("{ ");
    for (size_t i = 0; i < count && ok; ++i) {
        ok = out.put(i == 0 ? "\n\t\t\"" : ",\n\t\t\"") && out.put(keys[i]) && out.put("\" : ") &&
             out.putFloat(std::isfinite(values[i]) ? values[i] : 0.0f);
    }
    return ok && out.put("\n\t}");
}

// The field holds two consecutive values of T, minimum first; putInt widens both to int64, so
// uint32 values keep their sign.
template <typename T>
bool NestedRange(JsonOut& out, const uint8_t* field)
{
    const T minimum = Load<T>(field);
    const T maximum = Load<T>(field + sizeof(T));
    return out.put("{ \n\t\t\"min\" : ") && out.putInt(minimum) && out.put(",\n\t\t\"max\" : ") &&
           out.putInt(maximum) && out.put("\n\t}");
}

// Writes the value of one member (after "key" : ).
bool WriteValue(JsonOut& out, uint32_t kind, const uint8_t* field, size_t capacity)
{
    static constexpr const char* kHueKeys[6] = {"red", "yellow", "green", "cyan", "blue", "magenta"};
    static constexpr const char* kRgbKeys[3] = {"r", "g", "b"};
    float floats[6] = {};
    switch (kind) {
    // Strings are bounded by the row capacity, so a field with no terminator cannot be read past
    // its end.
    case ARRIMXF_JSON_STRING: {
        const auto* text = reinterpret_cast<const char*>(field);
        // A first byte of 0xFF marks the field as empty and is written as "".
        if (field[0] == 0xFF)
            return out.putString("", 0);
        return out.putString(text, strnlen(text, capacity));
    }
    case ARRIMXF_JSON_INT:
        return out.putInt(Load<int32_t>(field));
    case ARRIMXF_JSON_INT_STRING:
        return out.put("\"") && out.putInt(Load<int32_t>(field)) && out.put("\"");
    case ARRIMXF_JSON_RANGE:
        return NestedRange<int32_t>(out, field);
    case ARRIMXF_JSON_URANGE:
        return NestedRange<uint32_t>(out, field);
    case ARRIMXF_JSON_BOOL:
        return out.put(field[0] != 0 ? "true" : "false");
    case ARRIMXF_JSON_FLOAT:
    case ARRIMXF_JSON_FLOAT_BE:
        FloatsOf(kind, field, floats);
        return out.putFloat(std::isfinite(floats[0]) ? floats[0] : 0.0f);
    case ARRIMXF_JSON_THOUSANDTHS:
        // The field counts thousandths: 1250 is written as 1.250000.
        return out.putFloat(static_cast<double>(Load<uint32_t>(field)) / 1000.0);
    case ARRIMXF_JSON_HUE_SATURATION:
        FloatsOf(kind, field, floats);
        return NestedFloats(out, kHueKeys, floats, 6);
    case ARRIMXF_JSON_RGB:
        FloatsOf(kind, field, floats);
        return NestedFloats(out, kRgbKeys, floats, 3);
    case ARRIMXF_JSON_FLOAT_FRACTION: {
        const float value = Load<float>(field);
        // Rounded to ten-thousandths, then truncated toward zero by the division: 1.2345 gives
        // 12345, then 1234, written "1234/1000"; -1.2345 gives -1234. Values that FractionFits
        // rejects are written as 0.
        const int64_t thousandths = FractionFits(value) ? std::llround(static_cast<double>(value) * 10000.0) / 10 : 0;
        return out.put("\"") && out.putInt(thousandths) && out.put("/1000\"");
    }
    case ARRIMXF_JSON_RATIONAL:
        // Two unsigned 32-bit values, numerator first, written as a quoted "n/d" string.
        return out.put("\"") && out.putUnsigned(Load<uint32_t>(field)) && out.put("/") &&
               out.putUnsigned(Load<uint32_t>(field + 4)) && out.put("\"");
    case ARRIMXF_JSON_USER_INFO: {
        // Both slots are always written, in slot order, each labelled with its fixed key from
        // kUserInfoKeys.
        bool ok = out.put("[");
        for (size_t i = 0; i < 2 && ok; ++i) {
            const auto* value = reinterpret_cast<const char*>(field + i * kUserInfoLength);
            ok = out.put(i == 0 ? "\n\t\t{ \n\t\t\t\"key\" : \"" : ",\n\t\t{ \n\t\t\t\"key\" : \"") &&
                 out.put(kUserInfoKeys[i]) && out.put("\",\n\t\t\t\"value\" : ") &&
                 out.putString(value, strnlen(value, kUserInfoLength)) && out.put("\n\t\t}");
        }
        return ok && out.put("\n\t]");
    }
    default:
        return false;
    }
}

bool KnownKind(uint32_t kind)
{
    // Accepts every value up to ARRIMXF_JSON_USER_INFO, which is how the writers reject kinds from
    // an unknown table before writing anything with them.
    return kind <= ARRIMXF_JSON_USER_INFO;
}

bool WriteMember(JsonOut& out, const char* key, uint32_t kind, const uint8_t* field, size_t capacity)
{
    // Writes no comma; callers add the separator before every member except the first.
    return out.put("\n\t\"") && out.put(key) && out.put("\" : ") && WriteValue(out, kind, field, capacity);
}

// Whether a row is left out when writing.
bool Skipped(const arrimxf_json_field_t& row, const uint8_t* field, const char* function)
{
    // An optional row has a presence byte right after its field, at offset plus capacity; 0 means
    // absent. Deserialize sets this byte to 1 when it reads the member.
    if ((row.flags & ARRIMXF_JSON_OPTIONAL) != 0 && field[row.capacity] == 0)
        return true;
    // An empty string, or one marked with 0xFF, is left out only for string rows that carry the
    // flag.
    if ((row.flags & ARRIMXF_JSON_OMIT_EMPTY) != 0 && row.kind == ARRIMXF_JSON_STRING &&
        (field[0] == 0 || field[0] == 0xFF))
        return true;
    if ((row.flags & ARRIMXF_JSON_OMIT_ZERO) != 0 &&
        (row.kind == ARRIMXF_JSON_INT || row.kind == ARRIMXF_JSON_INT_STRING) && Load<int32_t>(field) == 0)
        return true;
    // NaN and infinities have no JSON form: an optional member is left out, a required one is 0.
    float floats[6];
    // Only float kinds yield values here; for the other kinds count is 0 and the loop does
    // nothing.
    const size_t count = FloatsOf(row.kind, field, floats);
    for (size_t i = 0; i < count; ++i) {
        const bool representable =
            row.kind == ARRIMXF_JSON_FLOAT_FRACTION ? FractionFits(floats[i]) : std::isfinite(floats[i]);
        if (!representable) {
            const bool optional = (row.flags & ARRIMXF_JSON_OPTIONAL) != 0;
            arrimxf_log(2, "%s: value of '%s' is not a finite number, %s", function, row.key,
                        optional ? "leaving it out" : "writing 0");
            // A required row returns false and is still written, with WriteValue turning each
            // unrepresentable value into 0.
            return optional;
        }
    }
    return false;
}

int64_t Serialize(const void* record, char* buffer, size_t size, const arrimxf_json_field_t* table, size_t count,
                  const char* function)
{
    // A zero size is refused, because JsonOut writes the terminator as soon as it is built.
    if (record == nullptr || buffer == nullptr || table == nullptr || size == 0)
        return arrimxf::NullArgument(function);
    const auto* bytes = static_cast<const uint8_t*>(record);
    JsonOut out(buffer, size);
    size_t members = 0;
    bool ok = out.put("{");
    // Committing after the opening brace means a later rollback leaves at least "{" in the buffer.
    out.commit();
    for (size_t i = 0; i < count && ok; ++i) {
        const arrimxf_json_field_t& row = table[i];
        if (!KnownKind(row.kind)) {
            // The text is cut back to the last complete member before an internal error is
            // returned.
            out.rollback();
            arrimxf_log(0, "%s: unknown value kind %lu", function, static_cast<unsigned long>(row.kind));
            return ARRIMXF_ERR_INTERNAL;
        }
        const uint8_t* field = bytes + row.offset;
        if (Skipped(row, field, function))
            continue;
        // The comma goes before every member after the first, so a member left out by Skipped
        // leaves no dangling separator.
        ok = (members == 0 || out.put(",")) && WriteMember(out, row.key, row.kind, field, row.capacity);
        // Only a complete member is committed; a failed one ends the loop, and the rollback below
        // removes its partial text.
        if (ok) {
            out.commit();
            ++members;
        }
    }
    ok = ok && out.put("\n}\n");
    if (!ok) {
        out.rollback();
        // On failure the buffer holds "{" and the members committed so far, without the closing
        // brace.
        arrimxf_log(0, "%s: not enough space", function);
        return ARRIMXF_ERR_NO_SPACE;
    }
    // With no members written the buffer still holds "{\n}\n", but 0 is returned; otherwise the
    // result is the text length without the terminator.
    return members == 0 ? 0 : static_cast<int64_t>(out.used());
}

// ---------------------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------------------

struct Tokens
{
    // Points into the caller's text, which is not copied and must outlive every use of these
    // tokens.
    const char* json;
    // A text that needs more than 128 tokens makes jsmn_parse return a negative error, which
    // Tokenize rejects as invalid input.
    jsmntok_t tokens[kMaxTokens];
    int count = 0;

    std::string_view text(int index) const
    {
        const jsmntok_t& token = tokens[index];
        // For a string token, jsmn's start and end exclude the quotation marks, but escape
        // sequences stay as written.
        return std::string_view(json + token.start, static_cast<size_t>(token.end - token.start));
    }
    bool isString(int index) const { return index < count && tokens[index].type == JSMN_STRING; }
    // A member key: a string token that has its value as its one child.
    bool isKey(int index) const { return isString(index) && tokens[index].size == 1 && index + 1 < count; }
    // Every check here also tests index < count, so an index past the last token is never read.
    bool is(int index, jsmntype_t type) const { return index < count && tokens[index].type == type; }

    // Index of the token after `index` and everything inside it.
    int skip(int index, int depth = 0) const
    {
        // The depth limit bounds recursion on deeply nested input; returning count makes callers
        // stop walking.
        if (index >= count || depth > static_cast<int>(kMaxTokens))
            return count;
        int next = index + 1;
        // A token's size is its number of children (keys for an object, elements for an array, one
        // value for a key), so each recursive call covers one child together with everything
        // inside it.
        for (int child = 0; child < tokens[index].size && next < count; ++child)
            next = skip(next, depth + 1);
        return next;
    }

    // Calls visit(keyIndex, valueIndex) for each member of the object at `object`; a visitor
    // result other than 0 ends the walk with it.
    template <typename Visitor>
    int forEachMember(int object, Visitor&& visit) const
    {
        // An object's size counts its keys, so the loop runs once per member; the index < count
        // test stops it if the tokens end early.
        int index = object + 1;
        for (int member = 0; member < tokens[object].size && index < count; ++member) {
            if (isKey(index)) {
                const int status = visit(index, index + 1);
                if (status != 0)
                    return status;
                // Resumes after the whole value, so values nested inside it are never visited as
                // members of this object.
                index = skip(index + 1);
            } else {
                // A token that is not a key is skipped as a whole, so malformed members do not
                // shift later ones.
                index = skip(index);
            }
        }
        return 0;
    }
};

// Tokenises a text whose root must be an object: 0, or -9 with a log line.
int Tokenize(const char* json, size_t length, Tokens& tokens, const char* function)
{
    tokens.json = json;
    // Token offsets are int, so longer texts cannot be addressed and are rejected before parsing.
    if (length > static_cast<size_t>(INT_MAX)) {
        arrimxf_log(0, "%s: invalid input", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    jsmn_parser parser;
    jsmn_init(&parser);
    // jsmn_parse returns a negative value for invalid, incomplete or too-large input, and the
    // count check below catches all of these.
    tokens.count = jsmn_parse(&parser, json, length, tokens.tokens, kMaxTokens);
    if (tokens.count < 1 || tokens.tokens[0].type != JSMN_OBJECT) {
        // Resetting count to 0 makes every Tokens accessor report nothing for a text that failed.
        tokens.count = 0;
        arrimxf_log(0, "%s: invalid input", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    return ARRIMXF_OK;
}

// Decimal integer only (leading zeros allowed), within [minimum, maximum].
bool ParseInteger(std::string_view text, int64_t minimum, int64_t maximum, int64_t& out)
{
    // The length cap keeps the work bounded before from_chars runs.
    if (text.empty() || text.size() > kMaxNumberText)
        return false;
    int64_t value = 0;
    // from_chars accepts a leading '-' but no '+' and no whitespace; "007" gives 7.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // The whole text must be consumed, so "12abc" fails, and out-of-range numbers fail through ec
    // or the bounds.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || value < minimum || value > maximum)
        return false;
    out = value;
    return true;
}

bool ParseDecimal(std::string_view text, double& out)
{
    if (text.empty() || text.size() > kMaxNumberText)
        return false;
    double value = 0;
    // General format accepts both fixed and scientific forms, such as "1.5" or "1.5e3".
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars also accepts "inf" and "nan"; isfinite rejects them here.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool ParseFloat(std::string_view text, float& out)
{
    double value = 0;
    // Magnitudes above the largest float are rejected instead of becoming infinity; tiny values
    // may still round to zero.
    if (!ParseDecimal(text, value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(value);
    return true;
}

bool IsScalar(const Tokens& tokens, int index)
{
    // Strings count as scalars, so a number may also appear quoted, as in "42". Primitives include
    // true, false and null, which the number parsers then reject.
    return tokens.is(index, JSMN_PRIMITIVE) || tokens.is(index, JSMN_STRING);
}

// "numerator/denominator" (numerator signed in the text, stored unsigned).
bool ParseFractionText(std::string_view text, int64_t& numerator, uint64_t& denominator)
{
    if (text.size() > kMaxRationalText)
        return false;
    // The text is split at the first slash: "1/2/3" leaves "2/3" as the denominator, which fails
    // to parse completely.
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return false;
    int64_t value = 0;
    // The denominator must lie in 0..UINT32_MAX; callers reject 0 themselves. Example: "1234/1000"
    // gives numerator 1234 and denominator 1000.
    if (!ParseInteger(text.substr(slash + 1), 0, UINT32_MAX, value))
        return false;
    denominator = static_cast<uint64_t>(value);
    return ParseInteger(text.substr(0, slash), INT32_MIN, INT32_MAX, numerator);
}

// Values of the named members of a nested object, all required.
bool ReadNestedNumbers(const Tokens& tokens, int object, const char* const* keys, size_t count,
                       std::string_view* values)
{
    if (!tokens.is(object, JSMN_OBJECT))
        return false;
    // Six entries cover the largest key set used here, the six hues.
    bool found[6] = {};
    tokens.forEachMember(object, [&](int key, int value) {
        for (size_t i = 0; i < count; ++i) {
            // Values must be scalars, so a nested object or array under a wanted key does not
            // count; if a key repeats, the later value wins, and keys not listed are ignored.
            if (tokens.text(key) == keys[i] && IsScalar(tokens, value)) {
                values[i] = tokens.text(value);
                found[i] = true;
            }
        }
        return 0;
    });
    for (size_t i = 0; i < count; ++i) {
        if (!found[i])
            return false;
    }
    return true;
}

// A string value unescaped into a field of `capacity` bytes (terminator included), written only
// when the whole value fits.
bool ReadStringInto(const Tokens& tokens, int value, char* field, size_t capacity)
{
    // The capacity cannot exceed the scratch size, because the text is decoded there first.
    if (!tokens.isString(value) || capacity == 0 || capacity > kEscapeScratch)
        return false;
    const std::string_view text = tokens.text(value);
    char decoded[kEscapeScratch];
    // JsonUnescape is bounded by capacity, so a value that does not fit fails here and leaves the
    // field untouched.
    const int64_t length = arrimxf::JsonUnescape(text.data(), text.size(), decoded, capacity);
    if (length < 0)
        return false;
    // Copies the decoded text with its terminator; the field is written only after decoding
    // succeeded.
    std::memcpy(field, decoded, static_cast<size_t>(length) + 1);
    return true;
}

bool ReadUserInfo(const Tokens& tokens, int value, uint8_t* field)
{
    // At most two elements are allowed, one for each slot.
    if (!tokens.is(value, JSMN_ARRAY) || tokens.tokens[value].size > 2)
        return false;
    int element = value + 1;
    for (int i = 0; i < tokens.tokens[value].size; ++i) {
        // Each element must be an object with exactly two members.
        if (!tokens.is(element, JSMN_OBJECT) || tokens.tokens[element].size != 2)
            return false;
        int slot = -1;
        int text = -1;
        const int status = tokens.forEachMember(element, [&](int key, int member) {
            if (tokens.text(key) == "key" && tokens.isString(member)) {
                for (int k = 0; k < 2; ++k) {
                    if (tokens.text(member) == kUserInfoKeys[k])
                        slot = k;
                }
                // A key naming neither slot returns 1, which ends the walk and fails the read.
                return slot < 0 ? 1 : 0;
            }
            if (tokens.text(key) == "value" && tokens.isString(member)) {
                text = member;
                return 0;
            }
            // Any other member name, or a value that is not a string, also ends the walk with a
            // failure.
            return 1;
        });
        // Two "value" members, or two "key" members, leave slot or text unset and are rejected
        // here.
        if (status != 0 || slot < 0 || text < 0)
            return false;
        // The value goes to the slot that its key names, whatever the element's position; a slot
        // not named keeps its earlier contents, and a slot named twice takes the later value.
        if (!ReadStringInto(tokens, text, reinterpret_cast<char*>(field + slot * kUserInfoLength),
                            kUserInfoValueCapacity))
            return false;
        element = tokens.skip(element);
    }
    return true;
}

// Reads one row's value; false when the value is invalid for its kind.
bool ReadValue(const Tokens& tokens, const arrimxf_json_field_t& row, int value, uint8_t* field)
{
    static constexpr const char* kMinMax[2] = {"min", "max"};
    static constexpr const char* kHueKeys[6] = {"red", "yellow", "green", "cyan", "blue", "magenta"};
    static constexpr const char* kRgbKeys[3] = {"r", "g", "b"};
    static constexpr const char* kRationalKeys[2] = {"numerator", "denominator"};
    // Raw text of nested members, before any parsing.
    std::string_view parts[6];
    int64_t integers[2] = {};
    float floats[6] = {};
    switch (row.kind) {
    case ARRIMXF_JSON_STRING:
        return ReadStringInto(tokens, value, reinterpret_cast<char*>(field), row.capacity);
    case ARRIMXF_JSON_INT:
    case ARRIMXF_JSON_INT_STRING:
        if (!IsScalar(tokens, value) || !ParseInteger(tokens.text(value), INT32_MIN, INT32_MAX, integers[0]))
            return false;
        // Both integer kinds are stored as int32; the quoted form written for INT_STRING reads
        // back because IsScalar also accepts strings.
        Store(field, static_cast<int32_t>(integers[0]));
        return true;
    case ARRIMXF_JSON_RANGE:
    case ARRIMXF_JSON_URANGE: {
        const bool isSigned = row.kind == ARRIMXF_JSON_RANGE;
        if (!ReadNestedNumbers(tokens, value, kMinMax, 2, parts))
            return false;
        for (int i = 0; i < 2; ++i) {
            // Both bounds are checked before anything is stored, so a failed range leaves the
            // field unchanged.
            if (!ParseInteger(parts[i], isSigned ? INT32_MIN : 0, isSigned ? INT32_MAX : UINT32_MAX, integers[i]))
                return false;
        }
        // Signed minima keep their two's-complement bits through the cast: -5 is stored as
        // 0xFFFFFFFB, the same bits as an int32 -5.
        Store(field, static_cast<uint32_t>(integers[0]));
        Store(field + 4, static_cast<uint32_t>(integers[1]));
        return true;
    }
    case ARRIMXF_JSON_BOOL:
        // Only the bare literals are accepted; the string "true" is rejected.
        if (!tokens.is(value, JSMN_PRIMITIVE))
            return false;
        if (tokens.text(value) == "true")
            field[0] = 1;
        else if (tokens.text(value) == "false")
            field[0] = 0;
        else
            return false;
        return true;
    case ARRIMXF_JSON_FLOAT:
    case ARRIMXF_JSON_FLOAT_BE:
        if (!IsScalar(tokens, value) || !ParseFloat(tokens.text(value), floats[0]))
            return false;
        if (row.kind == ARRIMXF_JSON_FLOAT)
            Store(field, floats[0]);
        else
            WriteBigEndianFloat(field, floats[0]);
        return true;
    case ARRIMXF_JSON_THOUSANDTHS: {
        double decimal = 0;
        if (!IsScalar(tokens, value) || !ParseDecimal(tokens.text(value), decimal))
            return false;
        // Rounded to ten-thousandths, then truncated to thousandths (1.25 gives 1250).
        const double tenThousandths = std::round(decimal * 10000.0);
        // Negative values, and values of 4294967.296 or more, which would overflow the uint32
        // field, are rejected.
        if (!(tenThousandths >= 0.0 && tenThousandths / 10.0 < 4294967296.0))
            return false;
        Store(field, static_cast<uint32_t>(static_cast<uint64_t>(tenThousandths) / 10));
        return true;
    }
    case ARRIMXF_JSON_HUE_SATURATION:
    case ARRIMXF_JSON_RGB: {
        const bool hue = row.kind == ARRIMXF_JSON_HUE_SATURATION;
        const size_t count = hue ? 6 : 3;
        if (!ReadNestedNumbers(tokens, value, hue ? kHueKeys : kRgbKeys, count, parts))
            return false;
        // All values are parsed before any is stored, so a bad component leaves the whole field
        // unchanged.
        for (size_t i = 0; i < count; ++i) {
            if (!ParseFloat(parts[i], floats[i]))
                return false;
        }
        for (size_t i = 0; i < count; ++i)
            WriteBigEndianFloat(field + 4 * i, floats[i]);
        return true;
    }
    case ARRIMXF_JSON_FLOAT_FRACTION: {
        uint64_t denominator = 0;
        if (!IsScalar(tokens, value) || !ParseFractionText(tokens.text(value), integers[0], denominator) ||
            denominator == 0)
            return false;
        // Example: "1234/1000" stores 1.234f, the inverse of the thousandths text that WriteValue
        // writes.
        Store(field, static_cast<float>(static_cast<double>(integers[0]) / static_cast<double>(denominator)));
        return true;
    }
    case ARRIMXF_JSON_RATIONAL: {
        uint64_t denominator = 0;
        // The quoted "n/d" form is tried first; an object with numerator and denominator members
        // is the other form accepted.
        if (tokens.isString(value)) {
            if (!ParseFractionText(tokens.text(value), integers[0], denominator))
                return false;
        } else if (ReadNestedNumbers(tokens, value, kRationalKeys, 2, parts)) {
            if (!ParseInteger(parts[0], INT32_MIN, INT32_MAX, integers[0]) ||
                !ParseInteger(parts[1], 0, UINT32_MAX, integers[1]))
                return false;
            denominator = static_cast<uint64_t>(integers[1]);
        }
        // If the value was neither form, denominator is still 0 and the value is rejected here; a
        // negative numerator is rejected as well.
        if (denominator == 0 || integers[0] < 0)
            return false;
        Store(field, static_cast<uint32_t>(integers[0]));
        Store(field + 4, static_cast<uint32_t>(denominator));
        return true;
    }
    case ARRIMXF_JSON_USER_INFO:
        return ReadUserInfo(tokens, value, field);
    default:
        return false;
    }
}

int Deserialize(const char* json, size_t length, void* record, const arrimxf_json_field_t* table, size_t count,
                const char* function)
{
    // A length of 0 reaches Tokenize, which rejects it as invalid input.
    if (json == nullptr || record == nullptr || table == nullptr)
        return arrimxf::NullArgument(function);
    Tokens tokens;
    int status = Tokenize(json, length, tokens, function);
    if (status != ARRIMXF_OK)
        return status;
    auto* bytes = static_cast<uint8_t*>(record);
    // Only member keys of the root object name fields: values and nested members never do.
    status = tokens.forEachMember(0, [&](int key, int value) {
        const std::string_view name = tokens.text(key);
        for (size_t i = 0; i < count; ++i) {
            const arrimxf_json_field_t& row = table[i];
            // The first row whose key matches is used; a repeated key in the text is read again
            // and overwrites the earlier value.
            if (name != row.key)
                continue;
            if (!ReadValue(tokens, row, value, bytes + row.offset)) {
                arrimxf_log(0, row.kind == ARRIMXF_JSON_USER_INFO ? "%s: invalid json input" : "%s: invalid input",
                            function);
                return static_cast<int>(ARRIMXF_ERR_INVALID_DATA);
            }
            // Marks the presence byte that Skipped tests when the record is written again.
            if ((row.flags & ARRIMXF_JSON_OPTIONAL) != 0)
                bytes[row.offset + row.capacity] = 1;
            break;
        }
        return 0;
    });
    // 0 on success, or the error code returned by the visitor.
    return status;
}

// ---------------------------------------------------------------------------------------------
// Schemas
// ---------------------------------------------------------------------------------------------

#define FIELD(type, key, member, kind, flags)                                                 \
    arrimxf_json_field_t                                                                      \
    {                                                                                         \
        key, static_cast<uint32_t>(offsetof(type, member)), sizeof(type::member), kind, flags \
    }

// Short names for the flags used in the tables below.
constexpr uint32_t kOptional = ARRIMXF_JSON_OPTIONAL;
constexpr uint32_t kOmitEmpty = ARRIMXF_JSON_OMIT_EMPTY;
constexpr uint32_t kOmitZero = ARRIMXF_JSON_OMIT_ZERO;

// Row order is member order in the output; the serial number is written as a quoted integer.
const arrimxf_json_field_t kCameraDevice[] = {
    FIELD(arrimxf_camera_device_info_t, "cameraModel", camera_model, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_camera_device_info_t, "cameraSerialNumber", camera_serial_number, ARRIMXF_JSON_INT_STRING, 0),
    FIELD(arrimxf_camera_device_info_t, "cameraSoftwarePackageName", camera_software_package_name, ARRIMXF_JSON_STRING,
          0),
};

// Every row here is optional, so each of these fields is followed by the presence byte that
// Skipped and Deserialize use; lensModel is also left out when its text is empty.
const arrimxf_json_field_t kLensDevice[] = {
    FIELD(arrimxf_lens_device_t, "lensModel", lens_model, ARRIMXF_JSON_STRING, kOptional | kOmitEmpty),
    FIELD(arrimxf_lens_device_t, "lensSerialNumber", lens_serial_number, ARRIMXF_JSON_STRING, kOptional),
    FIELD(arrimxf_lens_device_t, "lensSqueezeFactor", lens_squeeze_factor, ARRIMXF_JSON_RATIONAL, kOptional),
    FIELD(arrimxf_lens_device_t, "lensLimitsFocusMetric", limits_focus_metric, ARRIMXF_JSON_RANGE, kOptional),
    FIELD(arrimxf_lens_device_t, "lensLimitsFocusImperial", limits_focus_imperial, ARRIMXF_JSON_RANGE, kOptional),
    FIELD(arrimxf_lens_device_t, "lensLimitsIris", limits_iris, ARRIMXF_JSON_RANGE, kOptional),
    FIELD(arrimxf_lens_device_t, "lensLimitsZoom", limits_zoom, ARRIMXF_JSON_URANGE, kOptional),
    FIELD(arrimxf_lens_device_t, "lensScaleRawEncoderSource", scale_raw_encoder_source, ARRIMXF_JSON_STRING, kOptional),
    FIELD(arrimxf_lens_device_t, "lensMotorRawEncoderLimitsFocus", motor_raw_encoder_limits_focus, ARRIMXF_JSON_RANGE,
          kOptional),
    FIELD(arrimxf_lens_device_t, "lensMotorRawEncoderLimitsIris", motor_raw_encoder_limits_iris, ARRIMXF_JSON_RANGE,
          kOptional),
    FIELD(arrimxf_lens_device_t, "lensMotorRawEncoderLimitsFL", motor_raw_encoder_limits_focal_length,
          ARRIMXF_JSON_RANGE, kOptional),
    FIELD(arrimxf_lens_device_t, "lensScaleRawEncoderLimitsFocus", scale_raw_encoder_limits_focus, ARRIMXF_JSON_RANGE,
          kOptional),
    FIELD(arrimxf_lens_device_t, "lensScaleRawEncoderLimitsIris", scale_raw_encoder_limits_iris, ARRIMXF_JSON_RANGE,
          kOptional),
    FIELD(arrimxf_lens_device_t, "lensScaleRawEncoderLimitsFL", scale_raw_encoder_limits_focal_length,
          ARRIMXF_JSON_RANGE, kOptional),
    FIELD(arrimxf_lens_device_t, "circleOfConfusion", circle_of_confusion, ARRIMXF_JSON_FLOAT, kOptional),
};

// Both factors are stored as integer thousandths and written as decimals.
const arrimxf_json_field_t kLensConverter[] = {
    FIELD(arrimxf_lens_converter_t, "converterFocalLenMultiplier", focal_length_multiplier, ARRIMXF_JSON_THOUSANDTHS,
          0),
    FIELD(arrimxf_lens_converter_t, "converterLightLossFactor", light_loss_factor, ARRIMXF_JSON_THOUSANDTHS, 0),
    FIELD(arrimxf_lens_converter_t, "converterModel", converter_model, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_lens_converter_t, "converterPhysicalLength", physical_length, ARRIMXF_JSON_INT, 0),
    FIELD(arrimxf_lens_converter_t, "converterSerialNumber", converter_serial_number, ARRIMXF_JSON_STRING, 0),
};

// Many slate strings are left out when empty, and reel number and shooting day when 0; the
// remaining members are always written.
const arrimxf_json_field_t kSlate[] = {
    FIELD(arrimxf_slate_info_t, "cameraIndex", camera_index, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_slate_info_t, "cinematographer", cinematographer, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "circleTake", circle_take, ARRIMXF_JSON_BOOL, 0),
    FIELD(arrimxf_slate_info_t, "clipName", clip_name, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_slate_info_t, "clipNumber", clip_number, ARRIMXF_JSON_INT, 0),
    FIELD(arrimxf_slate_info_t, "director", director, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "episode", episode, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "location", location, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "production", production, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "productionCompany", production_company, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "reelName", reel_name, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "reelNumber", reel_number, ARRIMXF_JSON_INT, kOmitZero),
    FIELD(arrimxf_slate_info_t, "scene", scene, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "season", season, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "shootingDay", shooting_day, ARRIMXF_JSON_INT, kOmitZero),
    FIELD(arrimxf_slate_info_t, "take", take, ARRIMXF_JSON_STRING, kOmitEmpty),
    FIELD(arrimxf_slate_info_t, "userInfo", user_info, ARRIMXF_JSON_USER_INFO, 0),
};

// All members are required and are written even when empty.
const arrimxf_json_field_t kRecordingMedium[] = {
    FIELD(arrimxf_recording_medium_t, "mediumCapacity", medium_capacity, ARRIMXF_JSON_INT, 0),
    FIELD(arrimxf_recording_medium_t, "mediumFirmwareVersion", medium_firmware_version, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_recording_medium_t, "mediumModelName", medium_model_name, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_recording_medium_t, "mediumManufacturer", medium_manufacturer, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_recording_medium_t, "mediumSerialNumber", medium_serial_number, ARRIMXF_JSON_STRING, 0),
    FIELD(arrimxf_recording_medium_t, "mediumType", medium_type, ARRIMXF_JSON_STRING, 0),
};

// Scalar and per-channel values are stored as big-endian floats.
const arrimxf_json_field_t kLookVideoParameters[] = {
    FIELD(arrimxf_look_video_parameters_t, "blackGamma", black_gamma, ARRIMXF_JSON_FLOAT_BE, 0),
    FIELD(arrimxf_look_video_parameters_t, "gamma", gamma, ARRIMXF_JSON_FLOAT_BE, 0),
    FIELD(arrimxf_look_video_parameters_t, "knee", knee, ARRIMXF_JSON_FLOAT_BE, 0),
    FIELD(arrimxf_look_video_parameters_t, "saturation", saturation, ARRIMXF_JSON_FLOAT_BE, 0),
    FIELD(arrimxf_look_video_parameters_t, "saturationByHue", saturation_by_hue, ARRIMXF_JSON_HUE_SATURATION, 0),
    FIELD(arrimxf_look_video_parameters_t, "videoGamma", video_gamma, ARRIMXF_JSON_RGB, 0),
    FIELD(arrimxf_look_video_parameters_t, "videoPedestal", video_pedestal, ARRIMXF_JSON_RGB, 0),
    FIELD(arrimxf_look_video_parameters_t, "videoSlope", video_slope, ARRIMXF_JSON_RGB, 0),
};

#undef FIELD

// ---------------------------------------------------------------------------------------------
// LUT 3D design and frame lines
// ---------------------------------------------------------------------------------------------

const char* DrtTypeText(uint32_t type)
{
    // Any other value gives nullptr, which the writer logs and leaves out.
    return type == 1 ? "ARRI" : (type == 2 ? "Custom" : nullptr);
}

const char* UsageText(uint32_t usage)
{
    // Every value other than 1 and 2 is written as "inactive".
    return usage == 1 ? "master" : (usage == 2 ? "aux" : "inactive");
}

bool WriteTextMember(JsonOut& out, const char* key, const char* text, size_t length)
{
    return out.put("\n\t\"") && out.put(key) && out.put("\" : ") && out.putString(text, length);
}

size_t BoundedLength(uint32_t length, const char* text, size_t capacity)
{
    // The smaller of the stated length and the field size, then cut at the first NUL: a length of
    // 200 in a 128-byte field gives at most 128.
    const size_t stored = length < capacity ? length : capacity;
    return strnlen(text, stored);
}

bool ReadDesignText(const Tokens& tokens, int value, char* field, uint32_t& length)
{
    if (!ReadStringInto(tokens, value, field, kDesignTextCapacity))
        return false;
    // The stored length comes from the decoded text's strlen, not from the JSON length.
    length = static_cast<uint32_t>(std::strlen(field));
    return true;
}

bool ReadInt16(const Tokens& tokens, int value, int16_t& out)
{
    int64_t number = 0;
    // Values outside int16, or not pure decimal integers, are rejected.
    if (!IsScalar(tokens, value) || !ParseInteger(tokens.text(value), INT16_MIN, INT16_MAX, number))
        return false;
    out = static_cast<int16_t>(number);
    return true;
}

int ReadFrameline(const Tokens& tokens, int element, arrimxf_frameline_rect_t* rect, const char* function)
{
    // The element must be an object with a string token right after it.
    if (!tokens.is(element, JSMN_OBJECT) || !tokens.isString(element + 1)) {
        arrimxf_log(0, "%s: invalid input", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    if (rect == nullptr) {
        arrimxf_log(0, "%s: called with 0 pointer", function);
        return ARRIMXF_ERR_INVALID_DATA;
    }
    // Zeroing first gives every member that is absent an empty name, usage 0 ("inactive") and zero
    // coordinates.
    std::memset(static_cast<void*>(rect), 0, sizeof(*rect));
    return tokens.forEachMember(element, [&](int key, int value) -> int {
        const std::string_view name = tokens.text(key);
        if (name == "framelineRectName") {
            if (!ReadStringInto(tokens, value, rect->name, kDesignTextCapacity)) {
                arrimxf_log(0, "%s: invalid input", function);
                return ARRIMXF_ERR_INVALID_DATA;
            }
        } else if (name == "framelineRectUsage") {
            const std::string_view usage = tokens.isString(value) ? tokens.text(value) : std::string_view();
            if (usage == "inactive")
                rect->usage = 0;
            else if (usage == "master")
                rect->usage = 1;
            else if (usage == "aux")
                rect->usage = 2;
            else {
                arrimxf_log(0, "%s: invalid input", function);
                return ARRIMXF_ERR_INVALID_DATA;
            }
        } else if (name == "height" || name == "left" || name == "top" || name == "width") {
            // Picks the rect field to fill; unknown member names fall through and are ignored.
            int16_t& field = name == "height" ? rect->height
                             : name == "left" ? rect->left
                             : name == "top"  ? rect->top
                                              : rect->width;
            if (!ReadInt16(tokens, value, field)) {
                arrimxf_log(0, "%s: parsing %.*s failed", function, static_cast<int>(name.size()), name.data());
                return ARRIMXF_ERR_INVALID_DATA;
            }
        }
        return 0;
    });
}

} // namespace

int64_t arrimxf_json_serialize(const void* record, char* buffer, size_t size, const arrimxf_json_field_t* table,
                               size_t count)
{
    // Generic entry point for callers that supply their own table.
    return Serialize(record, buffer, size, table, count, "arrimxf_json_serialize");
}

int arrimxf_json_deserialize(const char* json, size_t length, void* record, const arrimxf_json_field_t* table,
                             size_t count)
{
    return Deserialize(json, length, record, table, count, "arrimxf_json_deserialize");
}

int64_t arrimxf_json_token_write(char* buffer, size_t size, const char* key, uint32_t kind, const void* value)
{
    static constexpr const char* kFunction = "arrimxf_json_token_write";
    // A zero size is refused, because JsonOut writes the terminator at once.
    if (buffer == nullptr || key == nullptr || value == nullptr || size == 0)
        return arrimxf::NullArgument(kFunction);
    if (!KnownKind(kind)) {
        arrimxf_log(0, "%s: unknown value kind %lu", kFunction, static_cast<unsigned long>(kind));
        return ARRIMXF_ERR_INTERNAL;
    }
    const auto* field = static_cast<const uint8_t*>(value);
    // For strings the capacity is the full length plus one, so strnlen sees the whole text; the
    // other kinds do not use capacity.
    const size_t capacity = kind == ARRIMXF_JSON_STRING ? std::strlen(static_cast<const char*>(value)) + 1 : 0;
    JsonOut out(buffer, size);
    // Writes one member, beginning with a newline and tab and without braces or a comma, for
    // callers that build their own object.
    if (!WriteMember(out, key, kind, field, capacity)) {
        out.rollback();
        arrimxf_log(0, "%s: not enough space", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    return static_cast<int64_t>(out.used());
}

int64_t arrimxf_metadata_convert_dev_info_to_json(const arrimxf_camera_device_info_t* record, char* buffer, size_t size)
{
    return Serialize(record, buffer, size, kCameraDevice, std::size(kCameraDevice),
                     "arrimxf_metadata_convert_dev_info_to_json");
}

int arrimxf_metadata_convert_dev_info_from_json(arrimxf_camera_device_info_t* record, const char* json, size_t length)
{
    return Deserialize(json, length, record, kCameraDevice, std::size(kCameraDevice),
                       "arrimxf_metadata_convert_dev_info_from_json");
}

int64_t arrimxf_metadata_convert_lensdata_to_json(const arrimxf_lens_device_t* record, char* buffer, size_t size)
{
    return Serialize(record, buffer, size, kLensDevice, std::size(kLensDevice),
                     "arrimxf_metadata_convert_lensdata_to_json");
}

int arrimxf_metadata_convert_lensdata_from_json(arrimxf_lens_device_t* record, const char* json, size_t length)
{
    return Deserialize(json, length, record, kLensDevice, std::size(kLensDevice),
                       "arrimxf_metadata_convert_lensdata_from_json");
}

int64_t arrimxf_metadata_convert_lensconverter_to_json(const arrimxf_lens_converter_t* record, char* buffer,
                                                       size_t size)
{
    static constexpr const char* kFunction = "arrimxf_metadata_convert_lensconverter_to_json";
    if (record == nullptr || buffer == nullptr || size == 0)
        return arrimxf::NullArgument(kFunction);
    // Without a converter model there is no converter to describe.
    if (record->converter_model[0] == '\0') {
        buffer[0] = '\0';
        return 0;
    }
    return Serialize(record, buffer, size, kLensConverter, std::size(kLensConverter), kFunction);
}

int arrimxf_metadata_convert_lensconverter_from_json(arrimxf_lens_converter_t* record, const char* json, size_t length)
{
    return Deserialize(json, length, record, kLensConverter, std::size(kLensConverter),
                       "arrimxf_metadata_convert_lensconverter_from_json");
}

int64_t arrimxf_metadata_convert_rec_slate_to_json(const arrimxf_slate_info_t* record, char* buffer, size_t size)
{
    return Serialize(record, buffer, size, kSlate, std::size(kSlate), "arrimxf_metadata_convert_rec_slate_to_json");
}

int arrimxf_metadata_convert_rec_slate_from_json(arrimxf_slate_info_t* record, const char* json, size_t length)
{
    return Deserialize(json, length, record, kSlate, std::size(kSlate), "arrimxf_metadata_convert_rec_slate_from_json");
}

int64_t arrimxf_metadata_convert_rec_medium_to_json(const arrimxf_recording_medium_t* record, char* buffer, size_t size)
{
    return Serialize(record, buffer, size, kRecordingMedium, std::size(kRecordingMedium),
                     "arrimxf_metadata_convert_rec_medium_to_json");
}

int arrimxf_metadata_convert_rec_medium_from_json(arrimxf_recording_medium_t* record, const char* json, size_t length)
{
    return Deserialize(json, length, record, kRecordingMedium, std::size(kRecordingMedium),
                       "arrimxf_metadata_convert_rec_medium_from_json");
}

int64_t arrimxf_metadata_convert_look_video_param_to_json(const arrimxf_look_video_parameters_t* record, char* buffer,
                                                          size_t size)
{
    return Serialize(record, buffer, size, kLookVideoParameters, std::size(kLookVideoParameters),
                     "arrimxf_metadata_convert_look_video_param_to_json");
}

int arrimxf_metadata_convert_look_video_param_from_json(arrimxf_look_video_parameters_t* record, const char* json,
                                                        size_t length)
{
    return Deserialize(json, length, record, kLookVideoParameters, std::size(kLookVideoParameters),
                       "arrimxf_metadata_convert_look_video_param_from_json");
}

int64_t arrimxf_metadata_convert_lut_design_data_to_json(const arrimxf_lut_design_data_t* record, char* buffer,
                                                         size_t size)
{
    static constexpr const char* kFunction = "arrimxf_metadata_convert_lut_design_data_to_json";
    // A null value pointer is accepted only when its length is 0.
    if (record == nullptr || buffer == nullptr || size == 0 ||
        (record->design_value == nullptr && record->design_value_length != 0))
        return arrimxf::NullArgument(kFunction);
    JsonOut out(buffer, size);
    // Opens the object, writes the design key, then opens the quoted value string, which base64
    // text fills directly.
    bool ok =
        out.put("{") &&
        WriteTextMember(out, "lut3DDesignKey", record->design_key,
                        BoundedLength(record->design_key_length, record->design_key, sizeof(record->design_key))) &&
        out.put(",\n\t\"lut3DDesignValue\" : \"");
    if (!ok) {
        // No commit is made in this function, so any rollback leaves the buffer as an empty
        // string.
        out.rollback();
        arrimxf_log(0, "%s: not enough space", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    // Base64 gives four characters for each started group of three bytes: 10 bytes give (12 / 3) *
    // 4 = 16.
    const uint64_t encodedLength = (uint64_t{record->design_value_length} + 2) / 3 * 4;
    // The >= keeps a byte for the terminator, matching JsonOut's own rule.
    if (encodedLength >= out.remaining()) {
        arrimxf_log(0, "%s: data length %lu does not fit in buffer %zd", kFunction,
                    static_cast<unsigned long>(record->design_value_length), static_cast<ssize_t>(out.remaining()));
        out.rollback();
        return ARRIMXF_ERR_NO_SPACE;
    }
    size_t written = 0;
    // Encodes straight into the caller's buffer at the cursor, skipping the escape scratch; base64
    // characters need no JSON escaping.
    const int status = arrimxf_encode_base64(record->design_value, record->design_value_length, out.cursor(), &written);
    if (status != ARRIMXF_OK) {
        out.rollback();
        arrimxf_log(0, "%s: failed to base64 encode LUT 3D design value.", kFunction);
        return status;
    }
    // Moves past the encoded text and terminates it, so the following puts append after it.
    out.advance(written);
    ok = out.put("\",");
    // The file name is written only when its stored length is non-zero.
    if (ok && record->file_name_length != 0) {
        ok = WriteTextMember(out, "lut3DFilename", record->file_name,
                             BoundedLength(record->file_name_length, record->file_name, sizeof(record->file_name))) &&
             out.put(",");
    }
    // A zero type is left out silently; an unknown non-zero type is logged and left out.
    if (ok && record->drt_type != 0) {
        if (const char* drt = DrtTypeText(record->drt_type))
            ok = WriteTextMember(out, "lut3DDrtType", drt, std::strlen(drt)) && out.put(",");
        else
            arrimxf_log(0, "%s: invalid value %d for 'drt_type'", kFunction, static_cast<int>(record->drt_type));
    }
    // The flag is written only when the record marks it present.
    if (ok && record->cdl_applied_present != 0)
        ok = out.put("\n\t\"lut3DCdlApplied\" : ") && out.put(record->cdl_applied != 0 ? "true" : "false") &&
             out.put(",");
    // The ID is always written last with no trailing comma, which is why every earlier member ends
    // with one.
    ok =
        ok &&
        WriteTextMember(out, "lut3DID", record->id, BoundedLength(record->id_length, record->id, sizeof(record->id))) &&
        out.put("\n}\n");
    if (!ok) {
        out.rollback();
        arrimxf_log(0, "%s: not enough space", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    return static_cast<int64_t>(out.used());
}

int arrimxf_metadata_convert_lut_design_data_from_json(arrimxf_lut_design_data_t* record, const char* json,
                                                       size_t length)
{
    static constexpr const char* kFunction = "arrimxf_metadata_convert_lut_design_data_from_json";
    if (record == nullptr || json == nullptr)
        return arrimxf::NullArgument(kFunction);
    // The design value length is kept: a non-zero one is the room the caller expects.
    record->design_key_length = 0;
    record->file_name_length = 0;
    record->id_length = 0;
    record->drt_type = 0;
    record->cdl_applied = 0;
    record->cdl_applied_present = 0;
    Tokens tokens;
    const int status = Tokenize(json, length, tokens, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // The buffer allocated during this call, so a repeated value member can free the one it
    // replaces.
    uint8_t* allocated = nullptr;
    return tokens.forEachMember(0, [&](int key, int value) -> int {
        const std::string_view name = tokens.text(key);
        bool ok = true;
        if (name == "lut3DDesignKey") {
            ok = ReadDesignText(tokens, value, record->design_key, record->design_key_length);
        } else if (name == "lut3DFilename") {
            ok = ReadDesignText(tokens, value, record->file_name, record->file_name_length);
        } else if (name == "lut3DID") {
            ok = ReadDesignText(tokens, value, record->id, record->id_length);
        } else if (name == "lut3DDesignValue") {
            if (!tokens.isString(value)) {
                ok = false;
            } else {
                const std::string_view text = tokens.text(value);
                // Three quarters of the encoded length estimates the decoded size: 16 characters
                // give 12 bytes, which fails against a caller room of 10. A length of 0 sets no
                // limit.
                if (record->design_value_length != 0 && record->design_value_length < text.size() * 3 / 4) {
                    arrimxf_log(0, "%s: data length %lu does not fit in buffer %lu", kFunction,
                                static_cast<unsigned long>(text.size() * 3 / 4),
                                static_cast<unsigned long>(record->design_value_length));
                    return ARRIMXF_ERR_NO_SPACE;
                }
                // Unescaping never lengthens the text and base64 decoding shortens it, so one
                // buffer of the encoded size plus a terminator serves both steps.
                auto* buffer = static_cast<uint8_t*>(std::malloc(text.size() + 1));
                if (buffer == nullptr) {
                    arrimxf_log(0, "%s: allocation failed", kFunction);
                    return ARRIMXF_ERR_ALLOCATION;
                }
                // JSON escapes first (a slash may be written "\/"), then base64 in place.
                const int64_t unescaped =
                    arrimxf::JsonUnescape(text.data(), text.size(), reinterpret_cast<char*>(buffer), text.size() + 1);
                size_t decoded = 0;
                // Decoding runs in place, reading the unescaped text and writing bytes into the
                // same buffer.
                if (unescaped < 0 ||
                    arrimxf_decode_base64(reinterpret_cast<const char*>(buffer), static_cast<size_t>(unescaped), buffer,
                                          &decoded) != ARRIMXF_OK) {
                    std::free(buffer);
                    arrimxf_log(0, "%s: failed to base64 decode LUT 3D design value.", kFunction);
                    return ARRIMXF_ERR_INVALID_DATA;
                }
                // A repeated member replaces the value read before; an empty value holds no buffer
                // (the free function only frees values of non-zero length).
                std::free(allocated);
                allocated = decoded != 0 ? buffer : nullptr;
                if (decoded == 0)
                    std::free(buffer);
                record->design_value = allocated;
                // If a later member fails, the record still points at this buffer, so the caller
                // can release it with the free function.
                record->design_value_length = static_cast<uint32_t>(decoded);
            }
        } else if (name == "lut3DDrtType") {
            const std::string_view drt = tokens.isString(value) ? tokens.text(value) : std::string_view();
            // An unknown or non-string DRT type is stored as 0 with a warning and is not an error.
            record->drt_type = drt == "ARRI" ? 1 : (drt == "Custom" ? 2 : 0);
            if (record->drt_type == 0)
                arrimxf_log(2, "%s: unknown drt type", kFunction);
        } else if (name == "lut3DCdlApplied") {
            // Marked present before validation, so an invalid flag still sets it, and the call
            // then fails.
            record->cdl_applied_present = 1;
            const std::string_view flag = tokens.text(value);
            // The size check rejects long primitives before the comparisons.
            if (flag.size() > 9 || !tokens.is(value, JSMN_PRIMITIVE) || (flag != "true" && flag != "false"))
                ok = false;
            else
                record->cdl_applied = flag == "true" ? 1 : 0;
        }
        if (!ok) {
            arrimxf_log(0, "%s: invalid input", kFunction);
            return ARRIMXF_ERR_INVALID_DATA;
        }
        return 0;
    });
}

void arrimxf_metadata_convert_lut_design_data_from_json_free(arrimxf_lut_design_data_t* record)
{
    if (record == nullptr)
        return;
    // Only values of non-zero length are freed, matching the reader, which keeps no buffer for an
    // empty value.
    if (record->design_value != nullptr && record->design_value_length != 0)
        std::free(record->design_value);
    // The length is left as it is, so a later read treats it as the room the caller expects.
    record->design_value = nullptr;
}

int64_t arrimxf_metadata_convert_frameline_to_json(const char* file_name, const arrimxf_frameline_rect_t* rects,
                                                   size_t count, char* buffer, size_t size)
{
    static constexpr const char* kFunction = "arrimxf_metadata_convert_frameline_to_json";
    // With count 0 a null rects pointer is allowed, and the output holds an empty array.
    if (file_name == nullptr || (rects == nullptr && count != 0) || buffer == nullptr || size == 0)
        return arrimxf::NullArgument(kFunction);
    JsonOut out(buffer, size);
    bool ok = out.put("{") && WriteTextMember(out, "framelineFilename", file_name, std::strlen(file_name)) &&
              out.put(",\n\t\"framelineRect\" : [");
    for (size_t i = 0; i < count && ok; ++i) {
        const arrimxf_frameline_rect_t& rect = rects[i];
        const char* usage = UsageText(rect.usage);
        // Each rectangle is written with its members in a fixed order: name, usage, height, left,
        // top, width.
        ok = out.put(i == 0 ? "\n\t\t{ " : ",\n\t\t{ ") && out.put("\n\t\t\t\"framelineRectName\" : ") &&
             out.putString(rect.name, strnlen(rect.name, sizeof(rect.name))) &&
             out.put(",\n\t\t\t\"framelineRectUsage\" : \"") && out.put(usage) && out.put("\",\n\t\t\t\"height\" : ") &&
             out.putInt(rect.height) && out.put(",\n\t\t\t\"left\" : ") && out.putInt(rect.left) &&
             out.put(",\n\t\t\t\"top\" : ") && out.putInt(rect.top) && out.put(",\n\t\t\t\"width\" : ") &&
             out.putInt(rect.width) && out.put("\n\t\t}");
    }
    // Closes the array and then the object, ending the text with "\n\t]\n\n}\n".
    ok = ok && out.put("\n\t]\n") && out.put("\n}\n");
    if (!ok) {
        out.rollback();
        arrimxf_log(0, "%s: not enough space", kFunction);
        return ARRIMXF_ERR_NO_SPACE;
    }
    // Text length without the terminator.
    return static_cast<int64_t>(out.used());
}

int arrimxf_metadata_convert_frameline_from_json(char* file_name, size_t file_name_size,
                                                 arrimxf_frameline_rect_t* rects, size_t rect_count, size_t* count,
                                                 const char* json, size_t length)
{
    static constexpr const char* kFunction = "arrimxf_metadata_convert_frameline_from_json";
    if (file_name == nullptr || count == nullptr || json == nullptr || (rects == nullptr && rect_count != 0))
        return arrimxf::NullArgument(kFunction);
    Tokens tokens;
    int status = Tokenize(json, length, tokens, kFunction);
    if (status != ARRIMXF_OK)
        return status;
    // A root object with no tokens inside it has nothing to match.
    if (tokens.count < 2)
        return ARRIMXF_ERR_NO_MATCH;
    // Stays NO_MATCH unless a framelineRect array is read; a file name alone fills file_name but
    // still returns NO_MATCH.
    int result = ARRIMXF_ERR_NO_MATCH;
    status = tokens.forEachMember(0, [&](int key, int value) -> int {
        const std::string_view name = tokens.text(key);
        if (name == "framelineFilename") {
            // The file name must fit file_name_size with its terminator, or the whole read fails.
            if (!ReadStringInto(tokens, value, file_name, file_name_size)) {
                arrimxf_log(0, "%s: invalid input", kFunction);
                return ARRIMXF_ERR_INVALID_DATA;
            }
        } else if (name == "framelineRect") {
            if (!tokens.is(value, JSMN_ARRAY)) {
                arrimxf_log(0, "%s: invalid input", kFunction);
                return ARRIMXF_ERR_INVALID_DATA;
            }
            const size_t elements = static_cast<size_t>(tokens.tokens[value].size);
            *count = elements;
            if (elements > rect_count) {
                arrimxf_log(0, "%s: not enough space for all framelines", kFunction);
                return ARRIMXF_ERR_NO_SPACE;
            }
            int element = value + 1;
            for (size_t i = 0; i < elements; ++i) {
                // Guards against an array whose stated size runs past the parsed tokens.
                if (element >= tokens.count) {
                    arrimxf_log(0, "%s: not enough tokens", kFunction);
                    arrimxf_log(0, "%s: parsing frameline failed.", kFunction);
                    return ARRIMXF_ERR_INVALID_DATA;
                }
                if (ReadFrameline(tokens, element, &rects[i], kFunction) != ARRIMXF_OK) {
                    arrimxf_log(0, "%s: parsing frameline failed.", kFunction);
                    return ARRIMXF_ERR_INVALID_DATA;
                }
                // Moves to the next element past all of this one's members.
                element = tokens.skip(element);
            }
            result = ARRIMXF_OK;
        }
        return 0;
    });
    // An error from the walk wins; otherwise OK only if the rectangle array was read.
    return status != ARRIMXF_OK ? status : result;
}
