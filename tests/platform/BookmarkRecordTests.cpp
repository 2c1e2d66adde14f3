// The bookmark record: identity by canonical path, inode and file system.

#include "platform/QvBookmarkRecord.h"
#include "platform/QvPlistCodec.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

using namespace mavrel::test;

TEST(BookmarkRecord, ResolvesTheSameObjectOnly)
{
    ScopedTempDir root;
    const std::string folder = root / "Card";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    QvPlistData data;
    std::string canonical;
    // The path is given with a trailing slash, and the canonical form comes back without it.
    ASSERT_TRUE(QvBookmarkRecordCreate(folder + "/", data, &canonical));
    EXPECT_EQ(canonical, folder);
    std::string stored;
    EXPECT_EQ(QvBookmarkRecordResolve(data, &stored), QvBookmarkResolution::kResolved);
    EXPECT_EQ(stored, folder);

    // Gone: unresolvable. Then another folder of the same name: stale. The old folder is kept
    // elsewhere, so the new one cannot be given its inode.
    ASSERT_EQ(rename(folder.c_str(), (root / "Moved").c_str()), 0);
    // The original folder still exists under "Moved", yet it is not found: the record is looked up
    // at its stored path and does not follow a rename. A null output pointer is accepted.
    EXPECT_EQ(QvBookmarkRecordResolve(data, nullptr), QvBookmarkResolution::kUnresolvable);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    EXPECT_EQ(QvBookmarkRecordResolve(data, nullptr), QvBookmarkResolution::kStale);

    QvPlistData none;
    // Creating a record for a path that does not exist fails, and the canonical output may be
    // null.
    EXPECT_FALSE(QvBookmarkRecordCreate(root / "missing", none, nullptr));
}

// An inode number freed by a removed folder is soon given to a new one: the birth time tells them
// apart. The record is edited as if the folder at the path had been born at another moment.
TEST(BookmarkRecord, BirthTimeTellsAReusedInodeFromTheSameFolder)
{
    ScopedTempDir root;
    struct statx status = {};
    // Asking for STATX_BTIME does not ensure it is filled; stx_mask reports whether the file
    // system supplied it.
    ASSERT_EQ(statx(AT_FDCWD, root.path().c_str(), 0, STATX_BTIME, &status), 0);
    if ((status.stx_mask & STATX_BTIME) == 0)
        GTEST_SKIP() << "the file system keeps no birth time";
    const int64_t seconds = status.stx_btime.tv_sec;
    const int64_t nanoseconds = status.stx_btime.tv_nsec;

    QvPlistData data;
    ASSERT_TRUE(QvBookmarkRecordCreate(root.path(), data, nullptr));
    // The created record reads back as a plist dictionary whose BirthSeconds and BirthNanoseconds
    // equal the statx birth time.
    const QvPlistValue record = QvPlistRead(data.data(), data.size());
    ASSERT_TRUE(record.dictionary() != nullptr);
    EXPECT_EQ(record.dictionary()->get("BirthSeconds").int64(), seconds);
    EXPECT_EQ(record.dictionary()->get("BirthNanoseconds").int64(), nanoseconds);

    struct Case
    {
        const char* what;
        std::function<void(QvPlistDictionary&)> edit;
        QvBookmarkResolution expected;
    };
    const auto bornAt = [](int64_t second, int64_t nanosecond) {
        return [=](QvPlistDictionary& fields) {
            fields.set("BirthSeconds", QvPlistValue::MakeInteger(second));
            fields.set("BirthNanoseconds", QvPlistValue::MakeInteger(nanosecond));
        };
    };
    // Adding one nanosecond carries into the seconds: with nanoseconds 999999999 the edit stores
    // seconds+1 and 0. A record with neither birth field still resolves, but one field alone or a
    // birth time stored as text gives kUnresolvable.
    const std::vector<Case> cases = {
        {"as made", [](QvPlistDictionary&) {}, QvBookmarkResolution::kResolved},
        {"born a nanosecond later", bornAt(seconds + (nanoseconds + 1) / 1000000000, (nanoseconds + 1) % 1000000000),
         QvBookmarkResolution::kStale},
        {"born a second earlier", bornAt(seconds - 1, nanoseconds), QvBookmarkResolution::kStale},
        {"made before birth times were kept",
         [](QvPlistDictionary& fields) {
             fields.remove("BirthSeconds");
             fields.remove("BirthNanoseconds");
         },
         QvBookmarkResolution::kResolved},
        {"half a birth time", [](QvPlistDictionary& fields) { fields.remove("BirthSeconds"); },
         QvBookmarkResolution::kUnresolvable},
        {"birth time as text",
         [](QvPlistDictionary& fields) { fields.set("BirthSeconds", QvPlistValue::MakeString("1700000000")); },
         QvBookmarkResolution::kUnresolvable},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Each case starts again from the original bytes, so edits from earlier cases do not pile
        // up.
        QvPlistValue edited = QvPlistRead(data.data(), data.size());
        testCase.edit(*edited.dictionary());
        std::string text;
        // The edited record is written as XML, which Resolve must accept just as it accepts what
        // Create produced.
        ASSERT_TRUE(QvPlistWriteXml(edited, text));
        EXPECT_EQ(QvBookmarkRecordResolve(QvPlistData(text.begin(), text.end()), nullptr), testCase.expected);
    }
}

