#pragma once
// File-manager operations over lists of paths, as free functions over strings. Codes:
// foundation/QvPathCodes.h.

#include "foundation/QvError.h"

#include <functional>
#include <string>
#include <vector>

// True when the path exists (links followed) and whether it is a directory equals `isDirectory`.
bool doesPathExist(const std::string& path, bool isDirectory);

// Removes every path in order, never following a symbolic link (a link goes, not its target). A
// path where nothing is left counts as removed. -8 at the first path that cannot be removed;
// 2029 for an empty element.
QvError removeAllPathsFrom(const std::vector<std::string>& paths);

// For each path in order: when it exists and is not a directory (links followed), the handler's
// result; otherwise -2. The first non-zero result ends the walk and is returned.
QvError traverseItems(const std::vector<std::string>& paths,
                      const std::function<QvError(const std::string& path)>& handler);

// Moves (copies) each path in order to "<folder>/<last component>". The target must not exist;
// nothing is ever overwritten. A symbolic link is copied as a link, never followed; a file keeps
// its permissions and times and is synced to disk before a copy counts as done.
// A move traverses the paths (traverseItems: no folders) and renames; across file systems it copies
// and removes the source only once the copy is complete (when the source cannot be removed, the
// copy is taken back and the move fails).
// A copy also takes folders, with everything in them: the copy is built under a temporary name
// beside the target and appears whole or not at all. A folder holding a FIFO, socket or device
// node, or a copy into the copied folder itself, fails.
// -7 (move) or -13 (copy) when an item fails, -8 when the target path cannot be made, -2 for a
// missing path (and, for a move, a folder).
QvError moveItems(const std::vector<std::string>& paths, const std::string& folder);
QvError copyItems(const std::vector<std::string>& paths, const std::string& folder);

// 0 when the path is a directory afterwards (missing parents are made); -2 when something else is
// there or it cannot be made.
QvError createDirectory(const std::string& path);

// True when `url` is `receiver` or lies inside it, on whole components of the absolute normalised
// paths; -22 when a path has no absolute form.
bool isWithinURL(const std::string& receiver, const std::string& url, QvError* error);
