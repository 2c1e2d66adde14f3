#pragma once
// Where a folder lies in the file system that holds it, whatever mount shows it: the same folder
// reached through a bind mount of one of its parents, or through an overlay whose writes land in
// it, has one place. Two destinations whose places are one folder, or one inside the other, take
// each other's copies; two on one file system share its free space.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct QvFileSystemPlace
{
    // The file system, as the mount table numbers it.
    uint32_t deviceMajor = 0;
    uint32_t deviceMinor = 0;
    // The folder from that file system's root ("/" for the root itself).
    std::string folder;

    bool operator==(const QvFileSystemPlace&) const = default;
};

// The place of an existing path (links followed). An overlay's folder is placed in its upper
// folder, where what is written through the overlay lands, when that folder is found by what it is
// (QvOverlayUpperFolder, which also looks among `nearby`: the other paths given with this one),
// never by the mount table's text alone; else on the overlay itself. None when the path cannot be
// resolved or the mount table cannot be read.
std::optional<QvFileSystemPlace> QvFileSystemPlaceOf(const std::string& path,
                                                     const std::vector<std::string>& nearby = {});

// Both on one file system.
bool QvFileSystemPlacesShareFileSystem(const QvFileSystemPlace& first, const QvFileSystemPlace& second);

// `inner` is `outer` or lies inside it, on whole components, on one file system.
bool QvFileSystemPlaceHolds(const QvFileSystemPlace& outer, const QvFileSystemPlace& inner);
