// The largest file a destination's file system can hold.

#include "platform/FileSizeLimit.h"

#include "platform/MountTable.h"

namespace {

// FAT keeps a file's size in 32 bits, so its largest file is one byte short of 4 GiB.
constexpr uint64_t kFatLargestFile = 4294967295ull; // 2^32 - 1

} // namespace

std::optional<QvFileSizeLimit> QvFileSizeLimitForType(std::string_view type)
{
    // The kernel's two FAT drivers and the FUSE one all get this one limit. Any other type, ext4
    // or tmpfs for instance, gets none.
    if (type == "vfat" || type == "msdos" || type == "fuse.fusefat")
        return QvFileSizeLimit{"FAT", kFatLargestFile};
    return std::nullopt;
}

std::optional<QvFileSizeLimit> QvFileSizeLimitForPath(const std::string& path)
{
    QvMountEntry entry;
    // A path whose mount cannot be found gives no limit rather than a guessed one.
    if (QvMountTableLookUp(path, entry) != QvMountLookupResult::kFound)
        return std::nullopt;
    return QvFileSizeLimitForType(entry.fFileSystemType);
}
