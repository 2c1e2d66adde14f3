// Locks on a file system that cannot lock: taken on a file of each of the user's private folders
// instead, named by the item (or the identity given), with the same exclusive and shared rules, and,
// for an exclusive lock, on the item's name in the abstract socket namespace too.

#include "platform/FileLock.h"
#include "support/NameOfAnotherUser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
            EXPECT_EQ(held.fallback, std::string(std::getenv("MAVREL_TEST_RUNTIME_ROOT")) + "/tmp/mavrel-" +
                                         std::to_string(::geteuid()) + "/" + name);
            EXPECT_EQ(held.name, (c.first & LOCK_EX) != 0 ? QvFallbackLockName(keyed) : std::string());
        }

        const int other = open(item);
        const QvFileLock second = lock(other, c.second, identity);
        EXPECT_EQ(second.descriptor >= 0, c.secondHeld);
        if (!c.secondHeld) {
            EXPECT_EQ(second.error, EWOULDBLOCK);
            EXPECT_EQ(second.failure, "") << "a lock held by another is no failure";
        }
        if (second.descriptor >= 0 && second.descriptor != other)
            QvUnlockFile(second);
        // Let go: the other takes it.
        if (held.descriptor != descriptor)
            QvUnlockFile(held);
        ::close(descriptor);
        const QvFileLock after = lock(other, LOCK_EX | LOCK_NB, identity);
        EXPECT_GE(after.descriptor, 0) << after.failure;
        if (after.descriptor >= 0 && after.descriptor != other)
            QvUnlockFile(after);
        ::close(other);
    }
}

int FlockFailsEverywhere(int, int)
{
    errno = ENOLCK;
    return -1;
}

