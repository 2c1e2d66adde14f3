// Where only a name in the abstract socket namespace could hold the data folder's lock: what holds
// that name and does not answer as the program is told in words, never taken for a running Mavrel;
// and a launch in a network namespace of its own, where that name is another, still meets the lock.

#include "app/ProgramRun.h"
#include "app/SingleInstance.h"
#include "platform/FileLock.h"
#include "support/NameOfAnotherUser.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

// A plain process of this user (no Mavrel) that binds an abstract name and keeps it until it ends.
class NameOfAPlainProcess
{
public:
    explicit NameOfAPlainProcess(const std::string& name)
    {
        fProcess.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                                   QStringLiteral("import socket, sys\n"
                                                                  "s = socket.socket(socket.AF_UNIX)\n"
                                                                  "s.bind('\\0' + sys.argv[1])\n"
                                                                  "print('bound', flush=True)\n"
                                                                  "sys.stdin.read()\n"),
                                                   QString::fromStdString(name)});
        while (!fProcess.canReadLine() && fProcess.waitForReadyRead(kStartMilliseconds)) {
        }
        fHeld = fProcess.readLine().trimmed() == "bound";
    }
    ~NameOfAPlainProcess()
    {
        fProcess.closeWriteChannel();
        if (!fProcess.waitForFinished(kStartMilliseconds))
            fProcess.kill();
    }
    bool held() const { return fHeld; }
    qint64 pid() const { return fProcess.processId(); }

private:
    QProcess fProcess;
    bool fHeld = false;
};

// The data folder cannot lock; the lock's name is held by a plain process of this user or by
// another user's, where the kernel's socket diagnostics tell who or are refused. No Mavrel answers
// for the name, so it is never "already running": where the private folder can be used the program
// starts with its lock there, names what holds the name in its log, and a later launch brings it
// forward; where that folder is another user's the start is refused in words that say what holds
// the name, or that the kernel cannot tell, and what the user can do.
TEST_F(ProgramProcess, ALockNameNoProgramAnswersForIsToldInWordsNeverAsAlreadyRunning)
{
    struct Case
    {
        const char* name;
        bool anotherUser;         // the name's holder: another user's process (else a plain one of this user)
        bool diagnosticsRefused;  // the kernel's socket diagnostics cannot be asked
        bool privateFolderUsable; // else it is another user's: nothing but the name could hold the lock
    };
    const Case cases[] = {
        {"this user's process, private folder another user's", false, false, false},
        {"this user's process, diagnostics refused, private folder another user's", false, true, false},
        {"another user's process, diagnostics refused, private folder another user's", true, true, false},
        {"this user's process, private folder usable", false, false, true},
        {"another user's process, diagnostics refused, private folder usable", true, true, true},
    };
    ASSERT_TRUE(std::filesystem::exists(MAVREL_FLOCK_FAILS_SHIM));
    const std::string cannotTell = ", and the kernel cannot tell by whom (the kernel's socket diagnostics cannot be "
                                   "asked: Operation not permitted)";
    const std::string noAnswer = "; no Mavrel answers for it within 5 seconds";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.anotherUser && ::geteuid() != 0) {
            std::printf("skipped row \"%s\": another user's hold needs root to drop to that user\n", c.name);
            continue;
        }
        const std::string home = dataHome("home-" + std::to_string(&c - cases));
        const std::string data = home + "/data";
        const std::string folder = data + "/Mavrel";
        std::filesystem::create_directories(folder);
        struct stat identity = {};
        ASSERT_EQ(::stat(folder.c_str(), &identity), 0);
        const std::string name = QvFallbackLockName(identity);
        std::unique_ptr<NameOfAPlainProcess> plain;
        std::unique_ptr<NameOfAnotherUser> other;
        std::string heldBy = "@" + name + " is held";
        if (c.anotherUser) {
            other = std::make_unique<NameOfAnotherUser>(name, NobodyUid());
            ASSERT_TRUE(other->held());
        } else {
            plain = std::make_unique<NameOfAPlainProcess>(name);
            ASSERT_TRUE(plain->held());
        }
        heldBy += c.diagnosticsRefused ? cannotTell
                                       : " by process " + std::to_string(plain->pid()) + " (python3) of this user";
        std::filesystem::remove_all(PrivateFolder());
        if (!c.privateFolderUsable) {
            ASSERT_EQ(::mkdir(PrivateFolder().c_str(), 0700), 0);
            ASSERT_EQ(::chown(PrivateFolder().c_str(), 12345, 12345), 0);
        }
        std::vector<std::pair<std::string, std::string>> environment = FlockFailsUnder(folder);
        if (c.diagnosticsRefused)
            environment.emplace_back("MAVREL_TEST_SOCK_DIAG_FAILS", "1");

        ProgramRun first(data, true, home, ProgramPath(), environment);
        if (c.privateFolderUsable) {
            ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
            EXPECT_TRUE(LogHolds(logOf(data), "(not by its name: " + heldBy + noAnswer + ")")) << ReadFile(logOf(data));
            {
                ProgramRun launch(data, true, home, ProgramPath(), environment);
                EXPECT_EQ(launch.finish(), std::optional<int>(0)) << launch.standardError() << HolderReport(first);
            }
            ExpectCameForwardOnceThenQuits(first, logOf(data));
        } else {
            // The dialog's whole prompt: what could not hold the lock, what holds the name, what to do.
            const std::string user = std::to_string(::geteuid());
            const std::string dialog =
                "MAVREL_AUTO_ANSWER: dialog 301, code 2190, answer 1: Its data folder cannot be locked, so a second "
                "Mavrel could use it at the same time: " +
                folder +
                "/Mavrel.lock cannot be locked: the file system cannot lock (No locks available), and there is no "
                "folder of the user's own to lock in instead: " +
                PrivateFolder() + " belongs to another user (12345); " + std::getenv("MAVREL_TEST_RUNTIME_ROOT") +
                "/dev/shm/mavrel-" + user + ": No such file or directory; nor by name: " + heldBy + noAnswer +
                ". End what holds that name, or have the administrator end it where it is another user's, or keep "
                "the data folder on a file system that can lock; then open Mavrel again. (2190)\n";
            const std::optional<int> status = first.finish();
            const std::string errors = first.standardError();
            EXPECT_EQ(status, std::optional<int>(2190 & 0xFF)) << errors;
            EXPECT_NE(errors.find(dialog), std::string::npos) << "expected: " << dialog << "in: " << errors;
            EXPECT_EQ(errors.find("already running"), std::string::npos) << errors;
            EXPECT_FALSE(std::filesystem::exists(folder + "/Settings")) << "nothing was started";
        }
        std::filesystem::remove_all(PrivateFolder());
    }
}

