#pragma once
// Two sources, or two destinations, of a job must be two places apart. The same folder can be
// reached by many paths (the same text twice, "x/./y", a symbolic link, a bind mount, an overlay
// and the upper folder its writes land in) that no comparison of texts sees: the folder's device
// and inode, links followed, and its place in its file system (see FileSystemPlace) are the same
// on every one of them. A folder inside another is found by the places.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct QvPathsGivenTwice
{
    size_t outer = 0; // the index of the path that is or holds the other
    size_t inner = 0;
    bool same = false; // one place, not one inside the other
};

// The first two paths (in order of the later one) that are one place or one inside the other, or
// none. A path that cannot be examined is one of its own.
std::optional<QvPathsGivenTwice> QvFirstPathsGivenTwice(const std::vector<std::string>& paths);