// Where the private folder cannot be used or cannot lock either, an exclusive lock is held by the
// item's name alone and a shared one fails in words; either way no file is left there.
TEST_F(FileLock, WithoutAPrivateFolderThatLocksTheNameHoldsAnExclusiveLock)
{
    struct Case
    {
        const char* name;
        bool anotherUsersFolder; // else the folder is the user's, but flock fails there too
        int operation;
        const char* failure; // "" when the name holds the lock
    };
    const Case cases[] = {
        {"another user's folder, exclusive", true, LOCK_EX | LOCK_NB, ""},
        {"another user's folder, shared", true, LOCK_SH | LOCK_NB,
         "the file system cannot lock (No locks available), and there is no folder of the user's own to lock in "
         "instead: "},
        {"a folder that cannot lock, exclusive", false, LOCK_EX | LOCK_NB, ""},
        {"a folder that cannot lock, shared", false, LOCK_SH | LOCK_NB,
         "the file system cannot lock (No locks available), and "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = fRoot / (std::string("root-") + (c.anotherUsersFolder ? "other" : "own"));
        mavrel::test::MakeRuntimeFolders(root, 0, 0700);
        const std::string own = root + "/tmp/mavrel-" + std::to_string(::geteuid());
        if (c.anotherUsersFolder) {
            ASSERT_EQ(::chown(own.c_str(), 12345, 12345), 0);
        }
        ScopedEnv rootEnv("MAVREL_TEST_RUNTIME_ROOT", root.c_str());
        const QvFlockCall call = c.anotherUsersFolder ? FlockFailingUnderFolder : FlockFailsEverywhere;
        const int descriptor = this->open(fRoot / "network/Mavrel");
        const QvFileLock held = QvLockFile(descriptor, c.operation, nullptr, call);
        EXPECT_EQ(mavrel::test::FilesMatching(own + "/mavrel-lock-*"), std::vector<std::string>());
        if (c.failure[0] != '\0') {
            EXPECT_EQ(held.descriptor, -1);
            EXPECT_NE(held.failure.find(c.failure), std::string::npos) << held.failure;
            EXPECT_NE(held.failure.find(c.anotherUsersFolder ? "belongs to another user (12345)"
                                                             : "cannot be locked: No locks available"),
                      std::string::npos)
                << held.failure;
            ::close(descriptor);
            continue;
        }
        ASSERT_GE(held.descriptor, 0) << held.failure;
        EXPECT_EQ(held.fallback, "");
        struct stat identity = {};
        ASSERT_EQ(::fstat(descriptor, &identity), 0);
        EXPECT_EQ(held.name, QvFallbackLockName(identity));
        const int other = this->open(fRoot / "network/Mavrel");
        const QvFileLock second = QvLockFile(other, LOCK_EX | LOCK_NB, nullptr, call);
        EXPECT_EQ(second.descriptor, -1);
        EXPECT_EQ(second.error, EWOULDBLOCK);
        EXPECT_EQ(second.failure, "");
        QvUnlockFile(held);
        const QvFileLock after = QvLockFile(other, LOCK_EX | LOCK_NB, nullptr, call);
        EXPECT_GE(after.descriptor, 0) << "the name goes with its holder: " << after.failure;
        QvUnlockFile(after);
        ::close(descriptor);
        ::close(other);
    }
}

// The fallback file goes with its last holder, so a job or a launch leaves none behind; a shared
// holder that lets go while another holds it leaves it.
TEST_F(FileLock, TheFallbackFileGoesWithItsLastHolder)
{
    const std::string item = fRoot / "network/Mavrel";
    const int first = open(item);
    const int second = open(item);
    const QvFileLock alone = lock(first, LOCK_EX | LOCK_NB);
    ASSERT_GE(alone.descriptor, 0) << alone.failure;
    ASSERT_FALSE(alone.fallback.empty());
    EXPECT_TRUE(std::filesystem::exists(alone.fallback));
    QvUnlockFile(alone);
    EXPECT_FALSE(std::filesystem::exists(alone.fallback)) << "left by an exclusive holder";

    const QvFileLock shared = lock(first, LOCK_SH);
    const QvFileLock beside = lock(second, LOCK_SH | LOCK_NB);
    ASSERT_GE(shared.descriptor, 0) << shared.failure;
    ASSERT_GE(beside.descriptor, 0) << beside.failure;
    QvUnlockFile(shared);
    EXPECT_TRUE(std::filesystem::exists(beside.fallback)) << "removed while another holds it";
    const int third = open(item);
    EXPECT_LT(lock(third, LOCK_EX | LOCK_NB).descriptor, 0) << "the remaining holder is alone in its file";
    QvUnlockFile(beside);
    EXPECT_FALSE(std::filesystem::exists(beside.fallback)) << "left by the last shared holder";
    ::close(first);
    ::close(second);
    ::close(third);
}

// The last holder removes the file between another's open and lock: that one's lock would hold
// against nobody, so it is taken again on the file now at the path.
std::string gRemoveOnce;

int FlockAfterTheFileWasRemoved(int descriptor, int operation)
{
    char path[PATH_MAX] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(descriptor);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
    if (!gRemoveOnce.empty() && length > 0 && gRemoveOnce == std::string(path, static_cast<size_t>(length))) {
        ::unlink(gRemoveOnce.c_str());
        gRemoveOnce.clear();
    }
    return FlockFailingUnderFolder(descriptor, operation);
}

TEST_F(FileLock, AFallbackFileRemovedBeforeItsLockIsTakenIsLockedAgain)
{
    const std::string item = fRoot / "network/Mavrel";
    const int descriptor = open(item);
    struct stat identity = {};
    ASSERT_EQ(::fstat(descriptor, &identity), 0);
    const std::string path = QvFallbackLockPath(identity, nullptr);
    ASSERT_FALSE(path.empty());
    gRemoveOnce = path;
    const QvFileLock held = QvLockFile(descriptor, LOCK_EX | LOCK_NB, nullptr, FlockAfterTheFileWasRemoved);
    ASSERT_GE(held.descriptor, 0) << held.failure;
    EXPECT_TRUE(gRemoveOnce.empty()) << "the file was not removed in between";
    struct stat opened = {};
    struct stat named = {};
    ASSERT_EQ(::fstat(held.descriptor, &opened), 0);
    ASSERT_EQ(::lstat(path.c_str(), &named), 0) << "no file at the path";
    EXPECT_EQ(opened.st_ino, named.st_ino) << "held on a removed file";
    const int other = open(item);
    EXPECT_LT(lock(other, LOCK_EX | LOCK_NB).descriptor, 0);
    QvUnlockFile(held);
    ::close(descriptor);
    ::close(other);
}

// Anyone may bind any abstract name: the item's name held by another user holds nothing of this
// user's. Held by a process of this user, it is busy, its holder told, until the caller has found
// that holder is none of its own (it does not answer as one); then it counts as another user's
// does. Where the private folder locks, the lock is held there alone and says why not by name;
// where it cannot be used, the lock fails in words that name the holder, never as held.
TEST_F(FileLock, TheNameHeldByAnotherUserOrByNoneOfOursIsNoHolderOfTheLock)
{
    const std::string item = fRoot / "network/Mavrel";
    struct stat identity = {};
    ASSERT_EQ(::stat(item.c_str(), &identity), 0);
    std::string command = mavrel::test::ReadFile("/proc/self/comm");
    command.pop_back(); // its line's end
    for (const bool anotherUser : {true, false}) {
        for (const bool privateFolder : {true, false}) {
            SCOPED_TRACE(std::string(anotherUser ? "another user's name" : "this process's name") +
                         (privateFolder ? ", the private folder locks" : ", the private folder is another user's"));
            if (anotherUser && ::geteuid() != 0) {
                std::printf("skipped: another user's hold needs root to drop to that user\n");
                continue;
            }
            const std::string root =
                fRoot / (std::string(anotherUser ? "other-" : "own-") + (privateFolder ? "root-own" : "root-other"));
            mavrel::test::MakeRuntimeFolders(root, 0, 0700);
            if (!privateFolder) {
                ASSERT_EQ(::chown((root + "/tmp/mavrel-" + std::to_string(::geteuid())).c_str(), 12345, 12345), 0);
            }
            ScopedEnv rootEnv("MAVREL_TEST_RUNTIME_ROOT", root.c_str());
            const std::string name = QvFallbackLockName(identity);
            std::optional<mavrel::test::NameOfAnotherUser> other;
            int own = -1;
            std::string heldBy = "@" + name + " is held by ";
            if (anotherUser) {
                other.emplace(name, mavrel::test::NobodyUid());
                ASSERT_TRUE(other->held());
                heldBy += "another user, uid " + std::to_string(mavrel::test::NobodyUid()) + " (nobody)";
            } else {
                own = mavrel::test::BindAbstractName(name);
                ASSERT_GE(own, 0);
                heldBy += "process " + std::to_string(::getpid()) + " (" + command + ") of this user";
            }
            const int descriptor = open(item);
            QvFileLock held = lock(descriptor, LOCK_EX | LOCK_NB);
            if (!anotherUser) {
                EXPECT_EQ(held.descriptor, -1);
                EXPECT_EQ(held.error, EWOULDBLOCK);
                ASSERT_TRUE(held.nameHolder.has_value());
                EXPECT_EQ(held.nameHolder->uid, ::geteuid());
                EXPECT_EQ(mavrel::test::FilesMatching(root + "/tmp/mavrel-*/mavrel-lock-*"),
                          std::vector<std::string>());
                held = QvLockFileBesideItsName(descriptor, nullptr, FlockFailingUnderFolder);
            }
            if (privateFolder) {
                ASSERT_GE(held.descriptor, 0) << held.failure;
                EXPECT_NE(held.fallback, "");
                EXPECT_EQ(held.name, "");
                EXPECT_EQ(held.nameFailure, heldBy);
                QvUnlockFile(held);
            } else {
                EXPECT_EQ(held.descriptor, -1);
                EXPECT_NE(held.error, EWOULDBLOCK) << "read as held";
                EXPECT_NE(held.failure.find("; nor by name: " + heldBy), std::string::npos) << held.failure;
            }
            ::close(descriptor);
            if (own >= 0)
                ::close(own);
        }
    }
}

// The shared-memory folder holds a file lock too, and holds it alone where the first private folder
// is another user's: a locker that does not count the name's holder (the name belongs to one
// network namespace) still finds the item held there. Both files go with their holder.
TEST_F(FileLock, TheSharedMemoryFolderHoldsTheLockWithoutTheName)
{
    struct Case
    {
        const char* name;
        bool firstFolderUsable;
    };
    const Case cases[] = {{"both private folders", true}, {"the first private folder is another user's", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = fRoot / (c.firstFolderUsable ? "root-both" : "root-shm");
        mavrel::test::MakeRuntimeFolders(root, 0, 0700);
        std::filesystem::create_directories(root + "/dev/shm");
        const std::string user = std::to_string(::geteuid());
        if (!c.firstFolderUsable) {
            ASSERT_EQ(::chown((root + "/tmp/mavrel-" + user).c_str(), 12345, 12345), 0);
        }
        ScopedEnv rootEnv("MAVREL_TEST_RUNTIME_ROOT", root.c_str());
        const std::string item = fRoot / "network/Mavrel";
        struct stat identity = {};
        ASSERT_EQ(::stat(item.c_str(), &identity), 0);
        const std::string file = "/mavrel-lock-" + QvItemIdentityKey(identity);
        const std::string first = root + "/tmp/mavrel-" + user + file;
        const std::string shared = root + "/dev/shm/mavrel-" + user + file;
        const int descriptor = open(item);
        const QvFileLock held = lock(descriptor, LOCK_EX | LOCK_NB);
        ASSERT_GE(held.descriptor, 0) << held.failure;
        EXPECT_EQ(held.fallback, c.firstFolderUsable ? first : shared);
        EXPECT_EQ(held.besideFallback, c.firstFolderUsable ? shared : "");
        EXPECT_EQ(held.name, QvFallbackLockName(identity));
        const int other = open(item);
        const QvFileLock beside = QvLockFileBesideItsName(other, nullptr, FlockFailingUnderFolder);
        EXPECT_EQ(beside.descriptor, -1);
        EXPECT_EQ(beside.error, EWOULDBLOCK) << beside.failure;
        QvUnlockFile(held);
        EXPECT_FALSE(std::filesystem::exists(first));
        EXPECT_FALSE(std::filesystem::exists(shared));
        ::close(descriptor);
        ::close(other);
    }
}

} // namespace
