// The lock by which a job holds its archive folder until its run ends.

#include "jobcenter/archive/ArchiveFolderLock.h"

#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <utility>

namespace {

// The folders this process holds, by device and inode, with the number of its holds on each.
struct HeldHere
{
    std::mutex fMutex;
    std::map<std::pair<dev_t, ino_t>, int> fCounts;
};

HeldHere& Held()
{
    static HeldHere* held = new HeldHere; // never destroyed: locks may be let go during exit
    return *held;
}

} // namespace

bool ArchiveFolderLock::hold(const std::string& folder, int operation)
{
    release();
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor == -1)
        return false;
    if (::fstat(descriptor, &fFolder) != 0) {
        ::close(descriptor);
        return false;
    }
    fLock = QvLockFile(descriptor, operation);
    if (fLock.descriptor != descriptor)
        ::close(descriptor);
    if (held()) {
        std::lock_guard<std::mutex> guard(Held().fMutex);
        ++Held().fCounts[{fFolder.st_dev, fFolder.st_ino}];
    }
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

bool ArchiveFolderLock::heldHere(const std::string& folder)
{
    struct stat identity = {};
    if (::stat(folder.c_str(), &identity) != 0)
        return false;
    std::lock_guard<std::mutex> guard(Held().fMutex);
    return Held().fCounts.count({identity.st_dev, identity.st_ino}) != 0;
}

void ArchiveFolderLock::release()
{
    if (held()) {
        std::lock_guard<std::mutex> guard(Held().fMutex);
        const auto found = Held().fCounts.find({fFolder.st_dev, fFolder.st_ino});
        if (found != Held().fCounts.end() && --found->second == 0)
            Held().fCounts.erase(found);
    }
    QvUnlockFile(fLock);
    fLock = QvFileLock();
}
