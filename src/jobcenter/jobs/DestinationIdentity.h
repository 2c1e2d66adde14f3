#pragma once
// Two destinations of a job must be two places. The same folder can be reached by many paths (the
// same text twice, "x/./y", a symbolic link, a bind mount) that no comparison of texts sees; the
// folder's device and inode, links followed, are the same on every one of them.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The indexes of the first two paths (in order of the second) that are one folder, or none. A path
// that cannot be examined is one of its own.
std::optional<std::pair<size_t, size_t>> QvFirstPathsThatAreOneFolder(const std::vector<std::string>& paths);
