// Copying, moving and removing lists of paths, as the file-manager operations do.

#include "foundation/FileManagerOperations.h"

#include "foundation/DirectoryWalk.h"
#include "foundation/ProcessFileUtilities.h"
#include "foundation/QvFileSystem.h"
#include "foundation/QvPathCodes.h"
#include "foundation/QvPathNames.h"
#include "foundation/QvRenameNoReplace.h"
#include "foundation/QvString.h"
#include "foundation/ShellServices.h"
#include "foundation/SyncedTemporaryFile.h"
#include "foundation/TreeWalk.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool hasNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

bool nothingAt(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

class Descriptor
{
public:
    explicit Descriptor(int descriptor) : fDescriptor(descriptor) {}
    ~Descriptor()
    {
        if (fDescriptor >= 0)
            close(fDescriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fDescriptor; }
    bool valid() const { return fDescriptor >= 0; }

private:
    int fDescriptor;
};

// Copies the content, permissions and times of a regular file into a new file (never over an existing
// one): written and synced under a temporary name beside the target, then named. A failed copy leaves
// nothing behind.
bool copyRegularFile(const std::string& source, const std::string& target, const struct stat& sourceStatus)
{
    // Non-blocking and checked: if the source was swapped for a FIFO meanwhile, this never waits.
    Descriptor input(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (!input.valid() || fstat(input.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_dev != sourceStatus.st_dev || opened.st_ino != sourceStatus.st_ino || !nothingAt(target))
        return false;
    std::string folder, name;
    QvSplitFolderAndName(target, folder, name);
    QvSyncedTemporaryFile output;
    if (!output.create(folder, name, 0600))
        return false;

    bool copied = true;
    try {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t count = read(input.get(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0) {
                copied = count == 0;
                break;
            }
            if (QvFileIOWriteFully(output.descriptor(), buffer.data(), static_cast<size_t>(count)) < 0) {
                copied = false;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        copied = false;
    }
    const struct timespec times[2] = {opened.st_atim, opened.st_mtim};
    copied = copied && fchmod(output.descriptor(), opened.st_mode & 07777) == 0 &&
             futimens(output.descriptor(), times) == 0 && output.sync();
    if (!copied || QvRenameNoReplace(QvFileIODefault(), output.path(), target) != 0)
        return false;
    output.placed();
    return true;
}

bool copySymbolicLink(const std::string& source, const std::string& target, const struct stat& sourceStatus)
{
    // The size lstat gives may be 0 for some file systems: grow until the text fits.
    std::vector<char> text(std::max<size_t>(static_cast<size_t>(sourceStatus.st_size) + 1, 256));
    for (;;) {
        const ssize_t length = readlink(source.c_str(), text.data(), text.size());
        if (length < 0)
            return false;
        if (static_cast<size_t>(length) < text.size()) {
            text[static_cast<size_t>(length)] = '\0';
            break;
        }
        text.resize(text.size() * 2);
    }
    return symlink(text.data(), target.c_str()) == 0;
}

bool copyFolder(const std::string& source, const std::string& target);

// A copy counts once its name is on the medium: its folder is synced (a failure is logged).
bool syncFolderOf(const std::string& path)
{
    const std::string folder = QvPathParentFolder(path);
    if (const int failed = QvSyncFolder(folder); failed != 0) {
        QvLog("The folder '%s' could not be synced after '%s' was copied there: %s", folder.c_str(),
              std::string(QvPathLastComponent(path)).c_str(), std::strerror(failed));
        return false;
    }
    return true;
}

bool copyItem(const std::string& source, const std::string& target)
{
    struct stat status;
    if (lstat(source.c_str(), &status) != 0)
        return false;
    if (S_ISLNK(status.st_mode))
        return copySymbolicLink(source, target, status);
    if (S_ISREG(status.st_mode))
        return copyRegularFile(source, target, status) && syncFolderOf(target);
    if (S_ISDIR(status.st_mode))
        return copyFolder(source, target);
    return false;
}

// A folder made by a folder copy, with the mode and times it takes once its content is in.
struct CopiedFolder
{
    std::string path;
    struct stat source;
};

// Copies what lies below the folder `source` into the empty folder `target`. Folders are made
// writable for the owner and listed in `folders` in the order they were made. Anything but files,
// folders and links (FIFOs, sockets, device nodes) fails the copy: opening a FIFO would block, and a
// copy that silently leaves something out must not count as done.
class FolderCopy final : public QvTreeVisitor
{
public:
    FolderCopy(const std::string& source, const std::string& target, std::vector<CopiedFolder>& folders)
        : fRelativeStart(source.empty() || source.back() != '/' ? source.size() + 1 : source.size()), fTarget(target),
          fFolders(folders)
    {
    }

    QvError visit(const QvTreeEntry& entry, bool& descend) override
    {
        const std::string copy = fTarget + "/" + entry.path.substr(fRelativeStart);
        const struct stat& status = *entry.status;
        bool copied = false;
        if (S_ISDIR(status.st_mode)) {
            copied = mkdir(copy.c_str(), 0700) == 0;
            if (copied) {
                fFolders.push_back({copy, status});
                descend = true;
            }
        } else if (S_ISLNK(status.st_mode)) {
            copied = copySymbolicLink(entry.path, copy, status);
        } else if (S_ISREG(status.st_mode)) {
            copied = copyRegularFile(entry.path, copy, status);
        }
        return copied ? kQvNoError : kQvFileManagerCopyFailed;
    }

    QvError failed(const std::string&, int, size_t) override { return kQvFileManagerCopyFailed; }

private:
    size_t fRelativeStart; // where an entry's path below the source begins
    const std::string& fTarget;
    std::vector<CopiedFolder>& fFolders;
};

bool copyFolderContent(const std::string& source, const std::string& target, std::vector<CopiedFolder>& folders)
{
    FolderCopy copy(source, target, folders);
    QvTreeWalkOptions options;
    options.examine = true;
    return QvWalkTree(source, options, copy) == kQvNoError;
}

// Syncs each folder and gives it its source's permissions and times; deepest first, so a folder
// turns read-only only after everything inside it was written.
bool finishFolders(const std::vector<CopiedFolder>& folders)
{
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        Descriptor descriptor(open(folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const struct timespec times[2] = {folder->source.st_atim, folder->source.st_mtim};
        if (!descriptor.valid() || fsync(descriptor.get()) != 0 ||
            fchmod(descriptor.get(), folder->source.st_mode & 07777) != 0 || futimens(descriptor.get(), times) != 0)
            return false;
    }
    return true;
}

// Takes a partial copy away; its folders become writable first so that their content can go.
void discardPartialCopy(const std::string& path, const std::vector<CopiedFolder>& folders)
{
    for (const CopiedFolder& folder : folders)
        chmod(folder.path.c_str(), 0700);
    RemoveFileOrDirectory(path.c_str());
}

// Copies a folder with everything in it. The copy is built under a temporary name beside the
// target and renamed into place only when complete, never over something that exists: the target
// either is the whole copy or was never there. Links are copied as links, never followed.
bool copyFolder(const std::string& source, const std::string& target)
{
    if (!nothingAt(target))
        return false;
    const std::string parent = QvPathParentFolder(target);
    // A copy into the folder itself (or below it) would copy itself without end.
    std::unique_ptr<char, void (*)(void*)> realSource(realpath(source.c_str(), nullptr), free);
    std::unique_ptr<char, void (*)(void*)> realParent(realpath(parent.c_str(), nullptr), free);
    if (!realSource || !realParent || CFURLIsWithinURL(realSource.get(), realParent.get(), nullptr))
        return false;

    std::string partial = parent + "/.mavrel-copy-XXXXXX";
    if (mkdtemp(partial.data()) == nullptr)
        return false;
    struct stat status;
    std::vector<CopiedFolder> folders;
    bool copied = lstat(source.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (copied) {
        folders.push_back({partial, status});
        copied = copyFolderContent(source, partial, folders) && finishFolders(folders) &&
                 renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    }
    if (!copied) {
        discardPartialCopy(partial, folders);
        return false;
    }
    return syncFolderOf(target);
}

bool moveItem(const std::string& source, const std::string& target)
{
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // The file system cannot refuse to replace: check first (a narrow race, never a silent one
        // in the common case).
        if (!nothingAt(target))
            return false;
        return rename(source.c_str(), target.c_str()) == 0;
    }
    if (errno != EXDEV)
        return false;
    if (!copyItem(source, target))
        return false;
    if (unlink(source.c_str()) == 0)
        return true;
    unlink(target.c_str());
    return false;
}

// "<folder>/<last component>", or "" when there is no such path.
std::string targetPathFor(const std::string& path, const std::string& folder)
{
    const std::string name(QvPathLastComponent(path));
    if (name.empty() || folder.empty())
        return {};
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

QvError transferItems(const std::vector<std::string>& paths, const std::string& folder,
                      bool (*transfer)(const std::string&, const std::string&), QvError failure)
{
    try {
        return traverseItems(paths, [&](const std::string& path) {
            const std::string target = targetPathFor(path, folder);
            if (target.empty() || hasNul(target))
                return kQvFileManagerCannotRemove;
            return transfer(path, target) ? kQvNoError : failure;
        });
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

} // namespace

bool doesPathExist(const std::string& path, bool isDirectory)
{
    struct stat status;
    return !path.empty() && !hasNul(path) && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) == isDirectory;
}

QvError removeAllPathsFrom(const std::vector<std::string>& paths)
{
    try {
        for (size_t index = 0; index < paths.size(); ++index) {
            QvError code = kQvNoError;
            const std::string path = stringObjectAtIndex(paths, index, &code);
            if (code != kQvNoError)
                return code;
            if (hasNul(path) || RecursivelyRemovePath(path.c_str()) != kQvNoError)
                return kQvFileManagerCannotRemove;
        }
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvFileManagerCannotRemove;
    }
}

QvError traverseItems(const std::vector<std::string>& paths,
                      const std::function<QvError(const std::string& path)>& handler)
{
    for (const std::string& path : paths) {
        if (!handler || !doesPathExist(path, false))
            return kQvFileManagerNotAFile;
        const QvError code = handler(path);
        if (code != kQvNoError)
            return code;
    }
    return kQvNoError;
}

QvError moveItems(const std::vector<std::string>& paths, const std::string& folder)
{
    return transferItems(paths, folder, moveItem, kQvFileManagerMoveFailed);
}

QvError copyItems(const std::vector<std::string>& paths, const std::string& folder)
{
    try {
        for (const std::string& path : paths) {
            // Unlike the other operations this takes folders, and links as they are.
            struct stat status;
            if (path.empty() || hasNul(path) || lstat(path.c_str(), &status) != 0)
                return kQvFileManagerNotAFile;
            const std::string target = targetPathFor(path, folder);
            if (target.empty() || hasNul(target))
                return kQvFileManagerCannotRemove;
            if (!copyItem(path, target))
                return kQvFileManagerCopyFailed;
        }
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        return kQvFileManagerCopyFailed;
    }
}

QvError createDirectory(const std::string& path)
{
    if (path.empty() || hasNul(path))
        return kQvFileManagerNotAFile;
    return CreateDirectory(path.c_str(), true, nullptr) ? kQvNoError : kQvFileManagerNotAFile;
}

bool isWithinURL(const std::string& receiver, const std::string& url, QvError* error)
{
    return CFURLIsWithinURL(receiver, url, error);
}
