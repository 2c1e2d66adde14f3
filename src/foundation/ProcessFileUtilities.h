#pragma once
// Process, file and bundle helpers of the in-house utility library. For now the two file helpers
// that the whole-file writer and the log file need; the rest of the family joins them here.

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
