// Existence and kind tests, mount paths, sizes and counts, and creating and removing files and folders.

#include "foundation/QvFileSystem.h"

#include "foundation/ProcessFileUtilities.h"
#include "platform/MountTable.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Deleter for the unique_ptr in CountItemsInPath, so the handle from opendir is closed on every
// return, including the error returns.
struct DirectoryCloser
{
    void operator()(DIR* directory) const { closedir(directory); }
};

// The C form of a string path, or null when a NUL byte would cut it to another path.
const char* pathText(const std::string& path)
{
    return path.find('\0') == std::string::npos ? path.c_str() : nullptr;
}

// Null and empty text fail before stat is called. stat follows symbolic links, so a link reports
// its target's kind, and a dangling link counts as absent.
bool statPath(const char* path, struct stat& status)
{
    return path != nullptr && path[0] != '\0' && stat(path, &status) == 0;
}

// Takes the string as it is, without the NUL check of pathText, and follows links like stat.
bool isDirectory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// mkdir that also accepts a directory made meanwhile by someone else.
bool makeDirectory(const std::string& path)
{
    // The mode 0755 is further reduced by the umask. EEXIST is accepted only when a directory
    // stands there, so a plain file already at the path still fails.
    return mkdir(path.c_str(), 0755) == 0 || (errno == EEXIST && isDirectory(path));
}

} // namespace

bool PathExists(const char* path)
{
    struct stat status;
    return statPath(path, status);
}

// A path holding a NUL byte becomes null through pathText and reports false, rather than testing
// the shorter path before the NUL.
bool PathExists(const std::string& path)
{
    return PathExists(pathText(path));
}

bool IsFile(const char* path)
{
    struct stat status;
    return statPath(path, status) && S_ISREG(status.st_mode);
}

bool IsDirectory(const char* path)
{
    struct stat status;
    return statPath(path, status) && S_ISDIR(status.st_mode);
}

bool IsDirectory(const std::string& path)
{
    return IsDirectory(pathText(path));
}

// Unlike statPath, lstat looks at the link itself, so a dangling link still counts as a link.
bool IsSymbolicLink(const char* path)
{
    struct stat status;
    return path != nullptr && path[0] != '\0' && lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
}

bool IsSymbolicLink(const std::string& path)
{
    return IsSymbolicLink(pathText(path));
}

// Only the last component is tested: "/a/.b" is hidden, "/.a/b" is not. A null path returns false
// with code 0.
bool IsPathHidden(const char* path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    return path != nullptr && QvPathLastComponent(path).starts_with('.');
}

bool IsPathHidden(const std::string& path, QvError* error)
{
    QvErrorSet(error, kQvNoError);
    return QvPathLastComponent(path).starts_with('.');
}

// True for a last component starting "._", such as "/x/._file". An empty last component is an
// error (kQvPathNoLastComponent), not a plain false with code 0.
bool ContainsIgnoredPrefix(const char* path, QvError* error)
{
    if (path == nullptr || QvPathLastComponent(path).empty()) {
        QvErrorSet(error, kQvPathNoLastComponent);
        return false;
    }
    QvErrorSet(error, kQvNoError);
    return QvPathLastComponent(path).starts_with("._");
}

bool ContainsIgnoredPrefix(const std::string& path, QvError* error)
{
    if (QvPathLastComponent(path).empty()) {
        QvErrorSet(error, kQvPathNoLastComponent);
        return false;
    }
    QvErrorSet(error, kQvNoError);
    return QvPathLastComponent(path).starts_with("._");
}

