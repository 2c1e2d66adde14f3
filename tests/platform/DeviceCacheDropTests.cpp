// The block device behind a FUSE drive, found by the file system's device number in a fixture mount
// table over a real temporary folder, and the drop refused where there is no block device.

#include "platform/DeviceCacheDrop.h"

#include "platform/MountTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

using namespace mavrel::test;

namespace {

std::string Text(const std::optional<QvFuseBlockDevice>& device)
{
    if (!device)
        return "none";
    return device->path + " " + std::to_string(major(device->number)) + ":" + std::to_string(minor(device->number));
}

// A folder whose file system is mounted as `type` from `source`: which device a FUSE program serves
// it from. "same" is a block node of the folder's own device number, "other" one of 7:42.
TEST(DeviceCacheDrop, TheDeviceBehindAFuseDriveIsFoundByItsNumber)
{
    ScopedTempDir temp;
    struct stat folder = {};
    ASSERT_EQ(::stat(temp.path().c_str(), &folder), 0);
    const std::string same = temp / "same";
    const std::string other = temp / "other";
    if (::mknod(same.c_str(), S_IFBLK | 0600, folder.st_dev) != 0 ||
        ::mknod(other.c_str(), S_IFBLK | 0600, makedev(7, 42)) != 0)
        GTEST_SKIP() << "block device nodes cannot be made here: " << std::strerror(errno);
    const std::string number = std::to_string(major(folder.st_dev)) + ":" + std::to_string(minor(folder.st_dev));
    const std::string own = same + " " + number;

    struct Case
    {
        const char* name;
        const char* type;
        std::string source;
        std::string found;
    };
    const Case cases[] = {
        {"fuseblk from its device", "fuseblk", same, own},
        // Not that device: named as the table names it, so the drop is refused, not skipped.
        {"fuseblk whose source is another device", "fuseblk", other, other + " " + number},
        {"fuse over a block device", "fuse.exfat", other, other + " 7:42"},
        {"fuse over no device", "fuse.sshfs", "host:/x", "none"},
        {"another file system", "ext4", same, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string table = "1 0 " + number + " / " + temp.path() + " rw - " + c.type + " " + c.source + " rw\n";
        const auto previous = QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(table));
        EXPECT_EQ(Text(QvFuseBlockDeviceHolding(temp.path())), c.found);
        QvMountTableProviderInstall(previous);
    }

    std::ofstream(temp / "file") << "x";
    EXPECT_EQ(QvDropDeviceCache(temp / "missing", folder.st_dev), -ENOENT);
    EXPECT_EQ(QvDropDeviceCache(temp / "file", folder.st_dev), -ENODEV);
}

} // namespace
