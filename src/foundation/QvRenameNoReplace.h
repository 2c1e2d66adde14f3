#pragma once
// Gives a finished file its name without ever replacing what is at that name, also on file systems
// that refuse the no-replace flag (exFAT through FUSE answers EINVAL) and hard links (FAT, exFAT).
// Nothing stands under the name until the whole file does, whichever way is taken.

#include "foundation/QvFolderNameLock.h"

#include <string>

class QvFileIO;

// How the name was taken.
enum class QvRenameMethod
{
    kNoReplaceFlag, // renameat2 with RENAME_NOREPLACE
    kHardLink,      // link, then unlink of the old name
    // The name found free (fstatat, links not followed), then a plain rename, both under the folder's
    // lock (QvFolderNameLock: one per folder in this program, an exclusive flock between
    // processes), so no two jobs of this program, in one process or in several on one machine, take
    // one name. A folder that cannot be locked is not named in (the error of the lock), and one
    // another program holds is waited for only as `wait` says. Another program that does not take
    // the lock and makes the same name in the instant between the two would lose its file.
    kCheckedRename,
};

// Moves the file named `from` to the name `to` in `folder` (a folder descriptor, see QvFileIO). 0
// when `to` names the file; -EEXIST when something is at `to` (nothing moved, nothing replaced);
// another negative errno when the move failed, with the file still at `from` and nothing new at
// `to`: among them the folder lock's -EBUSY, -EWOULDBLOCK, -ECANCELED and -ETIMEDOUT.
int QvRenameNoReplace(QvFileIO& io, int folder, const std::string& from, const std::string& to,
                      QvRenameMethod* method = nullptr, const QvFolderLockWait& wait = {});
// The same for two paths in one folder.
int QvRenameNoReplace(QvFileIO& io, const std::string& from, const std::string& to, QvRenameMethod* method = nullptr,
                      const QvFolderLockWait& wait = {});
