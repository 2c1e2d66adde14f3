// The one walk over a folder tree, folder by folder in listing order.

#include "foundation/TreeWalk.h"

#include "foundation/QvPathCodes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// The folders this near the top stay open while the folders in them are walked, so a walk goes back
// up to them without opening them again; a deeper one is opened again through "..".
constexpr size_t kKeptLevels = 16;

mode_t typeFromDirectoryEntry(unsigned char type)
{
    switch (type) {
    case DT_REG:
        return S_IFREG;
    case DT_DIR:
        return S_IFDIR;
    case DT_LNK:
        return S_IFLNK;
    case DT_FIFO:
        return S_IFIFO;
    case DT_SOCK:
        return S_IFSOCK;
    case DT_CHR:
        return S_IFCHR;
    case DT_BLK:
        return S_IFBLK;
    default:
        return 0;
    }
}

int openFolder(int parent, const char* name, bool follow)
{
    int descriptor;
    do
        descriptor = openat(parent, name, kFolderFlags | (follow ? 0 : O_NOFOLLOW));
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// A folder walked into: its listing, how far it has been visited, and who it is, so that the way
// back up through ".." can be checked.
struct Level
{
    std::vector<QvTreeListing> entries;
    size_t next = 0;
    size_t pathLength = 0; // of the walk's path while this folder's entries are visited
    size_t nameOffset = 0; // where its own name begins in that path
    struct stat status = {};
    int kept = -1; // its descriptor while a folder in it is walked (the first kKeptLevels levels)
};

class Walk
{
public:
    Walk(const std::string& top, const QvTreeWalkOptions& options, QvTreeVisitor& visitor)
        : fPath(top), fOptions(options), fVisitor(visitor)
    {
    }
    ~Walk()
    {
        if (fFolder >= 0)
            close(fFolder);
        for (const Level& level : fLevels)
            if (level.kept >= 0)
                close(level.kept);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    QvError run()
    {
        const int top = openFolder(AT_FDCWD, fPath.c_str(), fOptions.followTopLink);
        if (top < 0)
            return fVisitor.failed(fPath, errno, 0);
        const int error = enter(top, fPath.size(), fPath.size());
        if (error != 0)
            return fVisitor.failed(fPath, error, 0);
        while (!fLevels.empty()) {
            Level& level = fLevels.back();
            const QvError code = level.next < level.entries.size() ? visitNext(level) : leaveFolder();
            if (code != kQvNoError)
                return code;
        }
        return kQvNoError;
    }

private:
    // Makes the open folder the current one, listed whole; the errno when that fails (the folder is
    // then closed and the current one unchanged).
    int enter(int folder, size_t pathLength, size_t nameOffset)
    {
        Level level;
        level.pathLength = pathLength;
        level.nameOffset = nameOffset;
        int error = fstat(folder, &level.status) == 0 ? QvTreeListFolder(folder, level.entries) : errno;
        if (error == 0) {
            try {
                fLevels.push_back(std::move(level));
            } catch (const std::bad_alloc&) {
                error = ENOMEM;
            }
        }
        if (error != 0) {
            close(folder);
            return error;
        }
        if (fFolder >= 0) {
            // The folder walked into lies in the one open until now.
            Level& parent = fLevels[fLevels.size() - 2];
            if (fLevels.size() - 1 <= kKeptLevels)
                parent.kept = fFolder;
            else
                close(fFolder);
        }
        fFolder = folder;
        return 0;
    }

    QvError visitNext(Level& level)
    {
        const QvTreeListing& listed = level.entries[level.next++];
        fPath.resize(level.pathLength);
        if (fPath.empty() || fPath.back() != '/')
            fPath += '/';
        const size_t nameOffset = fPath.size();
        fPath += listed.name;
        if (!fVisitor.wants(listed.name, fPath))
            return kQvNoError;
        const size_t depth = fLevels.size();

        struct stat status = {};
        mode_t type = listed.type;
        const bool examine = fOptions.examine || type == 0;
        if (examine) {
            if (fstatat(fFolder, listed.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return fVisitor.failed(fPath, errno, depth);
            type = status.st_mode & S_IFMT;
        }
        bool descend = false;
        const QvTreeEntry entry{fPath, listed.name, fFolder, type, examine ? &status : nullptr, depth};
        QvError code = fVisitor.visit(entry, descend);
        if (code != kQvNoError || !descend || type != S_IFDIR)
            return code;

        const int child = openFolder(fFolder, listed.name.c_str(), false);
        const int error = child >= 0 ? enter(child, fPath.size(), nameOffset) : errno;
        return error == 0 ? kQvNoError : fVisitor.failed(fPath, error, depth);
    }

    // Goes back up to the parent of the current folder and tells the visitor the folder is done.
    QvError leaveFolder()
    {
        Level finished = std::move(fLevels.back());
        fLevels.pop_back();
        if (fLevels.empty())
            return kQvNoError; // the top folder: the caller's to deal with

        Level& parent = fLevels.back();
        // Its parent kept open is checked through the folder's "..", a parent no longer open is
        // opened again through it.
        const bool kept = parent.kept >= 0;
        const int up = kept ? parent.kept : openFolder(fFolder, "..", false);
        struct stat status = {};
        const int examined = kept     ? fstatat(fFolder, "..", &status, AT_SYMLINK_NOFOLLOW)
                             : up < 0 ? -1
                                      : fstat(up, &status);
        if (examined != 0 || status.st_dev != parent.status.st_dev || status.st_ino != parent.status.st_ino) {
            if (up >= 0 && !kept)
                close(up);
            // Moved out of its parent meanwhile: the rest of the parent is out of reach.
            fPath.resize(parent.pathLength);
            const QvError code = fVisitor.failed(fPath, ENOENT, fLevels.size() - 1);
            return code != kQvNoError ? code : kQvWalkPathVanished;
        }
        close(fFolder);
        fFolder = up;
        parent.kept = -1;

        fPath.resize(finished.pathLength);
        const std::string_view name = std::string_view(fPath).substr(finished.nameOffset);
        const QvTreeEntry entry{fPath, name, fFolder, S_IFDIR, &finished.status, fLevels.size()};
        return fVisitor.leave(entry);
    }

    std::string fPath;
    const QvTreeWalkOptions& fOptions;
    QvTreeVisitor& fVisitor;
    std::vector<Level> fLevels;
    int fFolder = -1; // the current folder, the deepest level
};

} // namespace

int QvTreeListFolder(int folder, std::vector<QvTreeListing>& entries)
{
    entries.clear();
    const int copy = fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = copy >= 0 ? fdopendir(copy) : nullptr;
    if (listing == nullptr) {
        const int error = errno;
        if (copy >= 0)
            close(copy);
        return error;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> owner(listing, closedir);
    // The copy shares its position with the folder's descriptor, which may have been read before.
    rewinddir(listing);
    try {
        for (;;) {
            errno = 0;
            const dirent* entry = readdir(listing);
            if (entry == nullptr) {
                // A listing that breaks off would silently leave items out: all or nothing.
                const int error = errno;
                if (error != 0)
                    entries.clear();
                return error;
            }
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
                entries.push_back({entry->d_name, typeFromDirectoryEntry(entry->d_type)});
        }
    } catch (const std::bad_alloc&) {
        entries.clear();
        return ENOMEM;
    }
}

QvError QvWalkTree(const std::string& top, const QvTreeWalkOptions& options, QvTreeVisitor& visitor)
{
    try {
        Walk walk(top, options, visitor);
        return walk.run();
    } catch (const std::bad_alloc&) {
        return visitor.failed(top, ENOMEM, 0);
    }
}
