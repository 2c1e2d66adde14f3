// Locks on a file system that cannot lock: taken on a file of the user's runtime folder instead,
// named by the item (or the identity given), with the same exclusive and shared rules.

#include "platform/FileLock.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using mavrel::test::ScopedEnv;
using mavrel::test::ScopedTempDir;

// Descriptors of items under this folder cannot be locked, as on a network file system without its
// lock service; all others lock as usual.
std::string gCannotLockUnder;

int FlockFailingUnderFolder(int descriptor, int operation)
{
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (length > 0 && std::string(path, static_cast<size_t>(length)).rfind(gCannotLockUnder + "/", 0) == 0) {
        errno = ENOLCK;
        return -1;
    }
    return ::flock(descriptor, operation);
}

class FileLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gCannotLockUnder = std::filesystem::canonical(fRoot.path()).string() + "/network";
        std::filesystem::create_directories(gCannotLockUnder + "/Mavrel");
        std::filesystem::create_directories(fRoot / "local");
    }
    int open(const std::string& path) const { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }
    QvFileLock lock(int descriptor, int operation, const struct stat* identity = nullptr) const
    {
        return QvLockFile(descriptor, operation, identity, FlockFailingUnderFolder);
    }
    ScopedTempDir fRoot;
};

TEST_F(FileLock, WhereTheFileSystemCannotLockTheRuntimeFolderHoldsTheLock)
{
    struct Case
    {
        const char* name;
        const char* item; // under the test's folder
        int first;        // the holder's operation
        int second;       // then another descriptor of the same item tries this
        bool secondHeld;
        const char* fallback; // "" where the item's file system locks; else "item" or "folder" (the identity given)
    };
    const Case cases[] = {
        {"local, exclusive", "local", LOCK_EX | LOCK_NB, LOCK_EX | LOCK_NB, false, ""},
        {"cannot lock, exclusive", "network/Mavrel", LOCK_EX | LOCK_NB, LOCK_EX | LOCK_NB, false, "item"},
        {"cannot lock, shared beside shared", "network/Mavrel", LOCK_SH, LOCK_SH | LOCK_NB, true, "item"},
        {"cannot lock, exclusive beside shared", "network/Mavrel", LOCK_SH, LOCK_EX | LOCK_NB, false, "item"},
        {"cannot lock, keyed by the folder given", "network/Mavrel", LOCK_EX | LOCK_NB, LOCK_EX | LOCK_NB, false,
         "folder"},
    };
    struct stat folder = {};
    ASSERT_EQ(::stat(gCannotLockUnder.c_str(), &folder), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = fRoot / c.item;
        const struct stat* identity = std::string(c.fallback) == "folder" ? &folder : nullptr;
        const int descriptor = open(item);
        ASSERT_GE(descriptor, 0);
        const QvFileLock held = lock(descriptor, c.first, identity);
        ASSERT_GE(held.descriptor, 0) << held.failure;
        EXPECT_EQ(held.failure, "");
        if (c.fallback[0] == '\0') {
            EXPECT_EQ(held.descriptor, descriptor);
            EXPECT_EQ(held.fallback, "");
        } else {
            struct stat keyed = {};
            ASSERT_EQ(::stat(item.c_str(), &keyed), 0);
            if (identity != nullptr)
                keyed = *identity;
            char name[64];
            std::snprintf(name, sizeof name, "mavrel-lock-%llx-%llx", static_cast<unsigned long long>(keyed.st_dev),
                          static_cast<unsigned long long>(keyed.st_ino));
            EXPECT_NE(held.descriptor, descriptor);
            EXPECT_EQ(held.error, ENOLCK);
            EXPECT_EQ(held.fallback, std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name);
        }

        const int other = open(item);
        const QvFileLock second = lock(other, c.second, identity);
        EXPECT_EQ(second.descriptor >= 0, c.secondHeld);
        if (!c.secondHeld) {
            EXPECT_EQ(second.error, EWOULDBLOCK);
            EXPECT_EQ(second.failure, "") << "a lock held by another is no failure";
        }
        if (second.descriptor >= 0 && second.descriptor != other)
            ::close(second.descriptor);
        // Let go: the other takes it.
        if (held.descriptor != descriptor)
            ::close(held.descriptor);
        ::close(descriptor);
        const QvFileLock after = lock(other, LOCK_EX | LOCK_NB, identity);
        EXPECT_GE(after.descriptor, 0) << after.failure;
        if (after.descriptor >= 0 && after.descriptor != other)
            ::close(after.descriptor);
        ::close(other);
    }
}

TEST_F(FileLock, WithoutAFolderOfTheUsersOwnTheLockFailsInWords)
{
    // The runtime folder and the temporary one may be entered by others.
    const std::string open = fRoot / "open";
    std::filesystem::create_directories(open + "/mavrel-" + std::to_string(::geteuid()));
    ::chmod(open.c_str(), 0755);
    ::chmod((open + "/mavrel-" + std::to_string(::geteuid())).c_str(), 0755);
    ScopedEnv runtime("XDG_RUNTIME_DIR", open.c_str());
    ScopedEnv temporary("TMPDIR", open.c_str());
    const int descriptor = this->open(fRoot / "network/Mavrel");
    const QvFileLock held = lock(descriptor, LOCK_EX | LOCK_NB);
    ::close(descriptor);
    EXPECT_EQ(held.descriptor, -1);
    EXPECT_EQ(held.error, ENOLCK);
    EXPECT_NE(held.failure.find("the file system cannot lock (No locks available), and there is no folder of the "
                                "user's own to lock in instead: "),
              std::string::npos)
        << held.failure;
    EXPECT_NE(held.failure.find("may be entered by other users"), std::string::npos) << held.failure;
}

} // namespace
