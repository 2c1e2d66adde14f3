#pragma once
// Whole-file replacement (configuration files, whole-file buffers): the new content is written to a temporary
// file ".<name>.<8 hex digits>.tmp" beside the target, synced and renamed over it, and the folder is
// synced, so a crash, a full disk or a refused write leaves the old file or the new one, never a mix.

#include "foundation/QvError.h"
#include "foundation/SyncedTemporaryFile.h"

#include <cstddef>
#include <functional>
#include <string>

constexpr QvError kQvAtomicWriteNotCreated = 137; // temporary file not created, or a folder at the path
constexpr QvError kQvAtomicWriteFailed = 15;      // write, fsync or rename failed
constexpr QvError kQvAtomicWriteNoMemory = 94;

// Replaces the file at `path` with the bytes. On failure the temporary file is removed and the
// target is untouched. After a success, temporary files of the same pattern left by a crashed run
// are removed. New files get mode 0664 less the umask.
QvError QvAtomicWriteFile(const std::string& path, const void* bytes, size_t length);

// Takes bytes for the temporary file; false when they could not be written.
using QvAtomicWriteSink = std::function<bool(const void* bytes, size_t length)>;
// The same for content made piece by piece and never held whole: `produce` writes it through the
// sink. Its non-zero code, or a sink that failed (kQvAtomicWriteFailed), abandons the temporary
// file and is returned; the target is then untouched.
QvError QvAtomicWriteFileFrom(const std::string& path, const std::function<QvError(const QvAtomicWriteSink&)>& produce);

// The same replacement made in steps, for a writer that produces the content through calls of its own
// (a report): begin() creates the temporary file, the writer writes to descriptor(), commit() syncs,
// closes and renames it over the target. One neither committed nor abandoned is abandoned when
// destroyed, so its temporary file never outlives it (a kill leaves it, under its temporary name).
class QvFileIO;

class QvAtomicFileReplacement
{
public:
    QvAtomicFileReplacement();
    // The rename goes through `io` (a test's layer sees the moment between sync and rename).
    explicit QvAtomicFileReplacement(QvFileIO& io) : fIO(io) {}
    ~QvAtomicFileReplacement() = default;
    QvAtomicFileReplacement(const QvAtomicFileReplacement&) = delete;
    QvAtomicFileReplacement& operator=(const QvAtomicFileReplacement&) = delete;

    // Abandons any earlier one, then creates the temporary file beside `path`: 137 when it cannot be
    // made or a folder stands at the path.
    QvError begin(const std::string& path);
    // The temporary file's descriptor, -1 when none is open.
    int descriptor() const { return fFile.descriptor(); }
    // 15 when the sync or the rename fails; the temporary file is then removed and the target left
    // as it was. The file stays locked until it has its name, so no other writer's tidying takes it
    // for a leftover meanwhile. Temporary files of the target left by a crashed run are removed.
    QvError commit();
    // Closes and removes the temporary file, if any.
    void abandon();

private:
    QvFileIO& fIO;
    std::string fPath;
    QvSyncedTemporaryFile fFile;
};

// True when `entry` (a bare file name) is a temporary file of QvAtomicWriteFile for `fileName`.
bool QvIsAtomicWriteTemporaryName(const std::string& entry, const std::string& fileName);
// True when `entry` is a temporary file of QvAtomicWriteFile for any file name.
bool QvIsAtomicWriteTemporaryName(const std::string& entry);
