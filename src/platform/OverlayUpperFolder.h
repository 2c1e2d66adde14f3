#pragma once
// The folder an overlay's writes land in (its upper folder), found by what it is, in this program's
// own mount namespace. The mount table holds that folder only as the text the overlay was mounted
// with: relative to wherever the mounting program stood, or a path in another mount namespace, where
// the same text may name another folder or none. The overlay itself tells which folder it is: the
// file handle of its root names the upper folder's inode, its generation and its file system (Linux
// 6.5 and later; before, only the inode number its root shows). A folder is taken for the upper one
// only when its own handle and file system are those (or, without a handle, when the mount table's
// text names it and its inode number is that one).

#include "platform/MountTable.h"

#include <optional>
#include <string>
#include <vector>

// The upper folder of `overlay`, an entry of `entries`, as a path resolved here; none when the
// overlay has none, its root is shown by no mount here, or no folder looked at is it. Looked for
// where the mount table's text names it (from the root; a relative text from each folder from the
// one holding the overlay's mount point up, and from each of `nearby` and the folders above it),
// and among `nearby` and the folders above them: paths given beside the overlay's, one of which may
// be the upper folder or lie in it.
std::optional<std::string> QvOverlayUpperFolder(const QvMountEntry& overlay, const std::vector<QvMountEntry>& entries,
                                                const std::vector<std::string>& nearby);
