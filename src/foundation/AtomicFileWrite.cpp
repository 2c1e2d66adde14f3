// Whole-file replacement through a synced temporary file renamed over the target.

#include "foundation/AtomicFileWrite.h"

#include "foundation/ShellServices.h"
#include "foundation/SyncedTemporaryFile.h"
#include "platform/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// The piece size passed to QvFileIOWriteFully: 16 << 20 bytes, which is 16 MiB.
constexpr size_t kPieceSize = size_t(16) << 20;
// "." + name + "." + 8 hex digits + ".tmp": the length of everything but the name.
constexpr size_t kTemporaryNameExtra = 14;

// Matching names are collected first and unlinked only after closedir, so the folder does not
// change while readdir walks it. Each candidate is removed only when QvIsAbandonedTemporary
// accepts it.
void RemoveLeftovers(const std::string& folder, const std::string& name)
{
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(directory)) {
        if (QvIsAtomicWriteTemporaryName(entry->d_name, name))
            stale.emplace_back(entry->d_name);
    }
    closedir(directory);
    for (const std::string& entry : stale) {
        const std::string path = folder + "/" + entry;
        if (QvIsAbandonedTemporary(path))
            unlink(path.c_str());
    }
}

} // namespace

bool QvIsAtomicWriteTemporaryName(const std::string& entry)
{
    // The shape is checked from the end: a leading '.', a ".tmp" suffix and a '.' 13 characters
    // from the end, in front of the 8 hex digits. Since the extra part is 14 characters, the
    // shortest name accepted wraps a one-character name, as in ".a.0123abcd.tmp" (15 characters).
    if (entry.size() <= kTemporaryNameExtra || entry[0] != '.' || entry.compare(entry.size() - 4, 4, ".tmp") != 0 ||
        entry[entry.size() - 13] != '.')
        return false;
    // Only lowercase hex digits are accepted.
    for (size_t index = entry.size() - 12; index < entry.size() - 4; ++index) {
        const char digit = entry[index];
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')))
            return false;
    }
    return true;
}

bool QvIsAtomicWriteTemporaryName(const std::string& entry, const std::string& fileName)
{
    // The length test fixes where the file name ends, so that the name must fill positions 1
    // through fileName.size() exactly. For "a", the entry ".a.b.0123abcd.tmp" has 17 characters,
    // not 15, and is refused.
    return entry.size() == fileName.size() + kTemporaryNameExtra && QvIsAtomicWriteTemporaryName(entry) &&
           entry.compare(1, fileName.size(), fileName) == 0;
}

QvError QvAtomicWriteFile(const std::string& path, const void* bytes, size_t length)
{
    // Null bytes with length 0 write an empty file. Null bytes with a length are refused before
    // anything is created.
    if (bytes == nullptr && length > 0)
        return kQvAtomicWriteNotCreated;
    // All the bytes go through the sink in one call. A failed write becomes kQvAtomicWriteFailed,
    // which abandons the temporary file.
    return QvAtomicWriteFileFrom(
        path, [&](const QvAtomicWriteSink& sink) { return sink(bytes, length) ? kQvNoError : kQvAtomicWriteFailed; });
}

QvAtomicFileReplacement::QvAtomicFileReplacement() : fIO(QvFileIODefault()) {}

QvError QvAtomicFileReplacement::begin(const std::string& path)
{
    // Abandoning first means a reused object never leaves its earlier temporary file behind. A
    // path ending in '/' names a folder, not a file.
    abandon();
    if (path.empty() || path.back() == '/')
        return kQvAtomicWriteNotCreated;
    try {
        // A folder standing at the path is someone's data: never replaced here.
        struct stat status = {};
        // lstat does not follow links, so only a real folder at the path counts here; a link to a
        // folder does not.
        if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return kQvAtomicWriteNotCreated;

        std::string folder, name;
        QvSplitFolderAndName(path, folder, name);
        if (!fFile.create(folder, name))
            return kQvAtomicWriteNotCreated;
        fPath = path;
        return kQvNoError;
    } catch (const std::bad_alloc&) {
        abandon();
        return kQvAtomicWriteNoMemory;
    }
}

QvError QvAtomicFileReplacement::commit()
{
    // If no file is open, or the sync or the rename fails, the temporary file is abandoned and the
    // target keeps its old content.
    if (fFile.descriptor() < 0 || !fFile.sync() || fIO.renameReplacing(AT_FDCWD, fFile.path(), fPath) != 0) {
        abandon();
        return kQvAtomicWriteFailed;
    }
    fFile.placed();
    std::string folder, name;
    try {
        QvSplitFolderAndName(fPath, folder, name);
    } catch (const std::bad_alloc&) {
        return kQvAtomicWriteNoMemory;
    }
    // The new file is in place, but its name is not on the medium until its folder is synced:
    // without that a power cut may bring back the old file, so the write has not succeeded.
    if (const int failed = QvSyncFolder(folder); failed != 0) {
        QvLog("The folder of '%s' could not be synced after it was written: %s", fPath.c_str(), std::strerror(failed));
        return kQvAtomicWriteFailed;
    }
    try {
        // Tidying runs only after the folder sync, so a crashed run's leftovers go only once this
        // write is durable.
        RemoveLeftovers(folder, name);
    } catch (const std::bad_alloc&) {
        // The file is in place and its folder synced; only the tidying was skipped.
    }
    return kQvNoError;
}

void QvAtomicFileReplacement::abandon()
{
    fFile.discard();
}

QvError QvAtomicWriteFileFrom(const std::string& path, const std::function<QvError(const QvAtomicWriteSink&)>& produce)
{
    QvAtomicFileReplacement replacement;
    const QvError begun = replacement.begin(path);
    if (begun != kQvNoError)
        return begun;
    QvError produced = kQvNoError;
    try {
        const int descriptor = replacement.descriptor();
        // The sink writes straight to the temporary file's descriptor, and produce may call it any
        // number of times.
        produced = produce([descriptor](const void* bytes, size_t length) {
            return QvFileIOWriteFully(descriptor, bytes, length, kPieceSize) >= 0;
        });
    } catch (const std::bad_alloc&) {
        produced = kQvAtomicWriteNoMemory;
    }
    // A failure code from produce, or a memory failure, abandons the file before commit, so
    // partial content never gets the target's name.
    if (produced != kQvNoError) {
        replacement.abandon();
        return produced;
    }
    return replacement.commit();
}
