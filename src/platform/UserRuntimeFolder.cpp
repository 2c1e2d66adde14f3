// The user's meeting places: the private folders, checked (and their modes mended) before each use,
// and names in the abstract socket namespace.

#include "platform/UserRuntimeFolder.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// A root of their own the tests give the places through mavrel_test_runtime_root, a function only
// their libraries define: the shipped program has none, so nothing in its environment moves them.
std::string TestRoot()
{
    using RootCall = const char* (*)();
    static const auto call = reinterpret_cast<RootCall>(::dlsym(RTLD_DEFAULT, "mavrel_test_runtime_root"));
    const char* testRoot = call != nullptr ? call() : nullptr;
    return testRoot != nullptr && testRoot[0] == '/' ? testRoot : "";
}

// A real folder (not a link) of this user that nobody else may enter; a mode open to others on the
// user's own folder is mended. Else false with the reason.
bool IsPrivateFolder(const std::string& path, std::string& reason, std::string* mended)
{
    struct stat info = {};
    if (::lstat(path.c_str(), &info) != 0) {
        reason = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode))
        reason = path + " is a symbolic link";
    else if (!S_ISDIR(info.st_mode))
        reason = path + " is not a folder";
    else if (info.st_uid != ::geteuid())
        reason = path + " belongs to another user (" + std::to_string(info.st_uid) + ")";
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return true;
    else if (::chmod(path.c_str(), 0700) != 0)
        reason = path + " may be entered by other users, and its mode cannot be mended: " + std::strerror(errno);
    else if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode) || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        reason = path + " may be entered by other users";
    else {
        if (mended != nullptr)
            *mended = path + " could be entered by other users; its mode is now 0700";
        return true;
    }
    return false;
}

// "<base>/mavrel-<uid>" under the test root, made and used as a private folder; "" with the reason.
std::string PrivateFolderIn(const char* base, size_t nameLength, size_t pathLimit, std::string* reason,
                            std::string* mended)
{
    const std::string own = TestRoot() + base + "/mavrel-" + std::to_string(::geteuid());
    std::string why;
    if (own.size() + 1 + nameLength > pathLimit)
        why = own + ": the path is too long";
    else if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
        why = own + ": " + std::strerror(errno);
    else if (IsPrivateFolder(own, why, mended))
        return own;
    if (reason != nullptr)
        *reason = why;
    return {};
}

} // namespace

std::string QvUserRuntimeFolder(size_t nameLength, size_t pathLimit, std::string* reason, std::string* mended)
{
    return PrivateFolderIn("/tmp", nameLength, pathLimit, reason, mended);
}

std::string QvUserSharedMemoryFolder(size_t nameLength, size_t pathLimit, std::string* reason, std::string* mended)
{
    return PrivateFolderIn("/dev/shm", nameLength, pathLimit, reason, mended);
}

std::string QvUserAbstractName(const std::string& what)
{
    std::string name = "mavrel-" + std::to_string(::geteuid()) + "-" + what;
    if (const std::string root = TestRoot(); !root.empty()) {
        // FNV-1a: short, and the same in the program and its tests.
        uint64_t hash = 14695981039346656037ull;
        for (const unsigned char byte : root)
            hash = (hash ^ byte) * 1099511628211ull;
        char key[24];
        std::snprintf(key, sizeof key, "-test-%016llx", static_cast<unsigned long long>(hash));
        name += key;
    }
    return name;
}

long QvPeerUid(int descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}