// Abstract names are one network namespace's: where the data folder cannot lock and the private
// folder is another user's, a launch in a namespace of its own (a sandbox's) finds the lock name
// free, and meets the lock in the shared-memory folder instead: it never starts a second program.
TEST_F(ProgramProcess, ALaunchInItsOwnNetworkNamespaceNeverStartsASecondProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network namespace of its own and another user's folder need root";
    ASSERT_TRUE(std::filesystem::exists(MAVREL_FLOCK_FAILS_SHIM));
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    const std::string folder = data + "/Mavrel";
    std::filesystem::create_directories(folder);
    std::filesystem::remove_all(PrivateFolder());
    ASSERT_EQ(::mkdir(PrivateFolder().c_str(), 0700), 0);
    ASSERT_EQ(::chown(PrivateFolder().c_str(), 12345, 12345), 0);
    const std::string sharedMemory = std::string(std::getenv("MAVREL_TEST_RUNTIME_ROOT")) + "/dev/shm";
    std::filesystem::create_directories(sharedMemory);
    struct stat identity = {};
    ASSERT_EQ(::stat(folder.c_str(), &identity), 0);
    const std::string lockFile =
        sharedMemory + "/mavrel-" + std::to_string(::geteuid()) + "/mavrel-lock-" + QvItemIdentityKey(identity);
    // The program started through unshare(1), in a network namespace of its own.
    const std::string isolated = home + "/in-own-network";
    WriteFile(isolated, "#!/bin/sh\nexec unshare --net " + ProgramPath() + " \"$@\"\n");
    std::filesystem::permissions(isolated, std::filesystem::perms::owner_all);
    const std::vector<std::pair<std::string, std::string>> environment = FlockFailsUnder(folder);

    ProgramRun first(data, true, home, ProgramPath(), environment);
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
    EXPECT_TRUE(LogHolds(logOf(data), "so the lock is held in " + lockFile + " and by the name @" +
                                          QvFallbackLockName(identity) + " instead"))
        << ReadFile(logOf(data));
    {
        ProgramRun launch(data, true, home, isolated, environment);
        const std::optional<int> status = launch.finish();
        const std::string errors = launch.standardError();
        EXPECT_EQ(status, std::optional<int>(75)) << errors;
        EXPECT_NE(errors.find("Mavrel is already running, or still quitting, with the data folder " + folder +
                              ", and this launch could not reach it within 5 seconds"),
                  std::string::npos)
            << errors;
    }
    first.process().terminate();
    EXPECT_EQ(first.finish(), std::optional<int>(0));
    EXPECT_EQ(LinesEndingWith(logOf(data), "Starting Mavrel 1.3.4"), 1u) << "a second program started";
    EXPECT_FALSE(std::filesystem::exists(lockFile)) << "the lock file was left";
    std::filesystem::remove_all(PrivateFolder());
}

} // namespace