// A null or empty path gives kQvPathNoURL. A stat failure from ENOENT or ENOTDIR means absent; any
// other errno means not examinable. Non-directories other than regular files are unknown with code
// 0.
QvFileSystemType QvFileSystemGetType(const char* path, QvError* error)
{
    if (path == nullptr || path[0] == '\0') {
        QvErrorSet(error, kQvPathNoURL);
        return kQvFileSystemTypeUnknown;
    }
    struct stat status;
    if (stat(path, &status) != 0) {
        QvErrorSet(error, errno == ENOENT || errno == ENOTDIR ? kQvPathDoesNotExist : kQvPathNotExaminable);
        return kQvFileSystemTypeUnknown;
    }
    QvErrorSet(error, kQvNoError);
    if (S_ISREG(status.st_mode))
        return kQvFileSystemTypeFile;
    if (!S_ISDIR(status.st_mode))
        return kQvFileSystemTypeUnknown;

    // For a directory, the mount table decides between volume and directory. An unreadable table,
    // or an allocation failure, falls through to kQvPathNoURL.
    try {
        QvMountEntry mount;
        switch (QvMountTableLookUp(path, mount)) {
        case QvMountLookupResult::kFound:
            return QvMountEntryIsVolume(mount) ? kQvFileSystemTypeVolume : kQvFileSystemTypeDirectory;
        case QvMountLookupResult::kNoMount:
            return kQvFileSystemTypeDirectory;
        case QvMountLookupResult::kPathNotExaminable:
            QvErrorSet(error, kQvPathNotExaminable);
            return kQvFileSystemTypeUnknown;
        case QvMountLookupResult::kTableUnreadable:
            break;
        }
    } catch (const std::bad_alloc&) {
    }
    QvErrorSet(error, kQvPathNoURL);
    return kQvFileSystemTypeUnknown;
}

// Copies the mount point of the path's file system, NUL included, into the caller's buffer. The
// buffer is emptied first, so every later failure leaves "".
bool QvFileSystemGetMountPathForSubpath(const char* path, char* buffer, size_t bufferSize, QvError* error)
{
    if (buffer == nullptr || bufferSize == 0) {
        QvErrorSet(error, kQvPathDoesNotFit);
        return false;
    }
    buffer[0] = '\0';
    if (path == nullptr || path[0] == '\0') {
        QvErrorSet(error, kQvPathNotExaminable);
        return false;
    }
    try {
        QvMountEntry mount;
        switch (QvMountTableLookUp(path, mount)) {
        case QvMountLookupResult::kFound:
            // Room is needed for the terminator: a 10-character mount point needs a bufferSize of
            // at least 11.
            if (mount.fMountPoint.size() >= bufferSize) {
                QvErrorSet(error, kQvPathDoesNotFit);
                return false;
            }
            memcpy(buffer, mount.fMountPoint.c_str(), mount.fMountPoint.size() + 1);
            QvErrorSet(error, kQvNoError);
            return true;
        case QvMountLookupResult::kTableUnreadable:
            QvErrorSet(error, kQvPathNoURL);
            return false;
        // Both this case and kNoMount end as kQvPathNotExaminable below.
        case QvMountLookupResult::kPathNotExaminable:
        case QvMountLookupResult::kNoMount:
            break;
        }
    } catch (const std::bad_alloc&) {
    }
    QvErrorSet(error, kQvPathNotExaminable);
    return false;
}

// The size comes from stat, so a link gives its target's size. Failure returns 0 with
// kQvPathSizeUnknown, so a 0 with code 0 means an empty file.
uint64_t FileSize(const char* path, QvError* error)
{
    struct stat status;
    if (!statPath(path, status)) {
        QvErrorSet(error, kQvPathSizeUnknown);
        return 0;
    }
    QvErrorSet(error, kQvNoError);
    return static_cast<uint64_t>(status.st_size);
}

uint64_t FileSize(const std::string& path, QvError* error)
{
    return FileSize(pathText(path), error);
}

