#pragma once
// Whole-file replacement (configuration files, whole-file buffers): the new content is written to a temporary
// file ".<name>.<8 hex digits>.tmp" beside the target, synced and renamed over it, and the folder is
// synced, so a crash, a full disk or a refused write leaves the old file or the new one, never a mix.

#include "foundation/QvError.h"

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

// True when `entry` (a bare file name) is a temporary file of QvAtomicWriteFile for `fileName`.
bool QvIsAtomicWriteTemporaryName(const std::string& entry, const std::string& fileName);
