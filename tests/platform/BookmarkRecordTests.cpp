// The bookmark record: identity by canonical path, inode and file system.

#include "platform/QvBookmarkRecord.h"
#include "platform/QvPlistCodec.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace mavrel::test;

TEST(BookmarkRecord, ResolvesTheSameObjectOnly)
{
    ScopedTempDir root;
    const std::string folder = root / "Card";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    QvPlistData data;
    std::string canonical;
    ASSERT_TRUE(QvBookmarkRecordCreate(folder + "/", data, &canonical));
    EXPECT_EQ(canonical, folder);
    std::string stored;
    EXPECT_EQ(QvBookmarkRecordResolve(data, &stored), QvBookmarkResolution::kResolved);
    EXPECT_EQ(stored, folder);

    // Another folder of the same name: stale. Gone: unresolvable.
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    EXPECT_EQ(QvBookmarkRecordResolve(data, nullptr), QvBookmarkResolution::kUnresolvable);
    WriteFile(root / "other/x", "");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(QvBookmarkRecordResolve(data, nullptr), QvBookmarkResolution::kStale);

    QvPlistData none;
    EXPECT_FALSE(QvBookmarkRecordCreate(root / "missing", none, nullptr));
}

TEST(BookmarkRecord, ForeignOrDamagedDataIsUnresolvable)
{
    ScopedTempDir root;
    QvPlistData data;
    ASSERT_TRUE(QvBookmarkRecordCreate(root.path(), data, nullptr));
    const std::string text(data.begin(), data.end());
    for (const std::string& bytes :
         {std::string(), std::string("book\0\0\0\0mark", 12), text.substr(0, text.size() / 2),
          std::string("<plist><dict><key>Version</key><integer>2</integer></dict></plist>"),
          std::string("<plist><array/></plist>")}) {
        EXPECT_EQ(QvBookmarkRecordResolve(QvPlistData(bytes.begin(), bytes.end()), nullptr),
                  QvBookmarkResolution::kUnresolvable);
    }
}

TEST(BookmarkRecordMount, SameCardUnderANewLoopDeviceResolvesAnotherCardIsStale)
{
    ScopedTempDir outside;
    const std::string first = outside / "first.img";
    const std::string second = outside / "second.img";
    const std::string spare = outside / "spare.img";
    const std::string point = outside / "card";
    for (const std::string& image : {first, second, spare})
        ASSERT_TRUE(RunShell("truncate -s 8M '" + image + "'"));
    if (!RunShell("mkfs.ext4 -q -U 0a1b2c3d-0000-4000-8000-000000000001 '" + first +
                  "' && mkfs.ext4 -q -U "
                  "0a1b2c3d-0000-4000-8000-000000000002 '" +
                  second + "'"))
        GTEST_SKIP() << "mkfs.ext4 is not available";
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);

    const auto body = [&](std::string& message) {
        const auto attach = [](const std::string& image) {
            return RunShell("losetup -f --show '" + image + "'").value_or("");
        };
        const std::string firstLoop = attach(first);
        if (firstLoop.empty() || mount(firstLoop.c_str(), point.c_str(), "ext4", 0, nullptr) != 0) {
            RunShell("losetup -d '" + firstLoop + "'");
            message = std::string("cannot mount a loop device: ") + std::strerror(errno);
            return false;
        }
        const std::string folder = point + "/DCIM";
        mkdir(folder.c_str(), 0755);
        QvPlistData data;
        const bool made = QvBookmarkRecordCreate(folder, data, nullptr);
        const std::string uuid = QvFileSystemUUIDForPath(folder);
        umount(point.c_str());
        RunShell("losetup -d '" + firstLoop + "'");
        if (!made || uuid != "0a1b2c3d-0000-4000-8000-000000000001") {
            message = "bookmark not made or UUID not read: '" + uuid + "'";
            return false;
        }
        // Hold the next free loop device, so the card comes back under another device number.
        const std::string spareLoop = attach(spare);
        const std::string againLoop = attach(first);
        bool good = !againLoop.empty() && againLoop != firstLoop &&
                    mount(againLoop.c_str(), point.c_str(), "ext4", 0, nullptr) == 0;
        if (!good)
            message = "the card could not be mounted again on another loop device";
        else if (QvBookmarkRecordResolve(data, nullptr) != QvBookmarkResolution::kResolved) {
            message = "the same card under a new device number did not resolve";
            good = false;
        }
        umount(point.c_str());
        RunShell("losetup -d '" + againLoop + "'");
        const std::string otherLoop = attach(second);
        if (good && mount(otherLoop.c_str(), point.c_str(), "ext4", 0, nullptr) == 0) {
            mkdir(folder.c_str(), 0755);
            if (QvBookmarkRecordResolve(data, nullptr) != QvBookmarkResolution::kStale) {
                message = "another card at the same folder did not give stale";
                good = false;
            }
            umount(point.c_str());
        }
        RunShell("losetup -d '" + otherLoop + "'");
        RunShell("losetup -d '" + spareLoop + "'");
        return good;
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}