// A regular file counts as 1. Otherwise the directory's own entries are counted, hidden ones
// included, skipping "." and ".." and not descending into subfolders.
uint64_t CountItemsInPath(const char* path, QvError* error)
{
    if (path == nullptr) {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return 0;
    }
    struct stat status;
    if (statPath(path, status) && S_ISREG(status.st_mode)) {
        QvErrorSet(error, kQvNoError);
        return 1;
    }
    const std::unique_ptr<DIR, DirectoryCloser> folder(opendir(path));
    if (!folder) {
        QvErrorSet(error, kQvDirectoryCannotBeCreated);
        return 0;
    }
    uint64_t count = 0;
    for (;;) {
        // readdir returns null both at the end of the listing and on an error. Clearing errno
        // before each call lets the check after the loop tell the two apart.
        errno = 0;
        const dirent* entry = readdir(folder.get());
        if (entry == nullptr)
            break;
        if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    // A listing that broke off is no count.
    if (errno != 0) {
        QvErrorSet(error, kQvDirectoryCannotBeCreated);
        return 0;
    }
    QvErrorSet(error, kQvNoError);
    return count;
}

bool CreateDirectory(const char* path, bool recursive, QvError* error)
{
    if (path == nullptr || path[0] == '\0') {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return false;
    }
    try {
        // Trailing slashes are trimmed, but a lone "/" is kept: "/a/b//" becomes "/a/b".
        std::string target = path;
        while (target.size() > 1 && target.back() == '/')
            target.pop_back();

        bool made = isDirectory(target);
        if (!made && recursive) {
            // Each missing folder from the top down, as `mkdir -p` does.
            made = true;
            // For "/a/b/c", the slashes at 2 and 4 give the parents "/a" and "/a/b" before the
            // target itself. The search starts at 1 to skip the root, and a slash that follows
            // another slash adds no parent. A failure stops the loop.
            for (size_t slash = target.find('/', 1); made && slash != std::string::npos;
                 slash = target.find('/', slash + 1)) {
                const std::string parent = target.substr(0, slash);
                if (target[slash - 1] != '/' && !isDirectory(parent))
                    made = makeDirectory(parent);
            }
            made = made && makeDirectory(target);
        } else if (!made) {
            // Without recursion only the last folder is made, so a missing parent makes it fail.
            made = makeDirectory(target);
        }
        QvErrorSet(error, made ? kQvNoError : kQvDirectoryCannotBeCreated);
        return made;
    } catch (const std::bad_alloc&) {
        QvErrorSet(error, kQvDirectoryCannotBeCreated);
        return false;
    }
}

// Creates the file, or truncates an existing one to empty. The mode 0666 is further reduced by the
// umask.
bool CreateFile(const char* path, bool withParent, QvError* error)
{
    if (path == nullptr || path[0] == '\0') {
        QvErrorSet(error, kQvPathNullOrEmpty);
        return false;
    }
    if (withParent) {
        try {
            // The parent is made recursively only when missing. Its code is passed on, or
            // kQvDirectoryCannotBeCreated if it reported none.
            const std::string parent = QvPathParentFolder(path);
            QvError code = kQvNoError;
            if (!isDirectory(parent) && !CreateDirectory(parent.c_str(), true, &code)) {
                QvErrorSet(error, code != kQvNoError ? code : kQvDirectoryCannotBeCreated);
                return false;
            }
        } catch (const std::bad_alloc&) {
            QvErrorSet(error, kQvDirectoryCannotBeCreated);
            return false;
        }
    }

    // Non-blocking: opening a FIFO for writing would otherwise wait for a reader forever.
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        QvErrorSet(error, kQvFileCannotBeCreated);
        return false;
    }
    struct stat status;
    // Success needs the opened object to be a regular file and the close to succeed. A FIFO or
    // device that opened still reports kQvFileCannotBeCreated.
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    const bool closed = close(descriptor) == 0;
    QvErrorSet(error, regular && closed ? kQvNoError : kQvFileCannotBeCreated);
    return regular && closed;
}

QvError RecursivelyRemovePath(const char* path)
{
    if (path == nullptr || path[0] == '\0')
        return kQvPathNullOrEmpty;
    RemoveFileOrDirectory(path);
    // Judged by what is left, whatever the removal reported.
    struct stat status;
    // Only ENOENT from lstat counts as removed. Anything still present, even a dangling link, or
    // any other lstat error gives kQvFileManagerCannotRemove.
    if (lstat(path, &status) != 0 && errno == ENOENT)
        return kQvNoError;
    return kQvFileManagerCannotRemove;
}
