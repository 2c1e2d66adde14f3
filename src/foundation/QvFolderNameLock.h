#pragma once
// The lock under which a name in a folder is found free and taken, where the file system offers no
// way to take a name without replacing (QvRenameNoReplace): one lock per folder, found by the
// folder's identity (device and inode, whatever path reaches it), between the threads of this
// program, and an exclusive flock on the folder between processes. The flock is only ever tried,
// never waited for: another program that holds the folder (a shared lock of a reader is enough)
// holds only the names in that folder, and only up to the wait's patience or its cancel.

#include <chrono>
#include <functional>
#include <string>

class QvFileIO;

// How long a name waits for its folder.
constexpr std::chrono::milliseconds kQvFolderLockPatience{10000};
struct QvFolderLockWait
{
    // The longest a folder may stay held by another program, counted from when this program first
    // found it held, so every name in a folder held that long fails at once rather than each after
    // a wait of its own.
    std::chrono::milliseconds patience = kQvFolderLockPatience;
    // Not waiting at all: a folder held now (and not yet for the whole patience) gives -EBUSY, for
    // the caller to try again later and name elsewhere meanwhile.
    bool tryOnly = false;
    // Asked whenever the folder is found held; true ends the wait with -ECANCELED.
    std::function<bool()> cancelled;
};

class QvFolderNameLock
{
public:
    // Locks the folder `folder` (a descriptor, see QvFileIO) or, for AT_FDCWD, the folder `name` lies
    // in, opened for the lock.
    QvFolderNameLock(QvFileIO& io, int folder, const std::string& name, const QvFolderLockWait& wait);
    ~QvFolderNameLock();
    QvFolderNameLock(const QvFolderNameLock&) = delete;
    QvFolderNameLock& operator=(const QvFolderNameLock&) = delete;

    // 0 while held. Else: -EBUSY (held now, with `tryOnly`), -EWOULDBLOCK (held by another program
    // for the whole patience), -ECANCELED (cancelled while held), -ETIMEDOUT (this program's own
    // naming there took the whole patience), or the negative errno of opening, examining or locking
    // the folder.
    int result() const { return fResult; }

private:
    QvFileIO& fIO;
    int fFolder;
    int fOwned;
    int fResult = 0;
    unsigned long long fDevice = 0;
    unsigned long long fInode = 0;
};
