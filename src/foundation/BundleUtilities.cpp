// The program's bundle: executable path, identifier, information list and version.

#include "foundation/BundleUtilities.h"

#include "foundation/CFUtilities.h"
#include "foundation/QvPathNames.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// The longest CFBundleVersion text BundleVersion hands to ConvertStringToNumVersion; a
// 16-character text yields a zero NumVersion without being parsed.
constexpr size_t kLongestBundleVersion = 15;

// Leaves an empty text in `out` so every failure path of the builders reports "" as well as false;
// a null buffer or a size of 0 has no byte to write and is left alone.
void clear(char* out, size_t size)
{
    if (out != nullptr && size > 0)
        out[0] = '\0';
}

// Copies the whole text or nothing: a cut path or identifier would name something else.
bool copyOut(const std::string& text, char* out, size_t size)
{
    clear(out, size);
    // The terminator needs one byte, so a buffer of size 8 takes at most 7 characters; an embedded
    // NUL is refused because a C reader would see only the text before it.
    if (out == nullptr || text.empty() || text.size() >= size || text.find('\0') != std::string::npos)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Returns "" alike for a missing information list, a missing key and a value that is not a string,
// so callers cannot tell these from an empty string value.
std::string infoString(const char* bundlePath, const char* key)
{
    const QvPlistValue info = CreateInfoPListDictionaryForBundle(bundlePath);
    if (!info.isDictionary())
        return {};
    const QvPlistValue* value = info.dictionary()->find(key);
    return value != nullptr && value->isString() ? *value->string() : std::string();
}

bool isAscii(const std::string& text)
{
    for (const char character : text) {
        // Control characters below 0x20 and every byte from 0x80 up are refused; an empty text
        // passes here and is refused by copyOut.
        if (static_cast<unsigned char>(character) >= 0x80 || static_cast<unsigned char>(character) < 0x20)
            return false;
    }
    return true;
}

} // namespace

bool CreateExecutablePathnameFromBundlePathname(const char* bundlePath, char* out, size_t size)
{
    clear(out, size);
    try {
        const std::string name = infoString(bundlePath, "CFBundleExecutable");
        // A plain file name only: the list must not lead us out of bin/.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            return false;
        // For bundle "/usr/local" and CFBundleExecutable "mavrel" this forms
        // "/usr/local/bin/mavrel" before normalising; no error code is asked for, so a failed
        // normalisation shows only in the text it returns.
        const std::string path = QvPathAbsoluteNormalised(std::string(bundlePath) + "/bin/" + name, nullptr);
        return copyOut(path, out, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CreateBundleID_FromBundlePathname(const char* bundlePath, char* out, size_t size)
{
    clear(out, size);
    try {
        const std::string identifier = infoString(bundlePath, "CFBundleIdentifier");
        // The ASCII test comes first, so a refused identifier leaves `out` as the earlier clear
        // left it.
        return isAscii(identifier) && copyOut(identifier, out, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CreateExecutableBundleNameFromPathname(const char* path, char* out, size_t size)
{
    clear(out, size);
    if (path == nullptr)
        return false;
    try {
        std::string text(path);
        // Trailing slashes go first, so "/opt/app/" gives "app"; "/" becomes empty and copyOut
        // refuses it, while a text without any slash is copied whole.
        while (!text.empty() && text.back() == '/')
            text.pop_back();
        const size_t slash = text.rfind('/');
        return copyOut(slash == std::string::npos ? text : text.substr(slash + 1), out, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QvPlistValue CreateInfoPListDictionaryForBundle(const char* bundlePath)
{
    struct stat status = {};
    // The bundle folder must exist before the list inside it is read; the dictionary check is left
    // to CreateCFDictionaryWithContentsOfFile.
    if (bundlePath == nullptr || *bundlePath == '\0' || stat(bundlePath, &status) != 0)
        return {};
    try {
        return CreateCFDictionaryWithContentsOfFile((std::string(bundlePath) + "/share/mavrel/Info.plist").c_str());
    } catch (const std::bad_alloc&) {
        return {};
    }
}

NumVersion BundleVersion(const char* bundlePath)
{
    try {
        const std::string text = infoString(bundlePath, "CFBundleVersion");
        NumVersion version;
        if (text.empty() || text.size() > kLongestBundleVersion || !ConvertStringToNumVersion(text.c_str(), &version))
            return NumVersion();
        return version;
    } catch (const std::bad_alloc&) {
        return NumVersion();
    }
}
