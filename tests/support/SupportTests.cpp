// The test support itself: data homes, pinned locale and zone, scoped state, fixtures and private mounts.

#include "support/MountNamespace.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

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

// Self-test of the mount runner: a tmpfs mounted in the body is usable there and never seen by the
// test process, which runs in another mount namespace.
TEST(PrivateNamespaceMount, TmpfsIsInvisibleToTheTestProcess)
{
    ScopedTempDir folder;
    const std::string mountPoint = folder / "card";
    std::filesystem::create_directories(mountPoint);

    MAVREL_IN_MOUNT_NAMESPACE([&](std::string& message) {
        const std::string test = "/proc/" + std::to_string(TestProcessId());
        if (getpid() == TestProcessId() ||
            std::filesystem::read_symlink("/proc/self/ns/mnt") == std::filesystem::read_symlink(test + "/ns/mnt")) {
            message = "the body runs in the test process's mount namespace";
            return false;
        }
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
            message = "mounting a tmpfs failed";
            return false;
        }
        WriteFile(mountPoint + "/clip.mov", "frames");
        if (ReadFile(mountPoint + "/clip.mov") != "frames") {
            message = "the file on the tmpfs reads back differently";
            return false;
        }
        const std::string listed = " " + mountPoint + " ";
        if (ReadFile("/proc/self/mountinfo").find(listed) == std::string::npos) {
            message = "the tmpfs is not listed among the body's mounts";
            return false;
        }
        if (ReadFile(test + "/mountinfo").find(listed) != std::string::npos) {
            message = "the tmpfs is listed among the test process's mounts";
            return false;
        }
        return true;
    });
}

// The body runs after what the test did before it, in a process where the threads the test
// started run: a fork of the test process would copy none of them, and a body that waits for one
// (the log's writer, a queue's worker) would wait for good.
TEST(PrivateNamespaceMount, TheTestsThreadsRunWhereTheBodyRuns)
{
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0;
    int answered = 0;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return asked != 0; });
        answered = asked;
        changed.notify_all();
    });
    const auto result = RunInPrivateMountNamespace([&](std::string& message) {
        std::unique_lock lock(mutex);
        asked = 7;
        changed.notify_all();
        if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return answered != 0; })) {
            message = "the test's thread did not answer the body within 30 s";
            return false;
        }
        message = "answered " + std::to_string(answered);
        return true;
    });
    {
        std::lock_guard lock(mutex);
        asked = 1;
    }
    changed.notify_all();
    worker.join();
    if (result.outcome == MountNamespaceResult::kSkipped)
        GTEST_SKIP() << result.message;
    ASSERT_EQ(result.outcome, MountNamespaceResult::kPassed) << result.message;
    EXPECT_EQ(result.message, "answered 7");
}

// Each of a test's bodies runs, in its own helper, as the test reached it.
TEST(PrivateNamespaceMount, EachBodyOfATestRunsInTurn)
{
    for (int round = 0; round < 3; ++round) {
        const auto result = RunInPrivateMountNamespace([&](std::string& message) {
            message = std::to_string(round) + " in " + std::to_string(getpid());
            return true;
        });
        if (result.outcome == MountNamespaceResult::kSkipped) {
            GTEST_SKIP() << result.message;
        }
        // (A helper passes over the bodies before its own without running them.)
        if (getpid() == TestProcessId()) {
            EXPECT_TRUE(result.message.starts_with(std::to_string(round) + " in ")) << result.message;
        }
    }
}
