// Temporary files beside their final place, synced before they are named.

#include "foundation/SyncedTemporaryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

uint32_t RandomWord()
{
    uint32_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof word)) {
        // Entropy pool not ready: the name only has to be unlikely, O_EXCL makes it safe.
        struct timespec now = {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        word = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(getpid() << 16);
    }
    return word;
}

} // namespace

bool QvSyncedTemporaryFile::create(const std::string& folder, const std::string& name, mode_t mode)
{
    discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", RandomWord());
        std::string path;
        path.append(folder).append("/.").append(name).append(".").append(suffix).append(".tmp");
        fDescriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fDescriptor >= 0) {
            // Held while it is written, so another writer of the same name never takes it for what
            // a killed writer left (where the file system cannot lock, only its age tells).
            flock(fDescriptor, LOCK_EX | LOCK_NB);
            fPath = std::move(path);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool QvSyncedTemporaryFile::sync()
{
    if (fDescriptor < 0)
        return false;
    if (fsync(fDescriptor) != 0) {
        const int failed = errno;
        discard();
        errno = failed;
        return false;
    }
    return true;
}

void QvSyncedTemporaryFile::placed()
{
    // The content was synced before the rename: the close has nothing left to report.
    if (fDescriptor >= 0)
        close(fDescriptor);
    fDescriptor = -1;
    fPath.clear();
}

void QvSyncedTemporaryFile::discard()
{
    if (fDescriptor >= 0)
        close(fDescriptor);
    fDescriptor = -1;
    if (!fPath.empty())
        unlink(fPath.c_str());
    fPath.clear();
}

int QvSyncFolder(const std::string& folder)
{
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    int result = 0;
    while (fsync(descriptor) != 0) {
        if (errno != EINTR) {
            result = errno;
            break;
        }
    }
    close(descriptor);
    return result;
}

void QvSplitFolderAndName(const std::string& path, std::string& folder, std::string& name)
{
    // Built by position, not by assigning literals: g++ 12 warns falsely (-Wrestrict) on those here.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.assign(1, '.');
        name = path;
        return;
    }
    folder = path.substr(0, slash == 0 ? 1 : slash);
    name = path.substr(slash + 1);
}

bool QvIsAbandonedTemporary(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    bool abandoned = false;
    struct stat status = {};
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && time(nullptr) - status.st_mtime >= 60) {
        const bool locked = flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        abandoned = locked || (errno != EWOULDBLOCK && errno != EINTR);
    }
    close(descriptor);
    return abandoned;
}
