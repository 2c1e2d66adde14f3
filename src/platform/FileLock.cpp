// flock(2) with a fallback lock file in the user's runtime folder where the file system cannot lock.

#include "platform/FileLock.h"

#include "platform/UserRuntimeFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

int LockRetried(QvFlockCall call, int descriptor, int operation)
{
    int result;
    do
        result = call(descriptor, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

bool QvLockUnsupported(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

std::string QvFallbackLockPath(const struct stat& identity, std::string* reason)
{
    char name[64];
    std::snprintf(name, sizeof name, "mavrel-lock-%llx-%llx", static_cast<unsigned long long>(identity.st_dev),
                  static_cast<unsigned long long>(identity.st_ino));
    const std::string folder = QvUserRuntimeFolder(std::strlen(name), PATH_MAX - 1, reason);
    return folder.empty() ? std::string() : folder + "/" + name;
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
    std::string reason;
    lock.fallback = QvFallbackLockPath(*identity, &reason);
    if (lock.fallback.empty()) {
        lock.failure = unsupported + ", and there is no folder of the user's own to lock in instead: " + reason;
        return lock;
    }
    // The file's last holder removes it when letting go (QvUnlockFile): a lock taken on a file that
    // was removed between our open and our lock holds against nobody, so it is taken again on the
    // file now at the path.
    int fallback = -1;
    for (;;) {
        fallback = ::open(lock.fallback.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fallback < 0) {
            lock.error = errno;
            lock.failure = unsupported + ", and " + lock.fallback + " cannot be opened: " + std::strerror(lock.error);
            return lock;
        }
        if (LockRetried(call, fallback, operation) != 0) {
            lock.error = errno;
            if (lock.error != EWOULDBLOCK)
                lock.failure = unsupported + ", nor can " + lock.fallback + " be locked: " + std::strerror(lock.error);
            ::close(fallback);
            return lock;
        }
        struct stat opened = {};
        struct stat named = {};
        if (::fstat(fallback, &opened) != 0) {
            lock.error = errno;
            lock.failure = unsupported + ", and " + lock.fallback + " cannot be examined: " + std::strerror(lock.error);
            ::close(fallback);
            return lock;
        }
        if (::lstat(lock.fallback.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino)
            break;
        ::close(fallback);
    }
    lock.descriptor = fallback;
    lock.error = unsupportedError;
    return lock;
}

void QvUnlockFile(const QvFileLock& lock)
{
    if (lock.descriptor < 0)
        return;
    // A fallback file goes with its last holder, so none is left behind: only a holder that can take
    // it alone removes it, and whoever then holds the removed file sees so and locks the new one.
    if (!lock.fallback.empty() && ::flock(lock.descriptor, LOCK_EX | LOCK_NB) == 0)
        ::unlink(lock.fallback.c_str());
    ::close(lock.descriptor);
}
