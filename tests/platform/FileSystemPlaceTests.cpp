// Where a folder lies in its file system, whatever mount shows it: bind mounts of a folder, an
// overlay and the upper folder its writes land in, and the super options the overlay is read from.
// The mount table is a fixture over real folders below a temporary folder.

#include "platform/FileSystemPlace.h"

#include "platform/MountTable.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
// the table says writes to D/upper, "rel" an overlay whose upper folder the table gives relative, "/"
// the system disk (8:1). The overlays are plain folders here: nothing shows D/upper to be what they
// write to, so the table's text alone places neither in it.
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
        {"view", "0:50 /sub"}, {"ov", "0:60 /"},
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
    EXPECT_NE(overlay, upper);
    EXPECT_FALSE(QvFileSystemPlaceHolds(view, upper)) << "/sub and /upper are apart";
    EXPECT_FALSE(QvFileSystemPlacesShareFileSystem(drive, relative));
    EXPECT_TRUE(QvFileSystemPlacesShareFileSystem(view, upper));
    // Whole components: "/sub" does not hold "/subway".
    EXPECT_FALSE(QvFileSystemPlaceHolds({0, 50, "/sub"}, {0, 50, "/subway"}));

    QvMountTableProviderInstall(std::make_shared<QvFixtureMountTableProvider>("not a table"));
    EXPECT_EQ(Text(QvFileSystemPlaceOf(root + "/D")), "none");
    QvMountTableProviderInstall(previous);
}

// Real mounts in a private namespace: a drive D and overlays writing to folders of it, each mounted
// from a folder of its own with the upper folder spelled as the row says. An overlay is placed in the
// folder its writes land in, however the table spells it, where the text leads there or a path given
// with the overlay is or lies in that folder; where the text now names another folder (a drive
// mounted over the one it named, as in another mount namespace), the overlay is placed on itself,
// apart from that folder. A bind mount of an upper folder has the overlay's place.
TEST(FileSystemPlaceMount, AnOverlayIsPlacedInTheFolderItWritesToFoundByWhatItIs)
{
    if (!KernelKnows("overlay"))
        GTEST_SKIP() << "the kernel has no overlay file system";
    struct Row
    {
        const char* name;
        const char* mountedFrom; // below the work folder
        const char* upper;       // as given to the overlay ("@" for the work folder)
        const char* nearby;      // a path given with it, "" for none
        const char* placedAs;    // the path whose place it has, "" for the overlay itself
    };
    const std::vector<Row> rows = {
        {"from the root", "", "@/D/u1", "", "D/u1"},
        {"relative to the folder of its mount point", "", "./D/../D/u2", "", "D/u2"},
        {"relative elsewhere, given with its upper folder", "lower", "../D/./u3", "D/u3", "D/u3"},
        {"relative elsewhere, given with a folder in it", "lower", "../D/u4", "D/u4/x", "D/u4"},
        {"a folder the text no longer names", "", "@/H/u5", "H/u5", ""},
    };
    ScopedTempDir temp;
    const std::string work = RealPath(temp.path());
    const auto body = [&](std::string& message) {
        if (!MountTmpfs(work, "16m", message) || !MountTmpfs(work + "/D", "16m", message) ||
            !MountTmpfs(work + "/H", "16m", message))
            return false;
        for (const char* folder : {"lower", "D/u1", "D/u2", "D/u3", "D/u4/x", "H/u5", "view"})
            if (RunShell("mkdir -p '" + work + "/" + folder + "'") == std::nullopt) {
                message = std::string("mkdir ") + folder;
                return false;
            }
        std::string problems;
        for (size_t index = 0; index < rows.size(); ++index) {
            const Row& row = rows[index];
            const std::string number = std::to_string(index + 1);
            std::string upper = row.upper;
            if (upper.starts_with('@'))
                upper = work + upper.substr(1);
            const std::string workFolder = work + (number == "5" ? "/H/w" : "/D/w") + number;
            const std::string overlay = work + "/o" + number;
            const std::string options = "lowerdir=" + work + "/lower,upperdir=" + upper + ",workdir=" + workFolder;
            if (::mkdir(workFolder.c_str(), 0755) != 0 || ::mkdir(overlay.c_str(), 0755) != 0 ||
                ::chdir((work + "/" + row.mountedFrom).c_str()) != 0 ||
                ::mount("overlay", overlay.c_str(), "overlay", 0, options.c_str()) != 0) {
                message = std::string(row.name) + ": mount: " + std::strerror(errno);
                return false;
            }
        }
        // The drive the fifth overlay writes to is covered by another, whose H/u5 is a new folder.
        if (::chdir("/") != 0 || !MountTmpfs(work + "/H", "16m", message) ||
            ::mkdir((work + "/H/u5").c_str(), 0755) != 0 ||
            ::mount((work + "/D/u1").c_str(), (work + "/view").c_str(), nullptr, MS_BIND, nullptr) != 0) {
            message += "; cover or bind: " + std::string(std::strerror(errno));
            return false;
        }
        for (size_t index = 0; index < rows.size(); ++index) {
            const Row& row = rows[index];
            const std::string overlay = work + "/o" + std::to_string(index + 1);
            std::vector<std::string> nearby;
            if (*row.nearby != '\0')
                nearby.push_back(work + "/" + row.nearby);
            const std::optional<QvFileSystemPlace> place = QvFileSystemPlaceOf(overlay, nearby);
            std::optional<QvFileSystemPlace> wanted;
            if (*row.placedAs != '\0') {
                wanted = QvFileSystemPlaceOf(work + "/" + row.placedAs);
            } else {
                struct stat info = {};
                if (::stat(overlay.c_str(), &info) == 0)
                    wanted = QvFileSystemPlace{major(info.st_dev), minor(info.st_dev), "/"};
            }
            if (!place || !wanted || *place != *wanted)
                problems += std::string(row.name) + ": " + Text(place) + ", wanted " + Text(wanted) + "; ";
        }
        const std::optional<QvFileSystemPlace> view = QvFileSystemPlaceOf(work + "/view");
        const std::optional<QvFileSystemPlace> first = QvFileSystemPlaceOf(work + "/o1");
        if (!view || !first || *view != *first)
            problems += "the bind mount of the upper folder: " + Text(view) + ", the overlay " + Text(first) + "; ";
        message = problems;
        return problems.empty();
    };
    MAVREL_IN_MOUNT_NAMESPACE(body);
}

} // namespace
