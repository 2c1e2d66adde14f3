#include "foundation/ProcessFileUtilities.h"

#include "foundation/ProcessUtilities.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool NothingAt(const std::string& path)
{
    struct stat status = {};
    return lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Empties and removes a folder. Entries are reached relative to their folder's descriptor and
// folders are opened with O_NOFOLLOW, so a link swapped in during the walk is never followed. The
// walk keeps its own stack instead of recursing: a tree's depth is not ours to choose.
bool RemoveTree(const std::string& path)
{
    const int top = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (top < 0)
        return false;
    DIR* topFolder = fdopendir(top);
    if (topFolder == nullptr) {
        close(top);
        return false;
    }
    struct Level
    {
        DIR* folder;
        std::string name; // within the parent level
    };
    std::vector<Level> stack{{topFolder, {}}};
    bool removedAll = true;
    while (!stack.empty()) {
        DIR* folder = stack.back().folder;
        errno = 0;
        const dirent* entry = readdir(folder);
        if (entry == nullptr) {
            if (errno != 0)
                removedAll = false;
            const std::string name = stack.back().name;
            closedir(folder);
            stack.pop_back();
            if (!stack.empty() && unlinkat(dirfd(stack.back().folder), name.c_str(), AT_REMOVEDIR) != 0)
                removedAll = false;
            continue;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const int parent = dirfd(folder);
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat status = {};
            isFolder = fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        }
        if (!isFolder) {
            if (unlinkat(parent, name, 0) != 0 && errno != ENOENT)
                removedAll = false;
            continue;
        }
        const int child = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* childFolder = child >= 0 ? fdopendir(child) : nullptr;
        if (childFolder == nullptr) {
            if (child >= 0)
                close(child);
            removedAll = false;
            continue;
        }
        stack.push_back({childFolder, name});
    }
    return rmdir(path.c_str()) == 0 && removedAll;
}

} // namespace

bool FileOrDirectoryExists(const char* path, uint64_t* size, bool* isFolder)
{
    if (size != nullptr)
        *size = 0;
    if (isFolder != nullptr)
        *isFolder = false;
    struct stat status = {};
    if (path == nullptr || *path == '\0' || stat(path, &status) != 0)
        return false;
    const bool folder = S_ISDIR(status.st_mode);
    if (size != nullptr)
        *size = folder ? 0 : static_cast<uint64_t>(status.st_size);
    if (isFolder != nullptr)
        *isFolder = folder;
    return true;
}

bool RemoveFileOrDirectory(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    // Trailing slashes would make lstat follow a link to a folder.
    std::string target(path);
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    const size_t slash = target.rfind('/');
    const std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
    if (target == "/" || last == "." || last == "..")
        return false;

    struct stat status = {};
    if (lstat(target.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (S_ISDIR(status.st_mode))
        RemoveTree(target);
    else
        unlink(target.c_str());
    return NothingAt(target);
}

namespace {

bool given(const char* path)
{
    return path != nullptr && *path != '\0';
}

} // namespace

bool FileIsOwnedByRoot(const char* path)
{
    struct stat status = {};
    return given(path) && stat(path, &status) == 0 && !S_ISDIR(status.st_mode) && status.st_uid == 0;
}

bool CopyFileOrDirectory(const char* from, const char* to)
{
    return given(from) && given(to) && RunToolQuietly("/bin/cp", {"cp", "-rf", "--", from, to});
}

bool MoveFileOrDirectory(const char* from, const char* to)
{
    return given(from) && given(to) && RunToolQuietly("/bin/mv", {"mv", "-f", "--", from, to});
}

bool TouchFileOrDirectory(const char* path)
{
    return given(path) && RunToolQuietly("/usr/bin/touch", {"touch", "--", path});
}

bool CreateSymbolicLink(const char* target, const char* link)
{
    return given(target) && given(link) && RunToolQuietly("/bin/ln", {"ln", "-s", "--", target, link});
}

bool RestoreFileOrDirectoryOwnership(const char* path)
{
    if (!given(path))
        return false;
    if (lchown(path, getuid(), static_cast<gid_t>(-1)) == 0)
        return true;
    return errno == EPERM;
}

void MakeFileOrDirectoryInisible(const char*, bool) {}

const char* LastPathComponent(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const size_t length = std::strlen(path);
    // The last "/" that is not the final character.
    for (size_t index = length; index-- > 0;) {
        if (path[index] == '/' && index + 1 < length)
            return path + index + 1;
    }
    return path;
}

const char* FileExtension(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* dot = std::strrchr(slash != nullptr ? slash : path, '.');
    return dot != nullptr ? dot + 1 : path;
}
