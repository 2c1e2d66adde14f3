// Finding the block device behind a FUSE drive and dropping its cached pages.

#include "platform/DeviceCacheDrop.h"

#include "platform/MountTable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// The node is that block device.
bool IsBlockDevice(const std::string& node, dev_t number)
{
    struct stat info = {};
    return ::stat(node.c_str(), &info) == 0 && S_ISBLK(info.st_mode) && info.st_rdev == number;
}

} // namespace

std::optional<QvFuseBlockDevice> QvFuseBlockDeviceHolding(const std::string& path)
{
    struct stat info = {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    std::vector<QvMountEntry> entries;
    if (!QvMountTableProviderCurrent()->copyEntries(entries))
        return std::nullopt;
    // Every mount of one file system carries its device number, its type and its source.
    for (const QvMountEntry& entry : entries) {
        if (makedev(entry.fDeviceMajor, entry.fDeviceMinor) != info.st_dev)
            continue;
        const std::string& type = entry.fFileSystemType;
        if (type == "fuseblk") {
            // The source names the device as it was mounted; the kernel's own name by number
            // holds where that name no longer does (another mount namespace, a renamed node).
            const std::string byNumber =
                "/dev/block/" + std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
            for (const std::string& node : {entry.fSource, byNumber})
                if (IsBlockDevice(node, info.st_dev))
                    return QvFuseBlockDevice{node, info.st_dev};
            return QvFuseBlockDevice{entry.fSource, info.st_dev};
        }
        if (type != "fuse" && !type.starts_with("fuse."))
            return std::nullopt;
        struct stat source = {};
        if (::stat(entry.fSource.c_str(), &source) == 0 && S_ISBLK(source.st_mode))
            return QvFuseBlockDevice{entry.fSource, source.st_rdev};
        return std::nullopt;
    }
    return std::nullopt;
}

int QvDropDeviceCache(const std::string& device, dev_t number)
{
    const int descriptor = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -errno;
    struct stat info = {};
    int result = 0;
    if (::fstat(descriptor, &info) != 0)
        result = -errno;
    else if (!S_ISBLK(info.st_mode) || info.st_rdev != number)
        result = -ENODEV;
    // Dirty pages are not dropped: written out first, every page of the device can go.
    else if (::fsync(descriptor) != 0)
        result = -errno;
    else
        result = -::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED); // its error as the result
    ::close(descriptor);
    return result;
}
