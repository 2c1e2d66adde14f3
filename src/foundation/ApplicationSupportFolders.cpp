// The paths of the data folders after the XDG base directories, and a volume's installed system version.

#include "foundation/ApplicationSupportFolders.h"

#include "platform/OsRelease.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

void clear(char* out, size_t size)
{
    if (out != nullptr && size > 0)
        out[0] = '\0';
}

// The whole path or nothing: a cut path names another folder.
int16_t copyOut(const std::string& text, char* out, size_t size)
{
    clear(out, size);
    if (out == nullptr || text.empty() || text.size() >= size || text.find('\0') != std::string::npos)
        return kQvFolderDoesNotFit;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return kQvFolderNoError;
}

// Keeps one character, so "/" stays the root instead of becoming empty, while "/home/u//" becomes
// "/home/u".
void dropTrailingSlashes(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// The real user's home folder from the user database; "" when unknown.
std::string realUserHome()
{
    // sysconf returns -1 when it knows no limit; the lookup then starts with 4096 bytes.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 4096);
    for (;;) {
        struct passwd entry = {};
        struct passwd* found = nullptr;
        const int result = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the entry did not fit: the buffer is doubled and the lookup retried. 4096
        // doubled eight times reaches 1 MiB, so at that size a further ERANGE falls through to the
        // failure below.
        if (result == ERANGE && buffer.size() < (size_t(1) << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // An error, no entry or a relative home all give "". Callers take that as an unknown user,
        // so no path is built relative to the working folder.
        if (result != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
            return {};
        std::string home(found->pw_dir);
        dropTrailingSlashes(home);
        return home;
    }
}

// The first absolute folder of XDG_DATA_DIRS; the XDG rules ignore relative entries.
std::string firstSystemDataFolder()
{
    const char* list = std::getenv("XDG_DATA_DIRS");
    // An unset or empty variable takes the XDG default list.
    std::string entries = list != nullptr && *list != '\0' ? list : "/usr/local/share/:/usr/share/";
    size_t start = 0;
    // The test is `<=` so that a trailing colon yields a last, empty entry, which is then skipped.
    // For example, "share:/opt/data/:/usr/share" skips the relative "share" and returns
    // "/opt/data".
    while (start <= entries.size()) {
        const size_t colon = entries.find(':', start);
        std::string folder = entries.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!folder.empty() && folder.front() == '/') {
            dropTrailingSlashes(folder);
            return folder;
        }
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // Reached only when no entry is absolute, as in "a:b". The result is the default list's first
    // folder without its slash.
    return "/usr/local/share";
}

std::string userDataFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored, as the XDG rules require, and the home folder
    // is used instead.
    if (dataHome != nullptr && dataHome[0] == '/') {
        std::string folder(dataHome);
        dropTrailingSlashes(folder);
        return folder;
    }
    const std::string home = realUserHome();
    // An unknown home gives "", so inFolder and copyOut then report that the path cannot be made.
    return home.empty() ? std::string() : home + "/.local/share";
}

// "<folder>/<name>", or "" without a folder or a name.
std::string inFolder(const std::string& folder, const char* name)
{
    if (folder.empty() || name == nullptr || *name == '\0')
        return {};
    // The root gets no extra slash: "/" and "x" give "/x", not "//x".
    return folder == "/" ? folder + name : folder + "/" + name;
}

// The volume's os-release fields ("" is the running system). On another volume an absolute link
// at etc/os-release leads into the running system, not the volume: its usr/lib/os-release is read
// instead.
std::map<std::string, std::string> volumeOsRelease(const std::string& volume)
{
    const std::string etc = volume + "/etc/os-release";
    char first = '\0';
    // Only the link's first byte is read. readlink returns 1 only for a symbolic link, and a
    // leading '/' marks an absolute target outside the volume. A relative link or a plain file is
    // read in place.
    const bool leavesVolume = !volume.empty() && readlink(etc.c_str(), &first, 1) == 1 && first == '/';
    if (!leavesVolume) {
        std::map<std::string, std::string> fields = QvPlatformReadOsReleaseFile(etc);
        // An empty result, from a missing or unreadable file, falls through to the usr/lib copy.
        if (!fields.empty())
            return fields;
    }
    return QvPlatformReadOsReleaseFile(volume + "/usr/lib/os-release");
}

// Works like copyOut but returns no status, and an empty text gives an empty output rather than a
// failure. A text that does not fit leaves the output cleared.
void copyText(const std::string& text, char* out, size_t size)
{
    clear(out, size);
    if (out != nullptr && text.size() < size && text.find('\0') == std::string::npos)
        std::memcpy(out, text.c_str(), text.size() + 1);
}

} // namespace

int16_t CreateApplicationSupportFolderPathname(const char* name, char* out, size_t size)
{
    try {
        // Only bad_alloc from building the strings is caught, and it is reported as a path that
        // does not fit.
        return copyOut(inFolder(firstSystemDataFolder(), name), out, size);
    } catch (const std::bad_alloc&) {
        clear(out, size);
        return kQvFolderDoesNotFit;
    }
}

int16_t CreateUserLibraryPathname(char* out, size_t size)
{
    try {
        const std::string home = realUserHome();
        // A home of "/" becomes "" before "/.local" is appended, giving "/.local" instead of
        // "//.local". An unknown home passes "" on, which copyOut rejects.
        return copyOut(home.empty() ? home : (home == "/" ? std::string() : home) + "/.local", out, size);
    } catch (const std::bad_alloc&) {
        clear(out, size);
        return kQvFolderDoesNotFit;
    }
}

int16_t CreateUserApplicationSupportFolderPathname(const char* name, char* out, size_t size)
{
    try {
        return copyOut(inFolder(userDataFolder(), name), out, size);
    } catch (const std::bad_alloc&) {
        clear(out, size);
        return kQvFolderDoesNotFit;
    }
}

int16_t CreateApplicationSupportFolderPathnameForVolume(const char* volume, const char* name, char* out, size_t size)
{
    try {
        // A missing name goes through copyOut so that the output is cleared and -50 returned.
        if (name == nullptr || *name == '\0')
            return copyOut({}, out, size);
        std::string folder = volume != nullptr ? volume : "";
        // Every trailing slash is dropped, the root's included. A volume of "/" therefore gives
        // "/.local/share/<name>", and a null volume gives the same.
        while (!folder.empty() && folder.back() == '/')
            folder.pop_back();
        return copyOut(folder + "/.local/share/" + name, out, size);
    } catch (const std::bad_alloc&) {
        clear(out, size);
        return kQvFolderDoesNotFit;
    }
}

int16_t CreateThirdPartyExtensionsPathnameForVolume(const char*, char** path, bool)
{
    if (path != nullptr)
        *path = nullptr;
    return kQvFolderNotFound;
}

void SystemVersionAndBuildNumber(const char* volume, char* version, size_t versionSize, char* build, size_t buildSize)
{
    clear(version, versionSize);
    clear(build, buildSize);
    // A null volume means the running system, but an empty volume text is refused and leaves both
    // outputs empty.
    if (volume != nullptr && *volume == '\0')
        return;
    try {
        std::string root = volume != nullptr ? volume : "";
        // Trailing slashes go, so "/mnt/v/" reads "/mnt/v/etc/os-release". "/" becomes "" and
        // reads the running system, just as null does.
        while (!root.empty() && root.back() == '/')
            root.pop_back();
        const std::map<std::string, std::string> fields = volumeOsRelease(root);
        const auto versionField = fields.find("VERSION_ID");
        if (versionField != fields.end() && !versionField->second.empty()) {
            std::string text = versionField->second;
            // A bare major version gets a minor part: "12" becomes "12.0", while "22.04" stays as
            // it is.
            if (text.find('.') == std::string::npos)
                text += ".0";
            copyText(text, version, versionSize);
        }
        const auto buildField = fields.find("BUILD_ID");
        // BUILD_ID is copied even when empty; a missing field leaves the output cleared.
        if (buildField != fields.end())
            copyText(buildField->second, build, buildSize);
    } catch (const std::bad_alloc&) {
        // Either output may already hold text when memory runs out, so both are cleared again.
        clear(version, versionSize);
        clear(build, buildSize);
    }
}
