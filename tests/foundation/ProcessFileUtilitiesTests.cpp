// Testing and removing paths: links are examined or removed, never followed into.

#include "foundation/ProcessFileUtilities.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

using namespace mavrel::test;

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
    EXPECT_FALSE(FileOrDirectoryExists(nullptr, nullptr, nullptr));
}

TEST(ProcessFileUtilities, RemoveNeverFollowsLinks)
{
    ScopedTempDir folder;
    // Outside the tree: must survive every removal below.
    WriteFile(folder / "keep/precious", "precious");

    // A tree with links to the outside, both to a file and to a folder, and a deep chain.
    WriteFile(folder / "tree/a/b/file", "x");
    ASSERT_EQ(symlink((folder / "keep").c_str(), (folder / "tree/a/to-folder").c_str()), 0);
    ASSERT_EQ(symlink((folder / "keep/precious").c_str(), (folder / "tree/to-file").c_str()), 0);
    std::string deep = folder / "tree/deep";
    for (int i = 0; i < 200; ++i)
        deep += "/d";
    WriteFile(deep + "/leaf", "y");
    chmod((folder / "tree/a/b").c_str(), 0500);

    EXPECT_TRUE(RemoveFileOrDirectory((folder / "tree").c_str()));
    struct stat status{};
    EXPECT_NE(lstat((folder / "tree").c_str(), &status), 0);
    EXPECT_EQ(ReadFile(folder / "keep/precious"), "precious");

    // A link to a folder given with a trailing slash: the link goes, the folder stays.
    ASSERT_EQ(symlink((folder / "keep").c_str(), (folder / "link").c_str()), 0);
    EXPECT_TRUE(RemoveFileOrDirectory((folder / "link/").c_str()));
    EXPECT_NE(lstat((folder / "link").c_str(), &status), 0);
    EXPECT_EQ(ReadFile(folder / "keep/precious"), "precious");

    EXPECT_TRUE(RemoveFileOrDirectory((folder / "nothing here").c_str()));
    EXPECT_TRUE(RemoveFileOrDirectory((folder / "keep/precious").c_str()));
    EXPECT_NE(lstat((folder / "keep/precious").c_str(), &status), 0);

    for (const char* refused : {"", "/", "//", ".", "..", "a/..", "a/./"})
        EXPECT_FALSE(RemoveFileOrDirectory(refused)) << refused;
    EXPECT_FALSE(RemoveFileOrDirectory(nullptr));
}
