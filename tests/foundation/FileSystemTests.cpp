// Path kinds, hidden names, mount-table types, sizes, counts, and making files and folders.

#include "foundation/QvFileSystem.h"

#include "platform/MountTable.h"
#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mavrel::test;

namespace {

// Installs a mount table for the test and puts the previous provider back.
class ScopedMountTable
{
public:
    // QvMountTableProviderInstall returns the provider it replaces. The constructor keeps it and
    // the destructor installs it again. Scopes nest in reverse order: in the type test,
    // "unreadable" is undone first, then "table", which brings back the original provider.
    explicit ScopedMountTable(std::shared_ptr<QvMountTableProvider> provider)
        : fPrevious(QvMountTableProviderInstall(std::move(provider)))
    {
    }
    // Builds a provider that serves the given mountinfo text instead of the live table.
    explicit ScopedMountTable(const std::string& mountinfoText)
        : ScopedMountTable(std::make_shared<QvFixtureMountTableProvider>(mountinfoText))
    {
    }
    ~ScopedMountTable() { QvMountTableProviderInstall(fPrevious); }

private:
    std::shared_ptr<QvMountTableProvider> fPrevious;
};

// A mountinfo mount point with blanks written as the kernel writes them.
std::string Escaped(const std::string& path)
{
    // Only spaces are escaped, which is all the fixture paths here need. For example, ".../NO
    // NAME" becomes ".../NO\040NAME".
    std::string escaped;
    for (const char character : path)
        escaped += character == ' ' ? std::string("\\040") : std::string(1, character);
    return escaped;
}

void MakeFolder(const std::string& path)
{
    // A failed ASSERT inside a void helper returns from the helper only. The calling test keeps
    // running, and its later checks then fail on the missing folder.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
}

// A path longer than the kernel takes, made of existing-looking components.
std::string TooLongPath(const std::string& base)
{
    // Adds 200-character components, each within the usual name limit, until the total passes
    // PATH_MAX. Only the overall length is too long. With PATH_MAX 4096 and a 20-character base,
    // 21 components give 20 + 21 × 201 = 4241 bytes.
    std::string path = base;
    while (path.size() <= PATH_MAX)
        path += "/" + std::string(200, 'x');
    return path;
}

// PathExists and IsFile follow links, so a dangling link does not exist and a link to a file is a
// file. IsSymbolicLink looks at the link itself. A FIFO exists but is neither file nor directory.
// Both the char* and std::string overloads are checked.
TEST(FileSystem, KindsOfPaths)
{
    ScopedTempDir folder;
    WriteFile(folder / "file", "12345");
    MakeFolder(folder / "dir");
    ASSERT_EQ(symlink("file", (folder / "fileLink").c_str()), 0);
    ASSERT_EQ(symlink("dir", (folder / "dirLink").c_str()), 0);
    ASSERT_EQ(symlink("missing", (folder / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);

    const struct
    {
        const char* name;
        bool exists, file, directory, link;
    } cases[] = {
        {"file", true, true, false, false},      {"dir", true, false, true, false},
        {"fileLink", true, true, false, true},   {"dirLink", true, false, true, true},
        {"dangling", false, false, false, true}, {"fifo", true, false, false, false},
        {"missing", false, false, false, false},
    };
    for (const auto& example : cases) {
        const std::string path = folder / example.name;
        EXPECT_EQ(PathExists(path.c_str()), example.exists) << example.name;
        EXPECT_EQ(PathExists(path), example.exists) << example.name;
        EXPECT_EQ(IsFile(path.c_str()), example.file) << example.name;
        EXPECT_EQ(IsDirectory(path), example.directory) << example.name;
        EXPECT_EQ(IsSymbolicLink(path), example.link) << example.name;
    }
    // A NUL byte would name another path.
    EXPECT_FALSE(PathExists(folder.path() + std::string("/file\0/x", 8)));
    // Cut at its NUL, this string would be "/", a directory. It must be judged as a whole and
    // fail.
    EXPECT_FALSE(IsDirectory(std::string("/\0", 2)));
    // A null pointer is simply "not there", never a crash.
    EXPECT_FALSE(PathExists(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(IsFile(""));
}

// Only the last component decides. It is hidden when it starts with "." and ignored when it starts
// with "._". A dot in a folder name, or a hidden folder higher up, does not count. ".DS_Store" is
// hidden but not ignored.
TEST(FileSystem, HiddenAndIgnoredNames)
{
    const struct
    {
        const char* path;
        bool hidden, ignored;
    } cases[] = {
        {"/a/.DS_Store", true, false}, {"/a/._clip.mov", true, true},     {"._x", true, true},
        {"/a.b/clip", false, false},   {"/a/.hidden/clip", false, false},
    };
    for (const auto& example : cases) {
        // Presetting -99 shows that both calls set the error to 0 on success.
        QvError error = -99;
        EXPECT_EQ(IsPathHidden(example.path, &error), example.hidden) << example.path;
        EXPECT_EQ(error, 0);
        EXPECT_EQ(ContainsIgnoredPrefix(std::string(example.path), &error), example.ignored) << example.path;
        EXPECT_EQ(error, 0);
    }
    QvError error = 0;
    // A trailing slash leaves an empty last component. Like a null pointer, it gives false with
    // error 191.
    EXPECT_FALSE(ContainsIgnoredPrefix("/a/", &error));
    EXPECT_EQ(error, 191);
    EXPECT_FALSE(ContainsIgnoredPrefix(nullptr, &error));
    EXPECT_EQ(error, 191);
}

// The type comes from the mount table. Paths on the vfat card give 2, other volumes give 1, and
// "/proc" also gives 1. A regular file gives 0, and a FIFO or a missing path gives -1. Matching is
// on whole components, so "NO NAME2" is not on "NO NAME". A link is resolved before the lookup.
// Missing paths give -27, an over-long path -2.
TEST(FileSystem, TypeFollowsTheMountTableOnWholeComponents)
{
    ScopedTempDir folder;
    const std::string card = folder / "NO NAME";
    MakeFolder(card);
    MakeFolder(card + "/DCIM");
    WriteFile(card + "/DCIM/clip.mov", "x");
    MakeFolder(folder / "NO NAME2");
    MakeFolder(folder / "NO NAME2/DCIM");
    ASSERT_EQ(symlink((card + "/DCIM").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);

    // Each line uses mountinfo fields: mount ID, parent ID, major:minor, root, mount point,
    // options, "-", file system type, source and super options. The card's mount point must be
    // escaped as the kernel would write it.
    ScopedMountTable table("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "40 1 0:5 / /proc rw - proc proc rw\n"
                           "63 1 8:17 / " +
                           Escaped(card) + " rw - vfat /dev/sdb1 rw\n");
    const struct
    {
        std::string path;
        QvFileSystemType type;
        QvError error;
    } cases[] = {
        {card, 2, 0},
        {card + "/DCIM", 2, 0},
        {card + "/DCIM/", 2, 0},
        {card + "/DCIM/clip.mov", 0, 0},
        {folder / "NO NAME2", 1, 0}, // beside the card, sharing its name as a prefix
        {folder / "NO NAME2/DCIM", 1, 0},
        {folder / "link", 2, 0}, // a link into the card is the card
        {folder.path(), 1, 0},
        {"/", 1, 0},
        {"/proc", 1, 0}, // a pseudo file system is no volume
        {folder / "fifo", -1, 0},
        {folder / "missing", -1, -27},
        {folder / "NO NAME2/DCIM/missing/x", -1, -27},
        {TooLongPath(folder.path()), -1, -2},
    };
    for (const auto& example : cases) {
        // Presetting -99 for each case shows whether the call wrote the expected error or left it
        // alone.
        QvError error = -99;
        EXPECT_EQ(QvFileSystemGetType(example.path.c_str(), &error), example.type) << example.path;
        EXPECT_EQ(error, example.error) << example.path;
    }

    QvError error = 0;
    EXPECT_EQ(QvFileSystemGetType(nullptr, &error), -1);
    EXPECT_EQ(error, -22);
    // A table that cannot be parsed makes a folder's lookup fail with -22. A regular file still
    // gives 0, so files are classified before the table is read.
    ScopedMountTable unreadable("garbage");
    EXPECT_EQ(QvFileSystemGetType(card.c_str(), &error), -1);
    EXPECT_EQ(error, -22);
    EXPECT_EQ(QvFileSystemGetType((card + "/DCIM/clip.mov").c_str(), &error), 0); // files need no table
}

// The mount path is the mount point the path lies on. A folder on the root volume gives "/". A
// buffer of exactly length + 1 bytes fits. One byte less is refused with -50 and left as an empty
// string, never a truncated path. A null buffer also gives -50, a missing path -2, and an
// unreadable proc table -22.
TEST(FileSystem, MountPathForSubpathNeverCutsThePath)
{
    ScopedTempDir folder;
    const std::string card = folder / "CARD";
    MakeFolder(card);
    MakeFolder(card + "/DCIM");
    ScopedMountTable table("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                           "63 1 8:17 / " +
                           card + " rw - vfat /dev/sdb1 rw\n");

    char buffer[4096];
    QvError error = -99;
    EXPECT_TRUE(QvFileSystemGetMountPathForSubpath((card + "/DCIM").c_str(), buffer, sizeof buffer, &error));
    EXPECT_EQ(error, 0);
    EXPECT_STREQ(buffer, card.c_str());
    EXPECT_TRUE(QvFileSystemGetMountPathForSubpath(folder.path().c_str(), buffer, sizeof buffer, &error));
    EXPECT_STREQ(buffer, "/"); // the start-up volume's paths give "/"

    // Exactly the size with its terminator fits; one byte less is refused, never cut.
    std::string exact(card.size() + 1, '#');
    // With card.size() + 1 bytes, the path and its terminator fill the buffer exactly.
    EXPECT_TRUE(QvFileSystemGetMountPathForSubpath(card.c_str(), exact.data(), exact.size(), &error));
    EXPECT_STREQ(exact.c_str(), card.c_str());
    std::string small(card.size(), '#');
    // With card.size() bytes, there is no room for the terminator. The test expects the first byte
    // set to NUL, so no partial path can be read back.
    EXPECT_FALSE(QvFileSystemGetMountPathForSubpath(card.c_str(), small.data(), small.size(), &error));
    EXPECT_EQ(error, -50);
    EXPECT_EQ(small[0], '\0');
    EXPECT_FALSE(QvFileSystemGetMountPathForSubpath(card.c_str(), nullptr, 10, &error));
    EXPECT_EQ(error, -50);

    EXPECT_FALSE(QvFileSystemGetMountPathForSubpath((folder / "missing").c_str(), buffer, sizeof buffer, &error));
    EXPECT_EQ(error, -2);
    // A proc provider pointed at a file that does not exist cannot read any table.
    ScopedMountTable unreadable(std::make_shared<QvProcMountTableProvider>(folder / "absent"));
    EXPECT_FALSE(QvFileSystemGetMountPathForSubpath(card.c_str(), buffer, sizeof buffer, &error));
    EXPECT_EQ(error, -22);
}

// FileSize gives 0 with error 202 for a missing or over-long path. CountItemsInPath counts a file
// as 1 and counts a folder's entries, hidden names included, so ".hidden" makes three. A missing
// path or a FIFO gives 0 with error 170.
TEST(FileSystem, SizesAndCounts)
{
    ScopedTempDir folder;
    WriteFile(folder / "five", "12345");
    MakeFolder(folder / "empty");
    MakeFolder(folder / "three");
    for (const char* name : {"a", ".hidden", "c"})
        WriteFile(folder / (std::string("three/") + name), "");
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);

    // The same error variable is reused for every case, so each call must set it, 0 included.
    QvError error = -99;
    EXPECT_EQ(FileSize(folder / "five", &error), 5u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(FileSize((folder / "missing").c_str(), &error), 0u);
    EXPECT_EQ(error, 202);
    EXPECT_EQ(FileSize(TooLongPath(folder.path()), &error), 0u);
    EXPECT_EQ(error, 202);

    const struct
    {
        std::string path;
        uint64_t count;
        QvError error;
    } cases[] = {
        {folder / "five", 1, 0},      {folder / "empty", 0, 0},  {folder / "three", 3, 0},
        {folder / "missing", 0, 170}, {folder / "fifo", 0, 170},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(CountItemsInPath(example.path.c_str(), &error), example.count) << example.path;
        EXPECT_EQ(error, example.error) << example.path;
    }
}

// CreateDirectory's second argument allows missing parents. Without it, "a/b" fails with 170; with
// it, doubled and trailing slashes are accepted. An existing folder is a success, and a file in
// the way is not. CreateFile makes parents only when asked, otherwise failing with 167. It gives
// 170 under a file and empties an existing file.
TEST(FileSystem, CreatingDirectoriesAndFiles)
{
    ScopedTempDir folder;
    WriteFile(folder / "file", "content");
    QvError error = -99;

    EXPECT_TRUE(CreateDirectory((folder / "one").c_str(), false, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(CreateDirectory((folder / "one").c_str(), false, &error)); // already there
    EXPECT_FALSE(CreateDirectory((folder / "a/b").c_str(), false, &error));
    EXPECT_EQ(error, 170);
    EXPECT_TRUE(CreateDirectory((folder / "a//b/c/").c_str(), true, &error));
    EXPECT_TRUE(IsDirectory(folder / "a/b/c"));
    // A file in the way is no directory: never a success.
    EXPECT_FALSE(CreateDirectory((folder / "file").c_str(), false, &error));
    EXPECT_EQ(error, 170);
    EXPECT_FALSE(CreateDirectory((folder / "file/sub").c_str(), true, &error));
    EXPECT_EQ(error, 170);
    EXPECT_FALSE(CreateDirectory(nullptr, true, &error));
    EXPECT_EQ(error, 72);

    EXPECT_TRUE(CreateFile((folder / "new/deep/f.txt").c_str(), true, &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(IsFile((folder / "new/deep/f.txt").c_str()));
    EXPECT_FALSE(CreateFile((folder / "other/f.txt").c_str(), false, &error));
    EXPECT_EQ(error, 167);
    EXPECT_FALSE(CreateFile((folder / "file/f.txt").c_str(), true, &error));
    EXPECT_EQ(error, 170);
    EXPECT_TRUE(CreateFile((folder / "file").c_str(), false, &error)); // empties it, as callers expect
    // A null error pointer is accepted when the caller does not want the code.
    EXPECT_EQ(FileSize(folder / "file", nullptr), 0u);

    // A FIFO is never opened for writing (that would wait for a reader forever).
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
    // The FIFO exists, yet CreateFile fails with 167 without opening it.
    EXPECT_FALSE(CreateFile((folder / "fifo").c_str(), false, &error));
    EXPECT_EQ(error, 167);
}

// Links inside the tree are removed as links, so the outside files keep their content. A link
// given directly goes, but not its target. A missing path counts as removed, giving 0. A path
// ending in ".." that still resolves to an existing folder gives -8 and leaves it. A null path
// gives 72.
TEST(FileSystem, RemovalNeverReachesThroughALink)
{
    ScopedTempDir folder;
    const std::string outside = folder / "outside";
    WriteFile(outside + "/keep.mov", "precious");
    WriteFile(outside + "/sub/keep2.mov", "also precious");
    const std::string tree = folder / "tree";
    WriteFile(tree + "/a/file", "x");
    WriteFile(tree + "/b/c/file", "y");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "/a/linkToOutside").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.mov").c_str(), (tree + "/linkToFile").c_str()), 0);
    // The outside content is captured beforehand so any change through a followed link would show.
    const std::string before = ReadFile(outside + "/keep.mov") + ReadFile(outside + "/sub/keep2.mov");

    EXPECT_EQ(RecursivelyRemovePath(tree.c_str()), 0);
    EXPECT_FALSE(PathExists(tree));
    EXPECT_EQ(ReadFile(outside + "/keep.mov") + ReadFile(outside + "/sub/keep2.mov"), before);

    // A link given itself goes, its target stays.
    ASSERT_EQ(symlink(outside.c_str(), (folder / "link").c_str()), 0);
    EXPECT_EQ(RecursivelyRemovePath((folder / "link").c_str()), 0);
    EXPECT_FALSE(IsSymbolicLink(folder / "link"));
    EXPECT_TRUE(IsFile((outside + "/keep.mov").c_str()));

    EXPECT_EQ(RecursivelyRemovePath((folder / "missing").c_str()), 0); // nothing remains
    // Something that stays is no success.
    EXPECT_EQ(RecursivelyRemovePath((outside + "/sub/..").c_str()), -8);
    EXPECT_TRUE(IsDirectory(outside));
    EXPECT_EQ(RecursivelyRemovePath(nullptr), 72);
}

// More levels than descriptors the process may hold, a file on every level and links to the
// outside at the bottom: all of it goes, the links as links, and no descriptor stays open.
TEST(FileSystem, TreesDeeperThanTheDescriptorLimitAreRemovedWhole)
{
    ScopedTempDir folder;
    WriteFile(folder / "outside/keep", "precious");
    const std::string tree = folder / "tree";
    MakeFolder(tree);
    constexpr int kLevels = 1100;
    // Each level is made relative to the descriptor of the level above, which is then closed. Only
    // one level's descriptor is ever open, however deep the tree grows. If an openat fails, level
    // turns negative, the loop ends, and the ASSERT below reports it.
    int level = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int index = 0; index < kLevels && level >= 0; ++index) {
        const int file = openat(level, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        close(file);
        ASSERT_EQ(mkdirat(level, "d", 0755), 0);
        const int next = openat(level, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(level);
        level = next;
    }
    ASSERT_GE(level, 0);
    ASSERT_EQ(symlinkat((folder / "outside").c_str(), level, "toFolder"), 0);
    ASSERT_EQ(symlinkat((folder / "outside/keep").c_str(), level, "toFile"), 0);
    close(level);

    rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &previous), 0);
    rlimit limited = previous;
    // The limit is lowered to at most 1024, under the 1100 levels. A removal that kept one
    // descriptor open per level would run out of descriptors.
    limited.rlim_cur = std::min<rlim_t>(previous.rlim_cur, 1024);
    // Counted before the limit changes, so the final check proves the removal closed every
    // descriptor it opened.
    const size_t descriptors = OpenDescriptorCount();
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limited), 0);
    const QvError code = RecursivelyRemovePath(tree.c_str());
    // The limit is restored before any EXPECT. A failing check therefore cannot leave later tests
    // with a lowered limit.
    setrlimit(RLIMIT_NOFILE, &previous);

    EXPECT_EQ(code, kQvNoError);
    struct stat status = {};
    // lstat does not follow links, so this fails only when the tree itself is gone.
    EXPECT_NE(lstat(tree.c_str(), &status), 0);
    EXPECT_EQ(ReadFile(folder / "outside/keep"), "precious");
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// ---- With real mounts (root, private mount namespace) ----

// Mounts a tmpfs; false with a message when refused.
bool MountTmpfs(const std::string& path, std::string& message)
{
    // EEXIST is accepted so an existing folder can be mounted over. The "parent" folder below is
    // made before it is mounted on. size=4m caps each tmpfs.
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        message = "mkdir " + path + ": " + strerror(errno);
        return false;
    }
    if (mount("tmpfs", path.c_str(), "tmpfs", 0, "size=4m") != 0) {
        message = "mount " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

// Failures are collected into message instead of stopping. Every check runs, and "passed &="
// remembers whether any failed.
bool Expect(bool condition, const std::string& what, std::string& message)
{
    if (!condition)
        message += what + "; ";
    return condition;
}

TEST(FileSystemMount, TmpfsCardsClassifyOnWholeComponents)
{
    ScopedTempDir folder;
    const std::string base = folder.path();
    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        const std::string card = base + "/CARD";
        const std::string blank = base + "/NO NAME";
        // card/inner is mounted on top of the card's own tmpfs, giving a nested mount for the
        // mount-path checks below.
        if (!MountTmpfs(card, message) || !MountTmpfs(blank, message) || !MountTmpfs(card + "/inner", message))
            return false;
        // These results are not checked; a missing folder or link shows up as a failed expectation
        // further on.
        mkdir((card + "/DCIM").c_str(), 0755);
        mkdir((base + "/CARD2").c_str(), 0755);
        symlink((card + "/DCIM").c_str(), (base + "/link").c_str());

        bool passed = true;
        QvError error = 0;
        passed &= Expect(QvFileSystemGetType(card.c_str(), &error) == 2, "card root is 2", message);
        passed &= Expect(QvFileSystemGetType((card + "/DCIM").c_str(), &error) == 2, "inside the card is 2", message);
        passed &= Expect(QvFileSystemGetType((base + "/CARD2").c_str(), &error) == 1, "CARD2 beside it is 1", message);
        passed &=
            Expect(QvFileSystemGetType((base + "/link").c_str(), &error) == 2, "link into the card is 2", message);
        // The mount point of "NO NAME" appears in mountinfo with "\040", so it only matches once
        // the escape is decoded.
        passed &= Expect(QvFileSystemGetType(blank.c_str(), &error) == 2, "blank-named mount is 2", message);

        char buffer[PATH_MAX];
        // card/inner sits on two mounts. The deepest, the inner one, must be returned.
        passed &= Expect(QvFileSystemGetMountPathForSubpath((card + "/inner").c_str(), buffer, sizeof buffer, &error) &&
                             buffer == card + "/inner",
                         "inner mount path", message);
        passed &= Expect(QvFileSystemGetMountPathForSubpath((base + "/link").c_str(), buffer, sizeof buffer, &error) &&
                             buffer == card,
                         "link gives the card's mount path", message);
        passed &=
            Expect(QvFileSystemGetMountPathForSubpath(blank.c_str(), buffer, sizeof buffer, &error) && buffer == blank,
                   "blank decoded", message);

        // A mount over the card's parent folder hides the card: its paths are on the new mount.
        const std::string parent = base + "/parent";
        mkdir(parent.c_str(), 0755);
        // parent/card is mounted first, then parent is mounted over it. The table still lists
        // parent/card, but that mount can no longer be reached by path.
        if (!MountTmpfs(parent + "/card", message) || !MountTmpfs(parent, message))
            return false;
        // This makes a plain folder on parent's new tmpfs. Its mount path must be parent, not the
        // hidden card mount.
        mkdir((parent + "/card").c_str(), 0755);
        passed &=
            Expect(QvFileSystemGetMountPathForSubpath((parent + "/card").c_str(), buffer, sizeof buffer, &error) &&
                       buffer == parent,
                   "covered mount is hidden", message);
        return passed;
    });
}

} // namespace
