// File and folder helpers that copy, move, touch and link through the system's tools.

#include "foundation/ProcessFileUtilities.h"

#include "foundation/ProcessUtilities.h"
#include "foundation/TreeWalk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// File and folder helpers on paths. Existence, ownership and removal call stat, lstat, unlink and
// lchown directly. Removing a folder walks it with QvWalkTree and the TreeRemoval visitor, which
// unlinks entries bottom-up, then removes the folder itself; NothingAt then judges success by
// whether anything is left at the path. Copy, move, touch and link run the system tools through
// RunToolQuietly, with "--" before the paths so that a path starting with "-" is not read as an
// option. The name helpers return pointers into the string they are given.
bool NothingAt(const std::string& path)
{
    struct stat status = {};
    // ENOTDIR also counts as absent: when part of the path is not a folder, nothing can exist at
    // it.
    return lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Empties a folder bottom-up through the tree walk, which never follows a link: links and files
// are unlinked relative to their folder, each folder once it has been walked. Whatever cannot go
// is left and the walk goes on; removedAll() tells.
class TreeRemoval final : public QvTreeVisitor
{
public:
    QvError visit(const QvTreeEntry& entry, bool& descend) override
    {
        // Folders are not removed on the visit, only descended into; leave removes each one after
        // its contents.
        if (entry.type == S_IFDIR)
            descend = true;
        else
            remove(entry, 0);
        return kQvNoError;
    }
    QvError leave(const QvTreeEntry& folder) override
    {
        remove(folder, AT_REMOVEDIR);
        return kQvNoError;
    }
    // An entry the walk could not reach is only recorded, and returning no error keeps the walk
    // going.
    QvError failed(const std::string&, int, size_t) override
    {
        fRemovedAll = false;
        return kQvNoError;
    }
    bool removedAll() const { return fRemovedAll; }

private:
    void remove(const QvTreeEntry& entry, int flags)
    {
        // ENOENT counts as removed, since an entry already gone leaves nothing behind.
        if (unlinkat(entry.folder, std::string(entry.name).c_str(), flags) != 0 && errno != ENOENT)
            fRemovedAll = false;
    }

    bool fRemovedAll = true;
};

bool RemoveTree(const std::string& path)
{
    TreeRemoval removal;
    const QvError code = QvWalkTree(path, QvTreeWalkOptions{}, removal);
    // rmdir runs first, so the top folder is tried even when something inside failed; the result
    // is true only when all three succeed.
    return rmdir(path.c_str()) == 0 && code == kQvNoError && removal.removedAll();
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
    // "a/b///" becomes "a/b", and "///" becomes "/", which is then refused.
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    const size_t slash = target.rfind('/');
    const std::string last = slash == std::string::npos ? target : target.substr(slash + 1);
    // Root and any path ending in "." or ".." are refused; "a/.." would name the parent of "a".
    if (target == "/" || last == "." || last == "..")
        return false;

    struct stat status = {};
    if (lstat(target.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    if (S_ISDIR(status.st_mode))
        RemoveTree(target);
    else
        unlink(target.c_str());
    // The result depends on what is left at the path, not on what unlink or RemoveTree returned.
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
    // Folders never count here, even when owned by root; stat follows a link to its target.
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
    // The dot is searched only after the last slash, so "dir.d/file" has no extension and gives
    // the whole path, while "a.tar.gz" gives "gz".
    return dot != nullptr ? dot + 1 : path;
}
