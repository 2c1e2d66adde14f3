// The test support itself: data homes, pinned locale and zone, scoped state, fixtures and private mounts.

#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/mount.h>

using namespace mavrel::test;

TEST(TestSupport, EveryTestHasItsOwnEmptyDataHome)
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    ASSERT_NE(dataHome, nullptr);
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(dataHome));
    EXPECT_TRUE(std::filesystem::is_empty(dataHome));
    EXPECT_EQ(std::string(dataHome).rfind("/tmp", 0), 0u) << dataHome;
}

TEST(TestSupport, PinnedLocaleAndZone)
{
    EXPECT_STREQ(std::getenv("TZ"), "UTC");
    EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
    EXPECT_STREQ(std::getenv("LANG"), "C.UTF-8");
}

TEST(TestSupport, ScopedEnvRestoresSetAndUnsetVariables)
{
    setenv("MAVREL_SUPPORT_A", "old", 1);
    unsetenv("MAVREL_SUPPORT_B");
    {
        ScopedEnv a("MAVREL_SUPPORT_A", nullptr);
        ScopedEnv b("MAVREL_SUPPORT_B", "new");
        EXPECT_EQ(std::getenv("MAVREL_SUPPORT_A"), nullptr);
        EXPECT_STREQ(std::getenv("MAVREL_SUPPORT_B"), "new");
    }
    EXPECT_STREQ(std::getenv("MAVREL_SUPPORT_A"), "old");
    EXPECT_EQ(std::getenv("MAVREL_SUPPORT_B"), nullptr);
    unsetenv("MAVREL_SUPPORT_A");
}

TEST(TestSupport, TempDirIsRemovedWithItsContent)
{
    std::string path;
    {
        ScopedTempDir folder;
        path = folder.path();
        FixtureGenerator(7).writeFile(folder / "a/b/c.bin", 1000);
        EXPECT_EQ(std::filesystem::file_size(folder / "a/b/c.bin"), 1000u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TestSupport, FixturesRepeatForTheSameSeed)
{
    EXPECT_EQ(FixtureGenerator(42).bytes(333), FixtureGenerator(42).bytes(333));
    EXPECT_NE(FixtureGenerator(42).bytes(64), FixtureGenerator(43).bytes(64));
}

// Self-test of the mount runner: a tmpfs mounted in the child is usable there and never seen by
// the parent.
TEST(PrivateNamespaceMount, TmpfsIsInvisibleToTheParent)
{
    ScopedTempDir folder;
    const std::string mountPoint = folder / "card";
    std::filesystem::create_directories(mountPoint);

    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
            message = "mounting a tmpfs failed";
            return false;
        }
        WriteFile(mountPoint + "/clip.mov", "frames");
        if (ReadFile(mountPoint + "/clip.mov") != "frames") {
            message = "the file on the tmpfs reads back differently";
            return false;
        }
        return true;
    });

    EXPECT_TRUE(std::filesystem::is_empty(mountPoint)) << "the child's mount leaked into the parent";
}
