#include "jobcenter/archive/ArchiveFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

bool ArchiveFolderLock::hold(const std::string& folder, int operation)
{
    release();
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1)
        return false;
    int result;
    do
        result = ::flock(descriptor, operation);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(descriptor);
        return false;
    }
    fDescriptor = descriptor;
    return true;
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
    if (fDescriptor != -1)
        ::close(fDescriptor);
    fDescriptor = -1;
}
