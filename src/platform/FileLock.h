#pragma once
// flock(2) that also works where the file system cannot lock at all (a network home without its
// lock service answers ENOLCK): the lock is then taken on a file of the user's own runtime folder
// named by the locked item's device and inode, and removed by its last holder. Such a lock holds
// against every process of this user on this computer that locks the same item, never against
// another computer.

#include <sys/stat.h>

#include <string>

// flock failed because the file system cannot lock (ENOLCK, EOPNOTSUPP, ENOSYS), not because the
// lock is held or the descriptor is bad.
bool QvLockUnsupported(int error);

// Where an item on such a file system is locked instead: "mavrel-lock-<device>-<inode>"
// (hexadecimal) in QvUserRuntimeFolder. "" with the reason when there is no such folder.
std::string QvFallbackLockPath(const struct stat& identity, std::string* reason);

struct QvFileLock
{
    int descriptor = -1;  // holds the lock: the one given, or the fallback file's (the caller closes it)
    int error = 0;        // why not (EWOULDBLOCK: someone else holds it), or why the fallback holds it
    std::string fallback; // the fallback file's path, when the file system cannot lock
    std::string failure;  // why not, in words (empty when the lock is held or busy)
};

// The flock call itself; tests give one that fails.
using QvFlockCall = int (*)(int descriptor, int operation);

// flock(`descriptor`, `operation`), retried on EINTR. Where the file system cannot lock, the same
// operation on the fallback file of `identity` (the locked item's own when null); the caller keeps
// `descriptor` open or closes it as it likes, and lets go with QvUnlockFile.
QvFileLock QvLockFile(int descriptor, int operation, const struct stat* identity = nullptr, QvFlockCall call = nullptr);

// Lets go of a lock QvLockFile took (nothing when it took none): closes its descriptor, and removes
// the fallback file when nobody else holds it.
void QvUnlockFile(const QvFileLock& lock);
