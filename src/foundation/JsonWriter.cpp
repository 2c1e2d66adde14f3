// A compact JSON writer (RFC 8259) for dictionaries.

#include "foundation/CFUtilities.h"

#include "foundation/QvString.h"
#include "platform/QvPlistDateText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

constexpr int kMaxDepth = 256;

bool AppendString(const std::string& value, std::string& text)
{
    if (!QvStringIsValidUTF8(value))
        return false;
    text += '"';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            text += escaped;
        } else
            text += c;
    }
    text += '"';
    return true;
}

// On failure, `text` may already hold part of the output; ConvertObjectToJSON cuts it back. The
// top value is depth 0, and a container at depth 256 or more fails, so at most 256 levels are
// written and the recursion stays bounded.
bool AppendValue(const QvPlistValue& value, std::string& text, int depth)
{
    // Shared by the integer and real cases; 64 bytes holds any 64-bit integer and any 17-digit
    // real.
    char number[64];
    switch (value.kind()) {
    case QvPlistKind::kNone:
        text += "null";
        return true;
    case QvPlistKind::kBoolean:
        text += *value.boolean() ? "true" : "false";
        return true;
    case QvPlistKind::kInteger:
    case QvPlistKind::kUnsignedInteger: {
        const auto result = value.kind() == QvPlistKind::kInteger
                                ? std::to_chars(number, number + sizeof number, *value.int64())
                                : std::to_chars(number, number + sizeof number, *value.uint64());
        text.append(number, result.ptr);
        return true;
    }
    case QvPlistKind::kReal: {
        const double real = *value.real();
        // JSON has no literal for infinity or NaN, so such a value fails the whole conversion.
        if (!std::isfinite(real))
            return false;
        // C locale whatever the process locale; a whole number keeps ".0" so it reads back as a real.
        const auto result = std::to_chars(number, number + sizeof number, real, std::chars_format::general, 17);
        const std::string_view digits(number, static_cast<size_t>(result.ptr - number));
        text += digits;
        if (digits.find_first_of(".e") == std::string_view::npos)
            text += ".0";
        return true;
    }
    case QvPlistKind::kString:
        return AppendString(*value.string(), text);
    case QvPlistKind::kDate: {
        std::string date;
        // A date is written as a quoted string of the text QvPlistAppendDateText gives; a date it
        // cannot render fails everything.
        if (!QvPlistAppendDateText(*value.date(), date))
            return false;
        text += '"' + date + '"';
        return true;
    }
    case QvPlistKind::kArray: {
        if (depth >= kMaxDepth)
            return false;
        text += '[';
        bool first = true;
        for (const QvPlistValue& item : *value.array()) {
            if (!first)
                text += ',';
            first = false;
            if (!AppendValue(item, text, depth + 1))
                return false;
        }
        text += ']';
        return true;
    }
    case QvPlistKind::kDictionary: {
        if (depth >= kMaxDepth)
            return false;
        text += '{';
        bool first = true;
        // Keys are written in the dictionary's iteration order; a key that is not valid UTF-8
        // fails the conversion.
        for (const auto& [key, item] : *value.dictionary()) {
            if (!first)
                text += ',';
            first = false;
            if (!AppendString(key, text))
                return false;
            text += ':';
            if (!AppendValue(item, text, depth + 1))
                return false;
        }
        text += '}';
        return true;
    }
    case QvPlistKind::kData:
        // Binary data has no JSON form.
        return false;
    }
    return false;
}

} // namespace

// Appends to whatever `text` already holds. On any failure (an unsupported value, text too long or
// memory running out), `text` is cut back to its length before the call.
bool ConvertObjectToJSON(const QvPlistValue& object, std::string& text)
{
    const size_t before = text.size();
    try {
        // The text and its terminator must fit the writer's 1 MiB.
        if (AppendValue(object, text, 0) && text.size() < kQvJsonBufferSize)
            return true;
    } catch (const std::bad_alloc&) {
    }
    text.resize(before);
    return false;
}

bool CreateJSON_DataFromDictionary(const QvPlistValue& dictionary, QvPlistValue* data)
{
    // Only a dictionary is accepted as the top value.
    if (data == nullptr || !dictionary.isDictionary())
        return false;
    std::string text;
    if (!ConvertObjectToJSON(dictionary, text))
        return false;
    try {
        QvPlistData bytes(text.begin(), text.end());
        // The data holds the text and a terminating NUL, so it is one byte longer than the text;
        // for example, an empty dictionary gives "{}" and three bytes.
        bytes.push_back('\0');
        *data = QvPlistValue::MakeData(std::move(bytes));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CreateJSON_DataFromArray(const QvPlistValue&, QvPlistValue*)
{
    return false;
}
