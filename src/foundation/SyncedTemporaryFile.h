#pragma once
// A new file made beside its final place under a hidden temporary name, synced, and only then put in
// place: the one way this program writes a file safely (configuration files, reports, copied items).

#include <sys/types.h>

#include <string>

// ".<name>.<8 hex digits>.tmp" in the folder of the final name, flock(2)ed by its writer from its
// creation until it has its final name (QvIsAbandonedTemporary tells a leftover from one being
// written, however long its sync takes). Until placed() it is removed when discarded or destroyed, so
// a failed write never leaves a partial file under the final name (a kill leaves it, under its
// temporary name, which the archive and the writers recognise).
class QvSyncedTemporaryFile
{
public:
    QvSyncedTemporaryFile() = default;
    ~QvSyncedTemporaryFile() { discard(); }
    QvSyncedTemporaryFile(const QvSyncedTemporaryFile&) = delete;
    QvSyncedTemporaryFile& operator=(const QvSyncedTemporaryFile&) = delete;

    // Discards any earlier one, then creates the temporary file for `name` in `folder`; false (errno
    // set) when it cannot be made.
    bool create(const std::string& folder, const std::string& name, mode_t mode = 0664);
    // The open file, -1 when none is open.
    int descriptor() const { return fDescriptor; }
    const std::string& path() const { return fPath; }
    // Syncs the file, which stays open and locked for its rename; false when the sync fails (a late
    // write error shows here), and the file is then discarded.
    bool sync();
    // The file has been renamed to its final name: it is closed, which lets its lock go, and nothing
    // is removed any more.
    void placed();
    // Closes and removes the file, if any.
    void discard();

private:
    std::string fPath;
    int fDescriptor = -1;
};

// Syncs `folder`, so that the names made in it (a file renamed or created there, a folder made
// there) are on the medium: until then a power cut or a pulled drive may lose them. 0, or the errno
// of the open or of the sync; a caller counts a write whose folder could not be synced as failed.
[[nodiscard]] int QvSyncFolder(const std::string& folder);

// Splits a path into its folder ("." when it has none) and its last name.
void QvSplitFolderAndName(const std::string& path, std::string& folder, std::string& name);

// A temporary file that no writer holds any more: unlocked (or on a file system that cannot lock)
// and not written for a minute, so a writer of the same name that is still at work, even one that
// has only just made it, keeps its file.
bool QvIsAbandonedTemporary(const std::string& path);
