// Renaming a finished file without replacing what is at its name, with fallbacks for file systems that refuse.

#include "foundation/QvRenameNoReplace.h"

#include "foundation/QvPathNames.h"
#include "platform/FileIO.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

namespace {

bool FlagRefused(int result)
{
    return result == -EINVAL || result == -ENOSYS || result == -EOPNOTSUPP;
}

bool LinksRefused(int result)
{
    return result == -EPERM || result == -EOPNOTSUPP || result == -ENOSYS;
}

void SetMethod(QvRenameMethod* method, QvRenameMethod value)
{
    if (method != nullptr)
        *method = value;
}

// Held from the check of a name to its rename: two threads of this program never both find one
// name free.
std::mutex& CheckedRenames()
{
    static std::mutex mutex;
    return mutex;
}

// An advisory lock (flock) on an open folder, waited for; 0 or the negative errno. Between processes of
// one machine it holds on local file systems and through FUSE.
int Lock(int folder, int operation)
{
    int result = 0;
    do
        result = ::flock(folder, operation);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : -errno;
}

// The same between processes: an exclusive lock on the folder the name lies in, which every process
// of this program takes for its check and rename there. Released (and its own descriptor closed)
// when it leaves scope.
class FolderLock
{
public:
    FolderLock(QvFileIO& io, int folder, const std::string& to) : fIO(io), fFolder(folder)
    {
        if (fFolder == AT_FDCWD) {
            fOwned = io.openFolder(QvPathParentFolder(to));
            fFolder = fOwned;
        }
        fResult = fFolder < 0 ? fFolder : Lock(fFolder, LOCK_EX);
    }
    ~FolderLock()
    {
        if (fResult == 0)
            Lock(fFolder, LOCK_UN);
        if (fOwned >= 0)
            fIO.closeFile(fOwned);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // 0 while held, else the negative errno of the open or the lock.
    int result() const { return fResult; }

private:
    QvFileIO& fIO;
    int fFolder;
    int fOwned = kQvNoDescriptor;
    int fResult = 0;
};

} // namespace

int QvRenameNoReplace(QvFileIO& io, int folder, const std::string& from, const std::string& to, QvRenameMethod* method)
{
    int result = io.renameNoReplace(folder, from, to);
    if (!FlagRefused(result)) {
        SetMethod(method, QvRenameMethod::kNoReplaceFlag);
        return result;
    }
    // A link refuses a taken name just as the flag does.
    result = io.linkFile(folder, from, to);
    if (result == 0) {
        // Should the old name stay, it is a second name of the whole file, never a partial one.
        io.removeFile(folder, from);
        SetMethod(method, QvRenameMethod::kHardLink);
        return 0;
    }
    if (!LinksRefused(result))
        return result;

    // Nothing is made under the name before the rename: a kill at any moment leaves the file whole
    // under its old name, or whole under the new one.
    std::lock_guard<std::mutex> guard(CheckedRenames());
    // A folder that cannot be locked is not named in: without the lock another program could find
    // the same name free and one of the two files would be replaced.
    const FolderLock folderLock(io, folder, to);
    if (folderLock.result() != 0)
        return folderLock.result();
    struct stat taken = {};
    result = io.statNameAt(folder, to, &taken);
    if (result == 0)
        return -EEXIST;
    if (result != -ENOENT)
        return result;
    result = io.renameReplacing(folder, from, to);
    if (result == 0)
        SetMethod(method, QvRenameMethod::kCheckedRename);
    return result;
}

int QvRenameNoReplace(QvFileIO& io, const std::string& from, const std::string& to, QvRenameMethod* method)
{
    return QvRenameNoReplace(io, AT_FDCWD, from, to, method);
}
