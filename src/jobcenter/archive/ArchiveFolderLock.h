#pragma once
// A job holds its archive folder from the moment it makes it until its run ends, so the removal of
// half-made archive folders at start never takes a folder that a job is still writing, in this
// process or in another one on the same data folder. The hold is a flock(2) on the folder itself
// (QvLockFile: in the user's meeting places where the file system cannot lock): it ends when the
// holder releases it or its process ends, a kill included.

#include "platform/FileLock.h"

#include <sys/stat.h>

#include <cerrno>

#include <string>

class ArchiveFolderLock
{
public:
    ArchiveFolderLock() = default;
    ~ArchiveFolderLock() { release(); }
    ArchiveFolderLock(const ArchiveFolderLock&) = delete;
    ArchiveFolderLock& operator=(const ArchiveFolderLock&) = delete;

    // Holds the folder shared (any number of holders); false when it cannot be opened or locked.
    bool holdShared(const std::string& folder);
    // Takes the folder alone without waiting; false while anyone holds it, or when it cannot be
    // opened or locked.
    bool tryHoldAlone(const std::string& folder);
    void release();
    bool held() const { return fLock.descriptor != -1; }
    // The last hold failed because someone else holds the folder (not because it cannot be locked).
    bool heldByAnother() const { return !held() && fLock.error == EWOULDBLOCK; }
    // True while a lock of this process holds the folder (its job's, or a report being made).
    static bool heldHere(const std::string& folder);

private:
    bool hold(const std::string& folder, int operation);

    QvFileLock fLock;
    struct stat fFolder = {}; // the held folder's identity
};
