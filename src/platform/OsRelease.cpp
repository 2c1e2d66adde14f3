// The operating system's identification read from os-release(5).

#include "platform/OsRelease.h"

#include <fstream>
#include <new>
#include <optional>
#include <string_view>

namespace {

bool isKeyCharacter(char character, bool first)
{
    if (character == '_' || (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z'))
        return true;
    return !first && character >= '0' && character <= '9';
}

// The value after "=" as a shell would read one word of it: quotes removed, backslash escapes
// resolved (inside double quotes only before $ ` " \), text after an unquoted blank dropped.
// Nothing for an unterminated quote.
std::optional<std::string> unquote(const std::string& raw)
{
    std::string value;
    size_t index = 0;
    while (index < raw.size()) {
        const char character = raw[index];
        if (character == '\'') {
            const size_t end = raw.find('\'', index + 1);
            if (end == std::string::npos)
                return std::nullopt;
            value.append(raw, index + 1, end - index - 1);
            index = end + 1;
        } else if (character == '"') {
            ++index;
            while (index < raw.size() && raw[index] != '"') {
                if (raw[index] == '\\' && index + 1 < raw.size() &&
                    std::string_view("$`\"\\").find(raw[index + 1]) != std::string_view::npos)
                    ++index;
                value += raw[index++];
            }
            if (index >= raw.size())
                return std::nullopt;
            ++index;
        } else if (character == '\\') {
            if (index + 1 < raw.size())
                value += raw[index + 1];
            index += 2;
        } else if (character == ' ' || character == '\t') {
            break;
        } else {
            value += character;
            ++index;
        }
    }
    return value;
}

// The fields, or nothing when the file cannot be opened.
std::optional<std::map<std::string, std::string>> readFields(const std::string& path)
{
    std::map<std::string, std::string> fields;
    try {
        std::ifstream file(path);
        if (!file.is_open())
            return std::nullopt;
        std::string line;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#')
                continue;
            size_t equals = start;
            while (equals < line.size() && isKeyCharacter(line[equals], equals == start))
                ++equals;
            if (equals == start || equals >= line.size() || line[equals] != '=')
                continue;
            const std::optional<std::string> value = unquote(line.substr(equals + 1));
            if (value)
                fields[line.substr(start, equals - start)] = *value;
        }
    } catch (const std::bad_alloc&) {
        fields.clear();
    }
    return fields;
}

} // namespace

std::map<std::string, std::string> QvPlatformReadOsReleaseFile(const std::string& path)
{
    return readFields(path).value_or(std::map<std::string, std::string>());
}

std::map<std::string, std::string> QvPlatformReadOsRelease()
{
    // The file in /etc wins whenever it exists, even when it says little.
    if (auto fields = readFields("/etc/os-release"))
        return *fields;
    return QvPlatformReadOsReleaseFile("/usr/lib/os-release");
}