TEST(BookmarkRecord, ForeignOrDamagedDataIsUnresolvable)
{
    ScopedTempDir root;
    QvPlistData data;
    ASSERT_TRUE(QvBookmarkRecordCreate(root.path(), data, nullptr));
    const std::string text(data.begin(), data.end());
    // These inputs are empty bytes, 12 bytes holding NULs, the first half of a valid record, a
    // dictionary with only a Version key, and a plist whose root is an array. Each must give
    // kUnresolvable rather than a failure of the test run.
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
    const std::string point = outside / "card";
    for (const std::string& image : {first, second})
        ASSERT_TRUE(RunShell("truncate -s 8M '" + image + "'"));
    // Fixed UUIDs let the test check what QvFileSystemUUIDForPath reads, and let the two cards
    // differ only in their file system identity.
    if (!RunShell("mkfs.ext4 -q -U 0a1b2c3d-0000-4000-8000-000000000001 '" + first +
                  "' && mkfs.ext4 -q -U "
                  "0a1b2c3d-0000-4000-8000-000000000002 '" +
                  second + "'"))
        GTEST_SKIP() << "mkfs.ext4 is not available";
    ASSERT_EQ(mkdir(point.c_str(), 0755), 0);

    // Failures are reported through the message and a false return. Each failure path detaches the
    // loop devices it attached before returning.
    const auto body = [&](std::string& message) {
        const auto attach = [](const std::string& image) {
            // losetup prints the device it attached, and a failed run yields an empty string.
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
        // The UUID is read while the card is still mounted, before the unmount just below.
        const std::string uuid = QvFileSystemUUIDForPath(folder);
        umount(point.c_str());
        if (!made || uuid != "0a1b2c3d-0000-4000-8000-000000000001") {
            RunShell("losetup -d '" + firstLoop + "'");
            message = "bookmark not made or UUID not read: '" + uuid + "'";
            return false;
        }
        // The card's first device stays attached (unmounted), so the card comes back under another
        // device number whatever else takes or frees loop devices meanwhile.
        const std::string againLoop = attach(first);
        // Requiring a different loop device proves the card now has another device number, so a
        // resolve that still works cannot be matching on the device number.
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
        // The second card carries the same folder path but another file system UUID, so a resolve
        // that gives stale shows the file system is compared, not only the path.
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
        // The first card's loop device, kept attached until now, is detached last.
        RunShell("losetup -d '" + firstLoop + "'");
        return good;
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}
