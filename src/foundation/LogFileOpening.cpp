// The safe opening of a log or lock file in a folder that others may write to.

#include "foundation/LogFile.h"

#include "foundation/QvPathNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr mode_t kLogFileMode = 0664;

// A file may be ours when this user owns it or, run as root, when the owner of its folder does
// (root gives the files it makes in a user's folder to that user).
bool ownedByUs(const struct stat& file, const std::string& path)
{
    if (file.st_uid == geteuid())
        return true;
    struct stat folder = {};
    return geteuid() == 0 && stat(QvPathParentFolder(path).c_str(), &folder) == 0 && folder.st_uid == file.st_uid;
}

// A file this process has just made gets the log's mode and, run as root into a user's folder, that
// user as owner. Both are best effort: a refusal never costs the log.
void adjustNewFile(int descriptor, const std::string& path)
{
    (void)fchmod(descriptor, kLogFileMode);
    struct stat folder = {};
    if (geteuid() == 0 && stat(QvPathParentFolder(path).c_str(), &folder) == 0)
        (void)fchown(descriptor, folder.st_uid, folder.st_gid);
}

int openRetried(const std::string& path, int flags)
{
    int descriptor;
    do
        descriptor = open(path.c_str(), flags, kLogFileMode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

// Log and lock files may lie in a folder that others write to, where anyone may plant a link, a
// pipe, a file of their own or a second name of someone's file.
int LogFileOpenOwnFile(const std::string& path, int flags, bool* refused)
{
    if (refused != nullptr)
        *refused = false;
    const int common = flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int descriptor = openRetried(path, common);
        if (descriptor >= 0) {
            struct stat file = {};
            const bool examined = fstat(descriptor, &file) == 0;
            if (examined && S_ISREG(file.st_mode) && file.st_nlink == 1 && ownedByUs(file, path))
                return descriptor;
            close(descriptor);
            if (examined && S_ISREG(file.st_mode) && file.st_nlink == 0)
                continue; // removed meanwhile: made again
            if (refused != nullptr)
                *refused = true;
            return -1;
        }
        if (errno != ENOENT) {
            // A link (ELOOP), a folder, or a pipe without a reader is nothing to write a log into.
            if (refused != nullptr)
                *refused = errno == ELOOP || errno == EISDIR || errno == ENXIO;
            return -1;
        }
        descriptor = openRetried(path, common | O_CREAT | O_EXCL);
        if (descriptor >= 0) {
            adjustNewFile(descriptor, path);
            return descriptor;
        }
        if (errno != EEXIST)
            return -1;
        // Something was made at the path meanwhile: examined on the next attempt.
    }
    return -1;
}
