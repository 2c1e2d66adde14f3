// Where a folder lies in its file system, whatever mount shows it: bind mounts of a folder, an
// overlay and the upper folder its writes land in, and the super options the overlay is read from.
// The mount table is a fixture over real folders below a temporary folder.

#include "platform/FileSystemPlace.h"

#include "platform/MountTable.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

using namespace mavrel::test;

namespace {

std::string RealPath(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    std::string result = real != nullptr ? real : path;
    free(real);
    return result;
}

std::string Text(const std::optional<QvFileSystemPlace>& place)
{
    if (!place)
        return "none";
    return std::to_string(place->deviceMajor) + ":" + std::to_string(place->deviceMinor) + " " + place->folder;
}

TEST(MountTable, SuperOptionsAreFoundByNameWithEscapesDecoded)
{
    QvMountEntry entry;
    entry.fSuperOptions = "rw,lowerdir=/l1:/l2,upperdir=/a\\054b/up\\040per,workdir=/w,uuid=on";
    EXPECT_EQ(QvMountEntrySuperOption(entry, "upperdir"), "/a,b/up per");
    EXPECT_EQ(QvMountEntrySuperOption(entry, "lowerdir"), "/l1:/l2");
    EXPECT_EQ(QvMountEntrySuperOption(entry, "upper"), "");
    EXPECT_EQ(QvMountEntrySuperOption(entry, "rw"), "");
    EXPECT_EQ(QvMountEntrySuperOption(entry, "absent"), "");
}

// A drive D (0:50) with folders "sub" and "upper"; "view" is a bind mount of D/sub, "ov" an overlay
// writing to D/upper, "rel" an overlay whose upper folder the table gives relative, "/" the system
// disk (8:1).
TEST(FileSystemPlace, EveryViewOfAFolderHasItsPlace)
{
    ScopedTempDir temp;
    const std::string root = RealPath(temp.path());
    for (const char* folder : {"D", "D/sub", "D/sub/deep", "D/upper", "D/upper/x", "view", "ov", "rel", "plain"})
        ASSERT_EQ(mkdir((root + "/" + folder).c_str(), 0755), 0) << folder;
    const std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "2 1 0:50 / " +
                              root +
                              "/D rw - tmpfs tmpfs rw\n"
                              "3 1 0:50 /sub " +
                              root +
                              "/view rw - tmpfs tmpfs rw\n"
                              "4 1 0:60 / " +
                              root + "/ov rw - overlay overlay rw,lowerdir=/l,upperdir=" + root +
                              "/D/upper,workdir=" + root +
                              "/D/work\n"
                              "5 1 0:61 / " +
                              root + "/rel rw - overlay overlay rw,lowerdir=l,upperdir=D/upper,workdir=w\n";
    const auto previous = QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>(table));

    struct Case
    {
        const char* path;
        const char* place;
    };
    const Case cases[] = {
        {"D", "0:50 /"},       {"D/sub/deep", "0:50 /sub/deep"},
        {"view", "0:50 /sub"}, {"ov", "0:50 /upper"},
        {"rel", "0:61 /"},     {"absent", "none"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(Text(QvFileSystemPlaceOf(root + "/" + test.path)), test.place) << test.path;
    EXPECT_EQ(Text(QvFileSystemPlaceOf(root + "/plain")), "8:1 " + root + "/plain");

    const QvFileSystemPlace drive = *QvFileSystemPlaceOf(root + "/D");
    const QvFileSystemPlace view = *QvFileSystemPlaceOf(root + "/view");
    const QvFileSystemPlace deep = *QvFileSystemPlaceOf(root + "/D/sub/deep");
    const QvFileSystemPlace overlay = *QvFileSystemPlaceOf(root + "/ov");
    const QvFileSystemPlace upper = *QvFileSystemPlaceOf(root + "/D/upper");
    const QvFileSystemPlace relative = *QvFileSystemPlaceOf(root + "/rel");
    EXPECT_TRUE(QvFileSystemPlaceHolds(drive, view));
    EXPECT_TRUE(QvFileSystemPlaceHolds(view, deep));
    EXPECT_FALSE(QvFileSystemPlaceHolds(deep, view));
    EXPECT_EQ(overlay, upper);
    EXPECT_FALSE(QvFileSystemPlaceHolds(view, overlay)) << "/sub and /upper are apart";
    EXPECT_FALSE(QvFileSystemPlacesShareFileSystem(drive, relative));
    EXPECT_TRUE(QvFileSystemPlacesShareFileSystem(view, upper));
    // Whole components: "/sub" does not hold "/subway".
    EXPECT_FALSE(QvFileSystemPlaceHolds({0, 50, "/sub"}, {0, 50, "/subway"}));

    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>("not a table"));
    EXPECT_EQ(Text(QvFileSystemPlaceOf(root + "/D")), "none");
    QvMountTableProviderInstall(previous);
}

} // namespace
