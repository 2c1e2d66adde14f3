#pragma once
// File and folder helpers of the in-house utility library. Copy, move, touch and link run the
// system's tools (see RunToolQuietly in foundation/ProcessUtilities.h) with "--" before the paths,
// so a path that begins with "-" is never read as an option; each is true only when its tool exits
// normally with status 0.

#include <cstdint>

// True when something exists at the path (links followed). `size` receives a file's size (0 for a
// folder) and `isFolder` whether it is a folder; both may be null and are cleared when nothing is
// there.
bool FileOrDirectoryExists(const char* path, uint64_t* size, bool* isFolder);

// Removes whatever is at the path, in-process and without following any link: a link is unlinked
// (never its target), a folder is emptied bottom-up and removed. True when nothing is left at the
// path, at once when nothing was there. Refuses (false) a null or empty path, "/" and a path whose
// last component is "." or "..".
bool RemoveFileOrDirectory(const char* path);

// A file (not a folder; links followed) owned by the super-user.
bool FileIsOwnedByRoot(const char* path);

// "cp -rf", "mv -f", "touch" and "ln -s" on the paths. False for a null or empty path.
bool CopyFileOrDirectory(const char* from, const char* to);
bool MoveFileOrDirectory(const char* from, const char* to);
bool TouchFileOrDirectory(const char* path);
bool CreateSymbolicLink(const char* target, const char* link);

// Gives the path (a link itself, never its target) to the real user, group unchanged. A refusal
// for lack of privilege counts as done; false for a null, empty or missing path.
bool RestoreFileOrDirectoryOwnership(const char* path);

// There is no invisible flag here: does nothing.
void MakeFileOrDirectoryInisible(const char* path, bool invisible);

// Both point into `path` (null for null). The text after the last "/" that is not the final
// character ("b/" for "a/b/", "/" for "/"); the path itself when it has no such "/".
const char* LastPathComponent(const char* path);
// The text after the last "." of the last component; the whole path when that has no ".".
const char* FileExtension(const char* path);
