#pragma once
// Existence and kind tests, the kind of a path relative to the mounted volumes, sizes and counts,
// and creating and removing files and folders. Paths are byte strings and are never cut; a path
// the kernel refuses (too long, no access) is reported, never shortened. The mount table comes
// from the current provider (platform/MountTable.h).
//
// A null or empty path is simply false unless said otherwise. A std::string path holding a NUL
// byte names nothing (false). Codes: foundation/QvPathCodes.h.

#include "foundation/QvPathNames.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Existence and kind ----

// Something can be examined at the path (stat succeeds; links followed).
bool PathExists(const char* path);
bool PathExists(const std::string& path);
// A regular file (links followed).
bool IsFile(const char* path);
// A directory (links followed).
bool IsDirectory(const char* path);
bool IsDirectory(const std::string& path);
// The path itself is a symbolic link (also a dangling one).
bool IsSymbolicLink(const char* path);
bool IsSymbolicLink(const std::string& path);
// The last component (after the last "/") begins with ".".
bool IsPathHidden(const char* path, QvError* error);
bool IsPathHidden(const std::string& path, QvError* error);
// The last component begins with "._"; 191 when there is no last component (null, empty, trailing "/").
bool ContainsIgnoredPrefix(const char* path, QvError* error);
bool ContainsIgnoredPrefix(const std::string& path, QvError* error);

// 0 for a regular file; 2 for a directory whose mount (the longest mount point holding its
// resolved path, on whole components) is a volume; 1 for any other directory; -1 for anything
// else (FIFO, socket, device node) with code 0. On failure -1 with -27 when the path does not
// exist, -2 when it cannot be examined, -22 for a null path or an unreadable mount table.
QvFileSystemType QvFileSystemGetType(const char* path, QvError* error);

// Copies the mount point holding the path ("/" included) into `buffer` of `bufferSize` bytes.
// The buffer is cleared first. False with -50 for no buffer or one too small (the mount path is
// never cut), -2 when the path (or its mount) cannot be examined, -22 when the mount table cannot
// be read.
bool QvFileSystemGetMountPathForSubpath(const char* path, char* buffer, size_t bufferSize, QvError* error);

// ---- Sizes and counts ----

// The size in bytes (links followed); 202 when the path cannot be examined.
uint64_t FileSize(const char* path, QvError* error);
uint64_t FileSize(const std::string& path, QvError* error);
// 1 for a regular file; for a directory the number of its entries other than "." and ".." (not
// recursive); 170 when it cannot be opened or read through, or is neither; 72 for a null path.
uint64_t CountItemsInPath(const char* path, QvError* error);

// ---- Creation and removal ----

// True when a directory is at the path afterwards (something else there is a failure, 170).
// Without `recursive` the parent must exist; with it, missing parents are made first. Mode 0755.
// 72 for a null or empty path.
bool CreateDirectory(const char* path, bool recursive, QvError* error);

// Creates the file, or empties an existing one (callers use it for new files). With `withParent`
// the parent folder is made first when it is not a directory (its code on failure). 167 when the
// file cannot be opened or is not a regular file (a FIFO is never opened for writing, so this
// never blocks); 72 for a null or empty path.
bool CreateFile(const char* path, bool withParent, QvError* error);

// Removes whatever is at the path, never following a symbolic link (a link is removed, not its
// target). 0 when nothing remains at the path (also when nothing was there), -8 otherwise; 72
// for a null or empty path.
QvError RecursivelyRemovePath(const char* path);

// Error logging of the platform this was designed on; nothing to log here.
template <typename... Arguments>
inline void DLogCFError(const Arguments&...)
{
}
