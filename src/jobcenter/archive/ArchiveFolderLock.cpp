// The lock by which a job holds its archive folder until its run ends.

#include "jobcenter/archive/ArchiveFolderLock.h"

#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

bool ArchiveFolderLock::hold(const std::string& folder, int operation)
{
    release();
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1)
        return false;
    fLock = QvLockFile(descriptor, operation);
    if (fLock.descriptor != descriptor)
        ::close(descriptor);
    return held();
}

bool ArchiveFolderLock::holdShared(const std::string& folder)
{
    return hold(folder, LOCK_SH);
}

bool ArchiveFolderLock::tryHoldAlone(const std::string& folder)
{
    return hold(folder, LOCK_EX | LOCK_NB);
}

void ArchiveFolderLock::release()
{
    QvUnlockFile(fLock);
    fLock = QvFileLock();
}
