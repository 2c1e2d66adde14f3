// Testing, removing, copying and linking paths: links are examined or removed, never followed
// into; the tools take any path as a path.

#include "foundation/ProcessFileUtilities.h"
#include "foundation/QvFileSystem.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace mavrel::test;

// size and isFolder start at values that the calls must overwrite: a link reports its target's
// size, a folder reports 0 and true, and a dangling link returns false with both reset.
TEST(ProcessFileUtilities, FileOrDirectoryExists)
{
    ScopedTempDir folder;
    WriteFile(folder / "file", "12345");
    ASSERT_EQ(symlink((folder / "file").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(symlink((folder / "missing").c_str(), (folder / "dangling").c_str()), 0);

    uint64_t size = 99;
    bool isFolder = true;
    EXPECT_TRUE(FileOrDirectoryExists((folder / "file").c_str(), &size, &isFolder));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(isFolder);
    EXPECT_TRUE(FileOrDirectoryExists((folder / "link").c_str(), &size, &isFolder));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(FileOrDirectoryExists(folder.path().c_str(), &size, &isFolder));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(isFolder);
    EXPECT_FALSE(FileOrDirectoryExists((folder / "dangling").c_str(), &size, &isFolder));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(isFolder);
    // With a null path the call returns false, and null output pointers are accepted.
    EXPECT_FALSE(FileOrDirectoryExists(nullptr, nullptr, nullptr));
}

TEST(ProcessFileUtilities, RemoveNeverFollowsLinks)
{
    ScopedTempDir folder;
    // Outside the tree: must survive every removal below.
    WriteFile(folder / "keep/precious", "precious");

    // A tree with links to the outside, both to a file and to a folder, and a deep chain.
    WriteFile(folder / "tree/a/b/file", "x");
    // The links lead out of the tree, so following either one would delete "keep/precious", which
    // the checks below read back.
    ASSERT_EQ(symlink((folder / "keep").c_str(), (folder / "tree/a/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((folder / "keep/precious").c_str(), (folder / "tree/to-file").c_str()), 0);
    // 200 nested "d" folders make a deep chain that the removal has to walk through.
    std::string deep = folder / "tree/deep";
    for (int i = 0; i < 200; ++i)
        deep += "/d";
    WriteFile(deep + "/leaf", "y");
    // "b" becomes read-and-search only, and the removal below must still succeed with its file
    // inside.
    chmod((folder / "tree/a/b").c_str(), 0500);

    EXPECT_TRUE(RemoveFileOrDirectory((folder / "tree").c_str()));
    struct stat status = {};
    EXPECT_NE(lstat((folder / "tree").c_str(), &status), 0);
    EXPECT_EQ(ReadFile(folder / "keep/precious"), "precious");

    // A link to a folder given with a trailing slash: the link goes, the folder stays.
    ASSERT_EQ(symlink((folder / "keep").c_str(), (folder / "link").c_str()), 0);
    // With a trailing slash the link itself goes, and the folder it points to stays untouched.
    EXPECT_TRUE(RemoveFileOrDirectory((folder / "link/").c_str()));
    EXPECT_NE(lstat((folder / "link").c_str(), &status), 0);
    EXPECT_EQ(ReadFile(folder / "keep/precious"), "precious");

    // A path that does not exist counts as removed.
    EXPECT_TRUE(RemoveFileOrDirectory((folder / "nothing here").c_str()));
    EXPECT_TRUE(RemoveFileOrDirectory((folder / "keep/precious").c_str()));
    EXPECT_NE(lstat((folder / "keep/precious").c_str(), &status), 0);

    // Empty, root, "." and ".." paths, and paths ending in a "." or ".." component, are refused.
    for (const char* refused : {"", "/", "//", ".", "..", "a/..", "a/./"})
        EXPECT_FALSE(RemoveFileOrDirectory(refused)) << refused;
    EXPECT_FALSE(RemoveFileOrDirectory(nullptr));
}

TEST(ProcessFileUtilities, ToolsTakeEveryPathAsAPath)
{
    ScopedTempDir folder;
    char previous[PATH_MAX] = {};
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // Working inside the temporary folder lets the tools get relative names that begin with "-",
    // where a dash would otherwise read as an option.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    // Relative names that begin with "-" would be options without "--"; blanks and a newline too.
    WriteFile(folder / "-rf", "dash");
    WriteFile(folder / "tree/clip one.mov", "clip");
    WriteFile(folder / "tree/line\nbreak", "odd");

    EXPECT_TRUE(CopyFileOrDirectory("-rf", "-copy"));
    EXPECT_EQ(ReadFile(folder / "-copy"), "dash");
    EXPECT_TRUE(CopyFileOrDirectory("tree", "-tree copy"));
    EXPECT_TRUE(RunShell("diff -r '" + (folder / "tree") + "' '" + (folder / "-tree copy") + "'").has_value());
    EXPECT_TRUE(MoveFileOrDirectory("-copy", "-moved"));
    EXPECT_EQ(ReadFile(folder / "-moved"), "dash");
    EXPECT_FALSE(PathExists(folder / "-copy"));
    EXPECT_TRUE(TouchFileOrDirectory("-touched"));
    EXPECT_EQ(ReadFile(folder / "-touched"), "");
    EXPECT_TRUE(CreateSymbolicLink("-rf", "-link"));
    char target[16] = {};
    // readlink writes no terminating NUL; the zeroed buffer and the size-1 limit keep one, and
    // "-rf" is 3 bytes.
    EXPECT_EQ(readlink((folder / "-link").c_str(), target, sizeof target - 1), 3);
    EXPECT_STREQ(target, "-rf");
    // The old working folder is restored before the temporary folder is removed at the end of
    // scope.
    ASSERT_EQ(chdir(previous), 0);

    // Failures of the tools are failures.
    EXPECT_FALSE(CopyFileOrDirectory((folder / "missing").c_str(), (folder / "x").c_str()));
    EXPECT_FALSE(MoveFileOrDirectory((folder / "missing").c_str(), (folder / "x").c_str()));
    EXPECT_FALSE(TouchFileOrDirectory((folder / "missing/x").c_str()));
    EXPECT_FALSE(CreateSymbolicLink("anything", (folder / "-link").c_str())); // exists already
    EXPECT_FALSE(CopyFileOrDirectory(nullptr, (folder / "x").c_str()));
    // An empty destination fails, and no "x" may appear from any of the failed calls.
    EXPECT_FALSE(CopyFileOrDirectory((folder / "-rf").c_str(), ""));
    EXPECT_FALSE(PathExists(folder / "x"));
}

TEST(ProcessFileUtilities, Ownership)
{
    ScopedTempDir folder;
    WriteFile(folder / "file", "x");
    ASSERT_EQ(mkdir((folder / "dir").c_str(), 0755), 0);
    ASSERT_EQ(symlink((folder / "file").c_str(), (folder / "link").c_str()), 0);
    const bool root = geteuid() == 0;
    EXPECT_EQ(FileIsOwnedByRoot((folder / "file").c_str()), root);
    // A folder is reported false even when the test runs as root.
    EXPECT_FALSE(FileIsOwnedByRoot((folder / "dir").c_str()));
    EXPECT_FALSE(FileIsOwnedByRoot((folder / "missing").c_str()));
    EXPECT_FALSE(FileIsOwnedByRoot(nullptr));

    // Without privilege the refusal counts as done; with it, the file really changes hands.
    if (root) {
        // As root, the file is handed to uid 4321 so that the restore calls have an owner to
        // change.
        ASSERT_EQ(lchown((folder / "file").c_str(), 4321, static_cast<gid_t>(-1)), 0);
    }
    // Restoring through the link leaves the target's owner as it was: 4321 as root, the user
    // otherwise.
    EXPECT_TRUE(RestoreFileOrDirectoryOwnership((folder / "link").c_str()));
    struct stat status = {};
    ASSERT_EQ(stat((folder / "file").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, root ? 4321u : getuid()); // the link's target is left alone
    // Restoring the file itself gives it back to getuid(); without privilege the refused change
    // still returns true.
    EXPECT_TRUE(RestoreFileOrDirectoryOwnership((folder / "file").c_str()));
    ASSERT_EQ(stat((folder / "file").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, getuid());
    EXPECT_FALSE(RestoreFileOrDirectoryOwnership((folder / "missing").c_str()));
    EXPECT_FALSE(RestoreFileOrDirectoryOwnership(""));
}

// A trailing slash stays in the last component ("b/"); with no dot in the last component,
// FileExtension returns the whole path, and "clip." gives the empty text after the dot.
TEST(ProcessFileUtilities, PathComponentsAndExtensions)
{
    const struct
    {
        const char* path;
        const char* last;
        const char* extension;
    } cases[] = {
        {"archive.tar.gz", "archive.tar.gz", "gz"},
        {"/a/b/archive.tar.gz", "archive.tar.gz", "gz"},
        {"a/b/", "b/", "a/b/"},
        {"/", "/", "/"},
        {"name", "name", "name"},
        {"/Volumes/A.CARD/clip", "clip", "/Volumes/A.CARD/clip"}, // a dot in a folder name is no extension
        {"clip.", "clip.", ""},
        {"", "", ""},
    };
    for (const auto& test : cases) {
        EXPECT_STREQ(LastPathComponent(test.path), test.last) << test.path;
        EXPECT_STREQ(FileExtension(test.path), test.extension) << test.path;
    }
    // A null path gives a null result from both calls.
    EXPECT_EQ(LastPathComponent(nullptr), nullptr);
    EXPECT_EQ(FileExtension(nullptr), nullptr);
}
