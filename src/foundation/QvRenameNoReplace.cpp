// Renaming a finished file without replacing what is at its name, with fallbacks for file systems that refuse.

#include "foundation/QvRenameNoReplace.h"

#include "platform/FileIO.h"

#include <sys/stat.h>

#include <cerrno>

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

} // namespace

int QvRenameNoReplace(QvFileIO& io, int folder, const std::string& from, const std::string& to, QvRenameMethod* method,
                      const QvFolderLockWait& wait)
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
    // under its old name, or whole under the new one. A folder that cannot be locked is not named
    // in: without the lock another program could find the same name free and one of the two files
    // would be replaced.
    const QvFolderNameLock folderLock(io, folder, to, wait);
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

int QvRenameNoReplace(QvFileIO& io, const std::string& from, const std::string& to, QvRenameMethod* method,
                      const QvFolderLockWait& wait)
{
    return QvRenameNoReplace(io, AT_FDCWD, from, to, method, wait);
}
