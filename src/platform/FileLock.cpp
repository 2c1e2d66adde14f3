// flock(2) with fallback locks in the user's meeting places where the file system cannot lock.

#include "platform/FileLock.h"

#include "platform/AbstractNameHolder.h"
#include "platform/UserRuntimeFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int LockRetried(QvFlockCall call, int descriptor, int operation)
{
    int result;
    do
        result = call(descriptor, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// Lets go of a fallback file, removing it when nobody else holds it: whoever then holds the removed
// file sees so and locks the new one.
void ReleaseFallbackFile(int file, const std::string& path)
{
    if (::flock(file, LOCK_EX | LOCK_NB) == 0)
        ::unlink(path.c_str());
    ::close(file);
}

// The fallback file at `path` locked with `operation`: its descriptor, else -1 with `error`
// (EWOULDBLOCK: another holds it) and, unless busy, `failure`. A file made here that cannot be
// locked is removed again.
int LockFallbackFile(const std::string& path, int operation, QvFlockCall call, int& error, std::string& failure)
{
    for (;;) {
        bool made = true;
        int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0 && errno == EEXIST) {
            made = false;
            file = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (file < 0 && errno == ENOENT)
                continue; // its last holder removed it meanwhile
        }
        if (file < 0) {
            error = errno;
            failure = path + " cannot be opened: " + std::strerror(error);
            return -1;
        }
        if (LockRetried(call, file, operation) != 0) {
            error = errno;
            if (error != EWOULDBLOCK) {
                failure = path + " cannot be locked: " + std::strerror(error);
                if (made)
                    ::unlink(path.c_str());
            }
            ::close(file);
            return -1;
        }
        // A lock taken on a file its last holder removed between our open and our lock holds
        // against nobody: it is taken again on the file now at the path.
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(file, &opened) != 0) {
            error = errno;
            failure = path + " cannot be examined: " + std::strerror(error);
            ReleaseFallbackFile(file, path);
            return -1;
        }
        if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return file;
        ::close(file);
    }
}

constexpr int kFreedMeanwhileTries = 3;

// `name` bound in the abstract socket namespace: the socket, else -1 with `error` (EWOULDBLOCK:
// another of this user's processes holds it) and, unless busy, `failure`. Anyone may bind any name
// there: a name held by another user holds nothing of this user's, and is a failure that names
// that user. Without LOCK_NB it waits for the name.
int BindName(const std::string& name, int operation, int& error, std::string& failure)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) {
        error = ENAMETOOLONG;
        failure = "@" + name + ": the name is too long";
        return -1;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int freedMeanwhile = 0;
    for (;;) {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            error = errno;
            failure = "@" + name + " cannot be bound: " + std::strerror(error);
            return -1;
        }
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return socket;
        error = errno;
        ::close(socket);
        if (error != EADDRINUSE) {
            failure = "@" + name + " cannot be bound: " + std::strerror(error);
            return -1;
        }
        const QvNameHolder holder = QvAbstractNameHolder(name);
        // Let go between the bind and the question: bound again, a few times (a kernel that lists
        // no holder of a bound name could never tell).
        if (holder.kind == QvNameHolder::Kind::kNobody && ++freedMeanwhile <= kFreedMeanwhileTries)
            continue;
        if (holder.kind == QvNameHolder::Kind::kUser && holder.uid != ::geteuid()) {
            error = EADDRINUSE;
            failure = "@" + name + " is held by another user, " + QvUserWords(holder.uid);
            return -1;
        }
        // This user's, or nobody can tell whose: held.
        error = EWOULDBLOCK;
        if ((operation & LOCK_NB) != 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace

bool QvLockUnsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

std::string QvItemIdentityKey(const struct stat& identity)
{
    char key[40];
    std::snprintf(key, sizeof key, "%llx-%llx", static_cast<unsigned long long>(identity.st_dev),
                  static_cast<unsigned long long>(identity.st_ino));
    return key;
}

std::string QvFallbackLockPath(const struct stat& identity, std::string* reason)
{
    const std::string name = "mavrel-lock-" + QvItemIdentityKey(identity);
    const std::string folder = QvUserRuntimeFolder(name.size(), PATH_MAX - 1, reason);
    return folder.empty() ? std::string() : folder + "/" + name;
}

std::string QvFallbackLockName(const struct stat& identity)
{
    return QvUserAbstractName("lock-" + QvItemIdentityKey(identity));
}

QvFileLock QvLockFile(int descriptor, int operation, const struct stat* identity, QvFlockCall call)
{
    if (call == nullptr)
        call = ::flock;
    QvFileLock lock;
    if (LockRetried(call, descriptor, operation) == 0) {
        lock.descriptor = descriptor;
        return lock;
    }
    lock.error = errno;
    if (!QvLockUnsupported(lock.error)) {
        if (lock.error != EWOULDBLOCK)
            lock.failure = std::strerror(lock.error);
        return lock;
    }
    const int unsupportedError = lock.error;
    const std::string unsupported = std::string("the file system cannot lock (") + std::strerror(lock.error) + ")";
    struct stat own = {};
    if (identity == nullptr) {
        if (::fstat(descriptor, &own) != 0) {
            lock.failure = unsupported + ", and the item cannot be examined: " + std::strerror(errno);
            return lock;
        }
        identity = &own;
    }
    // In every place, in order: the private folder's file where it can be used, then the name.
    std::string reason;
    const std::string path = QvFallbackLockPath(*identity, &reason);
    std::string fileFailure = "there is no folder of the user's own to lock in instead: " + reason;
    int file = -1;
    if (!path.empty()) {
        file = LockFallbackFile(path, operation, call, lock.error, fileFailure);
        if (file < 0 && lock.error == EWOULDBLOCK)
            return lock;
    }
    const bool exclusive = (operation & LOCK_EX) != 0;
    const std::string name = QvFallbackLockName(*identity);
    std::string nameFailure;
    int named = -1;
    if (exclusive) {
        named = BindName(name, operation, lock.error, nameFailure);
        if (named < 0 && lock.error == EWOULDBLOCK) {
            if (file >= 0)
                ReleaseFallbackFile(file, path);
            return lock;
        }
    }
    if (file < 0 && named < 0) {
        lock.failure = unsupported + ", and " + fileFailure;
        if (exclusive)
            lock.failure += "; nor by name: " + nameFailure;
        return lock;
    }
    lock.error = unsupportedError;
    if (file >= 0) {
        lock.descriptor = file;
        lock.fallback = path;
        lock.nameDescriptor = named;
    } else {
        lock.descriptor = named;
    }
    if (named >= 0)
        lock.name = name;
    else if (exclusive)
        lock.nameFailure = nameFailure;
    return lock;
}

void QvUnlockFile(const QvFileLock& lock)
{
    if (lock.descriptor < 0)
        return;
    // A fallback file goes with its last holder, so none is left behind.
    if (!lock.fallback.empty())
        ReleaseFallbackFile(lock.descriptor, lock.fallback);
    else
        ::close(lock.descriptor);
    if (lock.nameDescriptor >= 0)
        ::close(lock.nameDescriptor);
}
