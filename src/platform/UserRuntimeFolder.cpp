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
    const char* testRoot = std::getenv("MAVREL_TEST_RUNTIME_ROOT");
    const std::string root = testRoot != nullptr && testRoot[0] == '/' ? testRoot : "";
    const std::string user = std::to_string(::geteuid());
    std::string why;
    const std::string runtime = root + "/run/user/" + user;
    if (runtime.size() + 1 + nameLength > pathLimit)
        why = runtime + ": the path is too long";
    else if (IsPrivateFolder(runtime, why))
        return runtime;
    // A folder of our own where the system gives the user none.
    const std::string own = root + "/tmp/mavrel-" + user;
    std::string ownReason;
    if (own.size() + 1 + nameLength > pathLimit)
        ownReason = own + ": the path is too long";
    else if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        ownReason = own + ": " + std::strerror(errno);
    else if (IsPrivateFolder(own, ownReason))
        return own;
    if (reason != nullptr)
        *reason = why + "; " + ownReason;
    return {};
}
