#pragma once
// flock(2) that also works where the file system cannot lock at all (a network home without its
// lock service answers ENOLCK): the lock is then taken in each of the user's meeting places
// (QvUserRuntimeFolder), in their order: on a file of the private folder named by the locked item's
// device and inode, removed by its last holder, and, for an exclusive lock, on that item's name in
// the abstract socket namespace, which the kernel lets go with its holder. Every exclusive holder
// takes the name, so two never hold one item at once even where the private folder came, went or
// changed hands between their starts; a name another user holds is no holder of ours (its owner is
// asked of the kernel). Such a lock holds against every process of this user on this
// computer that locks the same item, never against another computer.

#include <sys/stat.h>

#include <string>

// flock failed because the file system cannot lock (ENOLCK, EOPNOTSUPP, ENOSYS), not because the
// lock is held or the descriptor is bad.
bool QvLockUnsupported(int error);

// The item's device and inode in hexadecimal, "<device>-<inode>": the same however its path is
// spelled (through a link, "//", a trailing "/"), so it keys the places that stand for the item.
std::string QvItemIdentityKey(const struct stat& identity);

// Where an item on such a file system is locked instead: "mavrel-lock-<device>-<inode>"
// (hexadecimal) in QvUserRuntimeFolder. "" with the reason when that folder cannot be used.
std::string QvFallbackLockPath(const struct stat& identity, std::string* reason);
// The item's name in the abstract socket namespace (QvUserAbstractName), without its leading NUL.
std::string QvFallbackLockName(const struct stat& identity);

struct QvFileLock
{
    int descriptor =
        -1; // holds the lock: the one given, the fallback file's, or the name's socket (the caller closes it)
    int nameDescriptor = -1; // the name's socket, where it holds the lock beside the fallback file
    int error = 0;           // why not (EWOULDBLOCK: someone else holds it), or why the fallback holds it
    std::string fallback;    // the fallback file's path, when the file system cannot lock and the file holds it
    std::string name;        // the abstract name held, when the file system cannot lock and the name holds it
    std::string nameFailure; // why the name is not held beside the fallback file (another user holds it...)
    std::string failure;     // why not, in words (empty when the lock is held or busy)
};

// The flock call itself; tests give one that fails.
using QvFlockCall = int (*)(int descriptor, int operation);

// flock(`descriptor`, `operation`), retried on EINTR. Where the file system cannot lock, the same
// operation in the user's meeting places on behalf of `identity` (the locked item's own when null);
// the caller keeps `descriptor` open or closes it as it likes, and lets go with QvUnlockFile. Nothing
// the fallback made is left when it holds nothing.
QvFileLock QvLockFile(int descriptor, int operation, const struct stat* identity = nullptr, QvFlockCall call = nullptr);

// Lets go of a lock QvLockFile took (nothing when it took none): closes its descriptors, and removes
// the fallback file when nobody else holds it.
void QvUnlockFile(const QvFileLock& lock);
