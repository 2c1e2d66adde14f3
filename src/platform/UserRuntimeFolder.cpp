// The user's private runtime folder, checked before use.

#include "platform/UserRuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A real folder (not a link) of this user that nobody else may enter; else false with the reason.
bool IsPrivateFolder(const std::string& path, std::string& reason)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode))
        reason = path + " is not a folder";
    else if (info.st_uid != ::geteuid())
        reason = path + " belongs to another user";
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        reason = path + " may be entered by other users";
    else
        return true;
    return false;
}

} // namespace

std::string QvUserRuntimeFolder(size_t nameLength, size_t pathLimit, std::string* reason)
{
    std::string why;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        if (std::strlen(runtime) + 1 + nameLength > pathLimit)
            why = "the path in XDG_RUNTIME_DIR is too long";
        else if (IsPrivateFolder(runtime, why))
            return runtime;
    } else {
        why = "XDG_RUNTIME_DIR is not set";
    }
    // A folder of our own in the temporary folder, or in /tmp when that one's path is too long.
    const std::string own = "/mavrel-" + std::to_string(::geteuid());
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") + own;
    if (folder.size() + 1 + nameLength > pathLimit)
        folder = "/tmp" + own;
    std::string ownReason;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        ownReason = folder + ": " + std::strerror(errno);
    else if (IsPrivateFolder(folder, ownReason))
        return folder;
    if (reason != nullptr)
        *reason = why + "; " + ownReason;
    return {};
}
