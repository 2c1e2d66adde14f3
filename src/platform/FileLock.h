#pragma once
// flock(2) that also works where the file system cannot lock at all (a network home without its
// lock service answers ENOLCK): the lock is then taken in each of the user's meeting places
// (QvUserRuntimeFolder), in their order: on a file named by the locked item's device and inode in
// each private folder that can be used ("/tmp/mavrel-<uid>", then "/dev/shm/mavrel-<uid>"), removed
// by its last holder, and, for an exclusive lock, on that item's name in the abstract socket
// namespace, which the kernel lets go with its holder. Every exclusive holder takes every place it
// can, so two never hold one item at once where they share one: the name even where the private
// folders came, went or changed hands between their starts, the files across network namespaces
// (the name is one namespace's). A name another user holds is no holder of ours (its owner is asked
// of the kernel). Such a lock holds against every process of this user on this computer that locks
// the same item, never against another computer.

#include "platform/AbstractNameHolder.h"

#include <sys/stat.h>

#include <optional>
#include <string>

// flock failed because the file system cannot lock (ENOLCK, EOPNOTSUPP, ENOSYS), not because the
// lock is held or the descriptor is bad.
bool QvLockUnsupported(int error);

// The item's device and inode in hexadecimal, "<device>-<inode>": the same however its path is
// spelled (through a link, "//", a trailing "/"), so it keys the places that stand for the item.
std::string QvItemIdentityKey(const struct stat& identity);

// Where an item on such a file system is locked instead: "mavrel-lock-<device>-<inode>"
// (hexadecimal) in QvUserRuntimeFolder, and the same in QvUserSharedMemoryFolder. "" with the reason
// when that folder cannot be used.
std::string QvFallbackLockPath(const struct stat& identity, std::string* reason);
std::string QvSharedMemoryLockPath(const struct stat& identity, std::string* reason);
// The item's name in the abstract socket namespace (QvUserAbstractName), without its leading NUL.
std::string QvFallbackLockName(const struct stat& identity);

struct QvFileLock
{
    // Holds the lock: the one given, the first fallback file's, or the name's socket (the caller
    // closes the one given).
    int descriptor = -1;
    int besideDescriptor = -1;  // the second fallback file, where it holds the lock beside the first
    int nameDescriptor = -1;    // the name's socket, where it holds the lock beside a fallback file
    int error = 0;              // why not (EWOULDBLOCK: someone else holds it), or why the fallback holds it
    std::string fallback;       // the first fallback file's path, when the file system cannot lock and it holds it
    std::string besideFallback; // the second's
    std::string name;           // the abstract name held, when the file system cannot lock and the name holds it
    std::string nameFailure;    // why the name is not held beside a fallback file (another user holds it...)
    std::string failure;        // why not, in words (empty when the lock is held or busy)
    // Busy by the item's name alone: its holder, a process of this user or one the kernel cannot name
    // (no fallback file is held by another).
    std::optional<QvNameHolder> nameHolder;
};

// The flock call itself; tests give one that fails.
using QvFlockCall = int (*)(int descriptor, int operation);

// flock(`descriptor`, `operation`), retried on EINTR. Where the file system cannot lock, the same
// operation in the user's meeting places on behalf of `identity` (the locked item's own when null);
// the caller keeps `descriptor` open or closes it as it likes, and lets go with QvUnlockFile. Nothing
// the fallback made is left when it holds nothing.
QvFileLock QvLockFile(int descriptor, int operation, const struct stat* identity = nullptr, QvFlockCall call = nullptr);

// As QvLockFile, exclusive and without waiting, for a caller that has found that whoever holds the
// item's name (the nameHolder of a busy lock) is no holder of this lock (it does not answer as one):
// the name held by this user or by one the kernel cannot name then counts as another user's does,
// told in nameFailure, and the lock is held by the fallback files alone, or not at all.
QvFileLock QvLockFileBesideItsName(int descriptor, const struct stat* identity = nullptr, QvFlockCall call = nullptr);

// Lets go of a lock QvLockFile took (nothing when it took none): closes its descriptors, and removes
// each fallback file that nobody else holds.
void QvUnlockFile(const QvFileLock& lock);
