#pragma once
// Gives a finished file its name without ever replacing what is at that name, also on file systems
// that refuse the no-replace flag (exFAT through FUSE answers EINVAL) and hard links (FAT, exFAT).

#include <string>

class QvFileIO;

// How the name was taken.
enum class QvRenameMethod
{
    kNoReplaceFlag, // renameat2 with RENAME_NOREPLACE
    kHardLink,      // link, then unlink of the old name
    kReservation,   // the name reserved with O_CREAT | O_EXCL, then the file renamed over the reservation
};

// Moves the file named `from` to the name `to` in `folder` (a folder descriptor, see QvFileIO). 0
// when `to` names the file; -EEXIST when something is at `to` (nothing moved, nothing replaced);
// another negative errno when the move failed, with the file still at `from` and no reservation left
// behind.
int QvRenameNoReplace(QvFileIO& io, int folder, const std::string& from, const std::string& to,
                      QvRenameMethod* method = nullptr);
// The same for two paths in one folder.
int QvRenameNoReplace(QvFileIO& io, const std::string& from, const std::string& to, QvRenameMethod* method = nullptr);
