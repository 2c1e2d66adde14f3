#pragma once
// The largest file a destination's file system can hold, where that is smaller than a card's clips
// may be. FAT keeps a file's size in 32 bits: 4 GiB less one byte, whether the kernel mounts it
// (vfat, msdos) or FUSE does (fusefat). Linux has no call that says so: pathconf's
// _PC_FILESIZEBITS answers from a table of file-system magic numbers and gives 32 for every one it
// does not know (tmpfs and any FUSE file system among them), and statfs names a FUSE mount only as
// FUSE. The mount table's type (with its FUSE subtype) tells.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct QvFileSizeLimit
{
    std::string fileSystem; // the file system's name for people ("FAT")
    uint64_t largestFile = 0;
};

// The limit of a mount table type ("vfat", "fuse.fusefat", ...); none for a type without one.
std::optional<QvFileSizeLimit> QvFileSizeLimitForType(std::string_view type);
// The limit of the file system that holds the path (see QvMountTableLookUp); none when its type has
// none or its mount cannot be found.
std::optional<QvFileSizeLimit> QvFileSizeLimitForPath(const std::string& path);
