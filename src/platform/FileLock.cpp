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
#include <vector>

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
// held by `busy`, a process of this user or one the kernel cannot name) and, unless busy, `failure`.
// Anyone may bind any name there: a name held by another user holds nothing of this user's, and is a
// failure that names that user; so is any holder where `holderCounts` is false. Without LOCK_NB it
// waits for the name.
int BindName(const std::string& name, int operation, bool holderCounts, int& error, std::string& failure,
             std::optional<QvNameHolder>& busy)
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
        if (!holderCounts || (holder.kind == QvNameHolder::Kind::kUser && holder.uid != ::geteuid())) {
            error = EADDRINUSE;
            failure = QvNameHeldWords(name, holder);
            return -1;
        }
        // This user's, or nobody can tell whose: held.
        error = EWOULDBLOCK;
        if ((operation & LOCK_NB) != 0) {
            busy = holder;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A fallback place: the path of the item's lock file there, "" with the reason.
using FallbackPlace = std::string (*)(const struct stat& identity, std::string* reason);

struct HeldFile
{
    int descriptor;
    std::string path;
};

// `operation` in every place for the item of `identity`, after the file system refused it with
// `unsupportedError`; `holderCounts` as for BindName.
QvFileLock LockInMeetingPlaces(int operation, const struct stat& identity, QvFlockCall call, int unsupportedError,
                               bool holderCounts)
{
    QvFileLock lock;
    lock.error = unsupportedError;
    const std::string unsupported =
        std::string("the file system cannot lock (") + std::strerror(unsupportedError) + ")";
    // In every place, in order: the private folders' files where they can be used, then the name.
    std::vector<HeldFile> files;
    std::vector<std::string> fileFailures;
    const auto releaseFiles = [&files] {
        for (const HeldFile& file : files)
            ReleaseFallbackFile(file.descriptor, file.path);
    };
    for (const FallbackPlace place : {QvFallbackLockPath, QvSharedMemoryLockPath}) {
        std::string failure;
        const std::string path = place(identity, &failure);
        const int file = path.empty() ? -1 : LockFallbackFile(path, operation, call, lock.error, failure);
        if (file >= 0) {
            files.push_back({file, path});
            continue;
        }
        if (!path.empty() && lock.error == EWOULDBLOCK) {
            releaseFiles();
            return lock;
        }
        fileFailures.push_back(failure);
    }
    const bool exclusive = (operation & LOCK_EX) != 0;
    const std::string name = QvFallbackLockName(identity);
    std::string nameFailure;
    int named = -1;
    if (exclusive) {
        named = BindName(name, operation, holderCounts, lock.error, nameFailure, lock.nameHolder);
        if (named < 0 && lock.error == EWOULDBLOCK) {
            releaseFiles();
            return lock;
        }
    }
    if (files.empty() && named < 0) {
        lock.failure = unsupported + ", and there is no folder of the user's own to lock in instead: ";
        for (size_t i = 0; i < fileFailures.size(); ++i)
            lock.failure += (i == 0 ? "" : "; ") + fileFailures[i];
        if (exclusive)
            lock.failure += "; nor by name: " + nameFailure;
        return lock;
    }
    lock.error = unsupportedError;
    if (!files.empty()) {
        lock.descriptor = files[0].descriptor;
        lock.fallback = files[0].path;
        if (files.size() > 1) {
            lock.besideDescriptor = files[1].descriptor;
            lock.besideFallback = files[1].path;
        }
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

std::string QvSharedMemoryLockPath(const struct stat& identity, std::string* reason)
{
    const std::string name = "mavrel-lock-" + QvItemIdentityKey(identity);
    const std::string folder = QvUserSharedMemoryFolder(name.size(), PATH_MAX - 1, reason);
    return folder.empty() ? std::string() : folder + "/" + name;
}

std::string QvFallbackLockName(const struct stat& identity)
{
    return QvUserAbstractName("lock-" + QvItemIdentityKey(identity));
}

namespace {

QvFileLock LockFile(int descriptor, int operation, const struct stat* identity, QvFlockCall call, bool holderCounts)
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
    struct stat own = {};
    if (identity == nullptr) {
        if (::fstat(descriptor, &own) != 0) {
            lock.failure = std::string("the file system cannot lock (") + std::strerror(lock.error) +
                           "), and the item cannot be examined: " + std::strerror(errno);
            return lock;
        }
        identity = &own;
    }
    return LockInMeetingPlaces(operation, *identity, call, lock.error, holderCounts);
}

} // namespace

QvFileLock QvLockFile(int descriptor, int operation, const struct stat* identity, QvFlockCall call)
{
    return LockFile(descriptor, operation, identity, call, true);
}

QvFileLock QvLockFileBesideItsName(int descriptor, const struct stat* identity, QvFlockCall call)
{
    return LockFile(descriptor, LOCK_EX | LOCK_NB, identity, call, false);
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
    if (lock.besideDescriptor >= 0)
        ReleaseFallbackFile(lock.besideDescriptor, lock.besideFallback);
    if (lock.nameDescriptor >= 0)
        ::close(lock.nameDescriptor);
}
