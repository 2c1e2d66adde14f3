// One program per data folder, as launches meet it: a second launch brings the running program
// forward, whatever became of its meeting places, however the data folder is spelled, and whoever
// else holds a name; a launch that cannot take the folder never starts a second program.

#include "app/ProgramRun.h"
#include "app/SingleInstance.h"
#include "platform/FileLock.h"
#include "support/NameOfAnotherUser.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

TEST_F(ProgramProcess, SecondLaunchBringsTheFirstForwardAndAnotherFolderStartsItsOwn)
{
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    ProgramRun first(data, true, home);
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();

    {
        ProgramRun second(data, true, home);
        const std::optional<int> status = second.finish();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
    }
    EXPECT_TRUE(WaitForLogLine(logOf(data), "Another launch asked for the main window; it comes forward"));

    const std::string otherData = home + "/other-data";
    ProgramRun other(otherData, true, home);
    EXPECT_TRUE(WaitForLogLine(logOf(otherData), "Starting Mavrel 1.3.4")) << other.standardError();
    EXPECT_EQ(other.process().state(), QProcess::Running);

    for (ProgramRun* run : {&first, &other}) {
        run->process().terminate();
        const std::optional<int> status = run->finish();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 0);
    }
}

TEST_F(ProgramProcess, StaleSocketOfADeadProgramIsTakenOver)
{
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    // What a killed program leaves: the socket file, with nobody listening on it.
    std::filesystem::create_directories(data + "/Mavrel");
    const std::string socketPath = QvSingleInstance::socketPath(data + "/Mavrel", nullptr);
    ASSERT_FALSE(socketPath.empty());
    ASSERT_TRUE(mavrel::test::RunShell("python3 -c 'import socket,sys; s=socket.socket(socket.AF_UNIX); "
                                       "s.bind(sys.argv[1]); s.close()' " +
                                       socketPath));
    ASSERT_TRUE(std::filesystem::exists(socketPath));

    ProgramRun run(data, true, home);
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << run.standardError();
    // It listens on the name now: a second launch finds it.
    {
        ProgramRun second(data, true, home);
        EXPECT_EQ(second.finish(), std::optional<int>(0));
    }
    EXPECT_TRUE(WaitForLogLine(logOf(data), "Another launch asked for the main window; it comes forward"));
    run.process().terminate();
    EXPECT_EQ(run.finish(), std::optional<int>(0));
}
// A launch that cannot take the data folder's lock never starts a second program. When the holder
// does not answer (stopped here, as a program busy quitting is), the launch says so on standard
// error and in a dialog and exits with 75; the holder's socket stays and answers again once the
// holder goes on. A holder without a socket (still starting) is never taken over either, and the
// launch says it could not reach it.
TEST_F(ProgramProcess, ALaunchThatCannotTakeTheFolderNeverStartsASecondProgram)
{
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    // `words`: how the launch met the holder, "did not answer" or "this launch could not reach it".
    const auto refused = [&](const char* row, const std::string& words) {
        ProgramRun second(data, true, home);
        const std::optional<int> status = second.finish();
        ASSERT_TRUE(status.has_value()) << row << ": the second launch did not end";
        EXPECT_EQ(*status, 75) << row;
        const std::string errors = second.standardError();
        EXPECT_NE(errors.find("Mavrel is already running, or still quitting, with the data folder " + data +
                              "/Mavrel, and " + words + " within 5 seconds."),
                  std::string::npos)
            << row << ": " << errors;
        EXPECT_NE(errors.find("MAVREL_AUTO_ANSWER: dialog 302, code 0, answer 1: "), std::string::npos)
            << row << ": " << errors;
    };
    const auto startLines = [&] {
        size_t count = 0;
        for (const std::string& line : TextLines(ReadFile(logOf(data))))
            count += EndsWith(line, "Starting Mavrel 1.3.4") ? 1 : 0;
        return count;
    };

    {
        SCOPED_TRACE("the holder is stopped");
        ProgramRun first(data, true, home);
        ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
        const std::string socket = QvSingleInstance::socketPath(data + "/Mavrel", nullptr);
        ASSERT_TRUE(std::filesystem::exists(socket));
        ASSERT_EQ(::kill(static_cast<pid_t>(first.process().processId()), SIGSTOP), 0);
        refused("stopped holder", "did not answer");
        EXPECT_TRUE(std::filesystem::exists(socket)) << "the live socket was removed" << HolderReport(first);
        ASSERT_EQ(::kill(static_cast<pid_t>(first.process().processId()), SIGCONT), 0);
        EXPECT_EQ(startLines(), 1u) << "a second program started";
        {
            ProgramRun third(data, true, home);
            EXPECT_EQ(third.finish(), std::optional<int>(0)) << third.standardError() << HolderReport(first);
        }
        EXPECT_TRUE(WaitForLogLine(logOf(data), "Another launch asked for the main window; it comes forward"));
        first.process().terminate();
        EXPECT_EQ(first.finish(), std::optional<int>(0));
    }
    {
        SCOPED_TRACE("the lock is held and nobody listens");
        std::filesystem::create_directories(data + "/Mavrel");
        const int lock =
            ::open(QvSingleInstance::lockPath(data + "/Mavrel").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const size_t before = startLines();
        refused("held lock", "this launch could not reach it");
        EXPECT_EQ(startLines(), before) << "a second program started";
        ::close(lock);
    }
}

// A data folder on a file system that cannot lock (flock answers ENOLCK under it, as a network home
// without its lock service does): the program holds its lock in the user's runtime folder, keyed by
// the data folder's device and inode, says so in its log (which is written, though its own lock
// file lies there too) and starts. Launches whose environment names another runtime folder or none
// (a login shell, sudo, ssh, cron) meet it there, on either file system: each brings the first
// forward and exits 0, and no second program starts. Once it quits, no lock file is left.
TEST_F(ProgramProcess, LaunchesFromAnyEnvironmentMeetTheOneProgramOfTheFolder)
{
    ASSERT_TRUE(std::filesystem::exists(MAVREL_FLOCK_FAILS_SHIM));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    ASSERT_NE(runtime, nullptr);
    const std::string otherRuntime = dataHome("other-runtime");
    std::filesystem::create_directories(otherRuntime);
    ::chmod(otherRuntime.c_str(), 0700);
    for (const bool canLock : {true, false}) {
        SCOPED_TRACE(canLock ? "the data folder locks" : "the data folder cannot lock");
        const std::string home = dataHome(canLock ? "locks" : "cannot-lock");
        const std::string data = home + "/data";
        std::filesystem::create_directories(data + "/Mavrel");
        const std::string folder = std::filesystem::canonical(data + "/Mavrel");
        std::vector<std::pair<std::string, std::string>> environment;
        if (!canLock)
            environment = {{"LD_PRELOAD", MAVREL_FLOCK_FAILS_SHIM}, {"MAVREL_TEST_FLOCK_FAILS_UNDER", folder}};
        struct stat identity = {};
        ASSERT_EQ(::stat(folder.c_str(), &identity), 0);
        char name[64];
        std::snprintf(name, sizeof name, "mavrel-lock-%llx-%llx", static_cast<unsigned long long>(identity.st_dev),
                      static_cast<unsigned long long>(identity.st_ino));
        const std::string fallback = PrivateFolder() + "/" + name;

        ProgramRun first(data, true, home, ProgramPath(), environment);
        ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
        if (!canLock) {
            EXPECT_TRUE(WaitForLogLine(logOf(data), "The data folder's file system cannot lock files (" + folder +
                                                        "/Mavrel.lock: No locks available), so the lock is held in " +
                                                        fallback + " and by the name @" + QvFallbackLockName(identity) +
                                                        " instead; it keeps a second Mavrel of this user on this "
                                                        "computer from the folder, not one on another computer"));
            // Held there: nobody else takes it.
            const int probe = ::open(fallback.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(probe, 0) << fallback;
            EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
            ::close(probe);
        }
        size_t asked = 0;
        for (const std::string& launchRuntime : {std::string(runtime), otherRuntime, std::string()}) {
            SCOPED_TRACE("second launch's XDG_RUNTIME_DIR: " + launchRuntime);
            std::vector<std::pair<std::string, std::string>> second = environment;
            second.emplace_back("XDG_RUNTIME_DIR", launchRuntime);
            ProgramRun launch(data, true, home, ProgramPath(), second);
            EXPECT_EQ(launch.finish(), std::optional<int>(0)) << launch.standardError();
            ++asked;
            const std::string forward = "Another launch asked for the main window; it comes forward";
            ASSERT_TRUE(WaitForLogLine(logOf(data), forward));
            size_t forwards = 0;
            for (const std::string& line : TextLines(ReadFile(logOf(data))))
                forwards += EndsWith(line, forward) ? 1 : 0;
            EXPECT_EQ(forwards, asked) << "the first program was not asked";
        }
        first.process().terminate();
        EXPECT_EQ(first.finish(), std::optional<int>(0));
        const std::vector<std::string> lines = TextLines(ReadFile(logOf(data)));
        size_t starts = 0;
        for (const std::string& line : lines)
            starts += EndsWith(line, "Starting Mavrel 1.3.4") ? 1 : 0;
        EXPECT_EQ(starts, 1u) << "a second program started";
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(EndsWith(lines[lines.size() - 2], "Quitting Mavrel")) << lines[lines.size() - 2];
        EXPECT_EQ(mavrel::test::FilesMatching(PrivateFolder() + "/mavrel-lock-*"), std::vector<std::string>())
            << "lock files left in the private folder";
    }
}

// A lock that cannot be taken is a refusal in words, in the dialog and, where it can be written, the
// log: a lock file that cannot be opened; a file system that cannot lock where the private folder is
// another user's and no abstract name can be bound; and one where nothing locks, the private folder
// included. The refused start leaves no fallback lock file behind.
TEST_F(ProgramProcess, ALockThatCannotBeTakenIsARefusalInWords)
{
    struct Case
    {
        const char* name;
        bool lockFileIsAFolder;
        const char* privateFolder; // with flock failing and no abstract names: "another user's" or "cannot lock"
        std::vector<std::string> reasons;
        bool logged; // the log can be written (its lock needs a place too)
    };
    const std::string denied = "; nor by name: @";
    const std::vector<Case> cases = {
        {"the lock file cannot be opened", true, "", {"/Mavrel/Mavrel.lock cannot be opened: Is a directory"}, true},
        {"another user's private folder, no names",
         false,
         "another user's",
         {"/Mavrel/Mavrel.lock cannot be locked: the file system cannot lock (No locks available), and there is no "
          "folder of the user's own to lock in instead: ",
          " belongs to another user (12345)", denied, " cannot be bound: Permission denied"},
         false},
        {"nothing locks",
         false,
         "cannot lock",
         {"/Mavrel/Mavrel.lock cannot be locked: the file system cannot lock (No locks available), and ",
          "/mavrel-lock-", " cannot be locked: No locks available", denied, " cannot be bound: Permission denied"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = dataHome(std::string("home-") + std::to_string(&c - cases.data()));
        const std::string data = home + "/data";
        std::filesystem::create_directories(data + "/Mavrel");
        std::vector<std::pair<std::string, std::string>> more;
        if (c.lockFileIsAFolder)
            std::filesystem::create_directories(QvSingleInstance::lockPath(data + "/Mavrel"));
        const std::string root = home + "/root";
        const std::string own = root + "/tmp/mavrel-" + std::to_string(::geteuid());
        const std::string privateFolder = c.privateFolder;
        if (!privateFolder.empty()) {
            mavrel::test::MakeRuntimeFolders(root, 0700, 0700);
            if (privateFolder == "another user's") {
                ASSERT_EQ(::chown(own.c_str(), 12345, 12345), 0);
            }
            more = {{"LD_PRELOAD", MAVREL_FLOCK_FAILS_SHIM},
                    {"MAVREL_TEST_FLOCK_FAILS_UNDER",
                     std::filesystem::canonical(privateFolder == "cannot lock" ? home : data + "/Mavrel")},
                    {"MAVREL_TEST_ABSTRACT_NAMES_FAIL", "1"},
                    {"MAVREL_TEST_RUNTIME_ROOT", root}};
        }
        ProgramRun run(data, true, home, ProgramPath(), more);
        const std::optional<int> status = run.finish();
        ASSERT_TRUE(status.has_value()) << "the program must exit, not crash or hang";
        EXPECT_EQ(*status, 2190 & 0xFF);
        const std::string errors = run.standardError();
        const size_t dialog = errors.find("MAVREL_AUTO_ANSWER: dialog 301, code 2190, answer 1: ");
        ASSERT_NE(dialog, std::string::npos) << errors;
        const std::string prompt = errors.substr(dialog, errors.find('\n', dialog) - dialog);
        for (const std::string& reason : c.reasons)
            EXPECT_NE(prompt.find(reason), std::string::npos) << reason << " in: " << prompt;
        EXPECT_EQ(prompt.find("error 2190"), std::string::npos) << prompt;
        if (c.logged) {
            ASSERT_TRUE(std::filesystem::exists(logOf(data)));
            EXPECT_NE(ReadFile(logOf(data)).find("Mavrel cannot lock its data folder (" + data + c.reasons[0]),
                      std::string::npos)
                << ReadFile(logOf(data));
        }
        EXPECT_FALSE(std::filesystem::exists(data + "/Mavrel/Settings")) << "nothing was started";
        if (privateFolder == "cannot lock") {
            EXPECT_EQ(mavrel::test::FilesMatching(own + "/*"), std::vector<std::string>())
                << "the refused start left files in the private folder";
        }
    }
}

// The cases below, once where the data folder locks and once where flock fails under it (as on a
// network home without its lock service).
class ProgramProcessEachLock : public ProgramProcess, public ::testing::WithParamInterface<bool>
{
};

INSTANTIATE_TEST_SUITE_P(Locking, ProgramProcessEachLock, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "flock" : "flockFails");
                         });

// The login folder "/run/user/<uid>" comes with the user's first session and goes with the last: a
// program started before it came (from cron, a service, before login), or running when it goes, is
// met by every later launch of a session, which brings it forward and exits 0; no second program
// starts, whether the data folder locks or not (flock failing under it). No lock file is left.
TEST_P(ProgramProcessEachLock, LaunchesMeetTheProgramWhileLoginSessionsComeAndGo)
{
    ASSERT_TRUE(std::filesystem::exists(MAVREL_FLOCK_FAILS_SHIM));
    const std::string login = LoginFolder();
    const bool canLock = GetParam();
    for (const bool loginComes : {true, false}) {
        SCOPED_TRACE(std::string(canLock ? "flock" : "flock fails") +
                     (loginComes ? ", the login folder comes" : ", the login folder goes"));
        const std::string home =
            dataHome(std::string(canLock ? "locks" : "cannot-lock") + (loginComes ? "-comes" : "-goes"));
        const std::string data = home + "/data";
        std::filesystem::create_directories(data + "/Mavrel");
        const std::vector<std::pair<std::string, std::string>> environment =
            canLock ? std::vector<std::pair<std::string, std::string>>() : FlockFailsUnder(data + "/Mavrel");
        std::filesystem::remove_all(login);
        if (!loginComes)
            mavrel::test::MakeRuntimeFolders(std::getenv("MAVREL_TEST_RUNTIME_ROOT"), 0700, 0);
        std::vector<std::pair<std::string, std::string>> firstEnvironment = environment;
        firstEnvironment.emplace_back("XDG_RUNTIME_DIR", loginComes ? "" : login);
        ProgramRun first(data, true, home, ProgramPath(), firstEnvironment);
        ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
        if (loginComes)
            mavrel::test::MakeRuntimeFolders(std::getenv("MAVREL_TEST_RUNTIME_ROOT"), 0700, 0);
        else
            std::filesystem::remove_all(login);
        {
            std::vector<std::pair<std::string, std::string>> second = environment;
            second.emplace_back("XDG_RUNTIME_DIR", login);
            ProgramRun launch(data, true, home, ProgramPath(), second);
            EXPECT_EQ(launch.finish(), std::optional<int>(0)) << launch.standardError() << HolderReport(first);
        }
        ExpectCameForwardOnceThenQuits(first, logOf(data));
        EXPECT_EQ(mavrel::test::FilesMatching(PrivateFolder() + "/mavrel-lock-*"), std::vector<std::string>())
            << "lock files left in the private folder";
    }
    mavrel::test::MakeRuntimeFolders(std::getenv("MAVREL_TEST_RUNTIME_ROOT"), 0700, 0);
}

// Another local user may make "/tmp/mavrel-<uid>" first, or a link there, or the user's own folder
// may be left open to others, before the program starts or while it runs: the program still
// listens (by its abstract name, or in its folder, mended to 0700), says where in its log, and a
// second launch brings it forward and exits 0; no second program starts, whether the data folder
// locks or not.
TEST_P(ProgramProcessEachLock, TheProgramIsReachedWhateverBecameOfItsPrivateFolder)
{
    ASSERT_TRUE(std::filesystem::exists(MAVREL_FLOCK_FAILS_SHIM));
    struct Case
    {
        const char* name;
        const char* folder;     // "another user's", "link" or "0755"
        bool whileRunning;      // made so after the program started, else before
        const char* placesLine; // in the log, after the socket's name ("" where the program started before)
    };
    const Case cases[] = {
        {"another user's", "another user's", false, " only: its private folder cannot be used ("},
        {"a link", "link", false, " only: its private folder cannot be used ("},
        {"left open", "0755", false, " and at @"},
        {"another user's, while running", "another user's", true, ""},
    };
    const std::string own = PrivateFolder();
    const bool canLock = GetParam();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (canLock ? ", flock" : ", flock fails"));
        const std::string home =
            dataHome(std::string(canLock ? "locks-" : "cannot-lock-") + std::to_string(&c - cases));
        const std::string data = home + "/data";
        std::filesystem::create_directories(data + "/Mavrel");
        const std::vector<std::pair<std::string, std::string>> environment =
            canLock ? std::vector<std::pair<std::string, std::string>>() : FlockFailsUnder(data + "/Mavrel");
        const std::string folder = c.folder;
        const auto spoil = [&] {
            std::filesystem::remove_all(own);
            if (folder == "link") {
                std::filesystem::create_directories(home + "/target");
                ::chmod((home + "/target").c_str(), 0700);
                std::filesystem::create_directory_symlink(home + "/target", own);
                return;
            }
            ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
            if (folder == "0755") {
                ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
            } else {
                ASSERT_EQ(::chown(own.c_str(), 12345, 12345), 0);
            }
        };
        std::filesystem::remove_all(own);
        if (!c.whileRunning)
            spoil();
        ProgramRun first(data, true, home, ProgramPath(), environment);
        ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
        const std::string name = QvSingleInstance::socketName(data + "/Mavrel");
        if (c.placesLine[0] != '\0') {
            const std::string listens =
                folder == "0755" ? QvSingleInstance::socketPath(data + "/Mavrel", nullptr) : "@" + name;
            EXPECT_TRUE(LogHolds(logOf(data), "Later launches find this program at " + listens + c.placesLine))
                << ReadFile(logOf(data));
        }
        if (folder == "0755") {
            struct stat info = {};
            ASSERT_EQ(::lstat(own.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u) << "the folder's mode was not mended";
        }
        if (c.whileRunning)
            spoil();
        {
            ProgramRun launch(data, true, home, ProgramPath(), environment);
            EXPECT_EQ(launch.finish(), std::optional<int>(0)) << launch.standardError() << HolderReport(first);
        }
        ExpectCameForwardOnceThenQuits(first, logOf(data));
        std::filesystem::remove_all(own);
    }
}

// A launch that spells the data folder otherwise than the running program did, through a symbolic
// link or with "//" and a trailing "/" in XDG_DATA_HOME, meets the same program: it brings it
// forward and exits 0, whether the data folder locks or not; no second program starts.
TEST_P(ProgramProcessEachLock, ALaunchThatSpellsTheDataFolderOtherwiseBringsTheProgramForward)
{
    ASSERT_TRUE(std::filesystem::exists(MAVREL_FLOCK_FAILS_SHIM));
    const bool canLock = GetParam();
    const std::string home = dataHome(canLock ? "locks" : "cannot-lock");
    const std::string data = home + "/data";
    std::filesystem::create_directories(data + "/Mavrel");
    std::filesystem::create_directory_symlink(data, home + "/linked-data");
    const std::vector<std::pair<std::string, std::string>> environment =
        canLock ? std::vector<std::pair<std::string, std::string>>() : FlockFailsUnder(data + "/Mavrel");
    ProgramRun first(data, true, home, ProgramPath(), environment);
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
    const std::string forward = "Another launch asked for the main window; it comes forward";
    const std::string spellings[] = {home + "/linked-data", home + "//data/", home + "/linked-data//"};
    size_t asked = 0;
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE("XDG_DATA_HOME " + spelling);
        {
            ProgramRun launch(spelling, true, home, ProgramPath(), environment);
            EXPECT_EQ(launch.finish(), std::optional<int>(0)) << launch.standardError() << HolderReport(first);
        }
        ++asked;
        ASSERT_TRUE(WaitForLogLine(logOf(data), forward)) << HolderReport(first);
        EXPECT_EQ(LinesEndingWith(logOf(data), forward), asked) << "the first program was not asked";
    }
    first.process().terminate();
    EXPECT_EQ(first.finish(), std::optional<int>(0));
    EXPECT_EQ(LinesEndingWith(logOf(data), "Starting Mavrel 1.3.4"), 1u) << "a second program started";
}

// Any local user may bind any abstract name, the data folder's lock name too. Where the data folder
// cannot lock and the private folder can be used, the program starts with its lock held there, its
// log names the user who holds the name, and a second launch still brings it forward; where the
// private folder is another user's too, the start is refused in words that name the user holding
// the name: never as "already running".
TEST_F(ProgramProcess, ALockNameAnotherUserHoldsIsNeverTakenForTheProgram)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's hold needs root to drop to that user";
    ASSERT_TRUE(std::filesystem::exists(MAVREL_FLOCK_FAILS_SHIM));
    const uid_t nobody = NobodyUid();
    const std::string heldBy = " is held by another user, uid " + std::to_string(nobody) + " (nobody)";
    for (const bool privateFolder : {true, false}) {
        SCOPED_TRACE(privateFolder ? "the private folder can be used" : "the private folder is another user's");
        const std::string home = dataHome(privateFolder ? "private-folder" : "no-private-folder");
        const std::string data = home + "/data";
        const std::string folder = data + "/Mavrel";
        std::filesystem::create_directories(folder);
        struct stat identity = {};
        ASSERT_EQ(::stat(folder.c_str(), &identity), 0);
        const std::string name = QvFallbackLockName(identity);
        NameOfAnotherUser other(name, nobody);
        ASSERT_TRUE(other.held());
        std::filesystem::remove_all(PrivateFolder());
        if (!privateFolder) {
            ASSERT_EQ(::mkdir(PrivateFolder().c_str(), 0700), 0);
            ASSERT_EQ(::chown(PrivateFolder().c_str(), 12345, 12345), 0);
        }
        const std::vector<std::pair<std::string, std::string>> environment = FlockFailsUnder(folder);
        ProgramRun first(data, true, home, ProgramPath(), environment);
        if (privateFolder) {
            ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
            EXPECT_TRUE(LogHolds(logOf(data), "(not by its name: @" + name + heldBy + ")")) << ReadFile(logOf(data));
            {
                ProgramRun launch(data, true, home, ProgramPath(), environment);
                EXPECT_EQ(launch.finish(), std::optional<int>(0)) << launch.standardError() << HolderReport(first);
            }
            ExpectCameForwardOnceThenQuits(first, logOf(data));
        } else {
            const std::optional<int> status = first.finish();
            ASSERT_TRUE(status.has_value()) << "the program must exit, not crash or hang";
            EXPECT_EQ(*status, 2190 & 0xFF);
            const std::string errors = first.standardError();
            EXPECT_NE(errors.find("MAVREL_AUTO_ANSWER: dialog 301, code 2190, answer 1: "), std::string::npos)
                << errors;
            EXPECT_NE(errors.find("; nor by name: @" + name + heldBy), std::string::npos) << errors;
            EXPECT_EQ(errors.find("already running"), std::string::npos) << errors;
            EXPECT_FALSE(std::filesystem::exists(data + "/Mavrel/Settings")) << "nothing was started";
        }
        std::filesystem::remove_all(PrivateFolder());
    }
}

// Another user who takes both the private folder and the program's abstract name leaves the running
// program unreachable: a later launch never starts a second program, and says it could not reach
// the running one, not that it did not answer.
TEST_F(ProgramProcess, ALaunchThatCannotReachTheProgramSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's hold needs root to drop to that user";
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    std::filesystem::create_directories(data + "/Mavrel");
    NameOfAnotherUser other(QvSingleInstance::socketName(data + "/Mavrel"), NobodyUid());
    ASSERT_TRUE(other.held());
    std::filesystem::remove_all(PrivateFolder());
    ASSERT_EQ(::mkdir(PrivateFolder().c_str(), 0700), 0);
    ASSERT_EQ(::chown(PrivateFolder().c_str(), 12345, 12345), 0);
    ProgramRun first(data, true, home);
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
    {
        ProgramRun second(data, true, home);
        EXPECT_EQ(second.finish(), std::optional<int>(75));
        const std::string errors = second.standardError();
        EXPECT_NE(errors.find("with the data folder " + data +
                              "/Mavrel, and this launch could not reach it within 5 seconds."),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("MAVREL_AUTO_ANSWER: dialog 302, code 0, answer 1: "), std::string::npos) << errors;
    }
    first.process().terminate();
    EXPECT_EQ(first.finish(), std::optional<int>(0));
    EXPECT_EQ(LinesEndingWith(logOf(data), "Starting Mavrel 1.3.4"), 1u) << "a second program started";
    std::filesystem::remove_all(PrivateFolder());
}

// The shipped program never reads MAVREL_TEST_RUNTIME_ROOT (only the tests' preloaded library
// does): without that library, a root the variable names is left untouched and named nowhere.
TEST_F(ProgramProcess, TheShippedProgramIgnoresTheTestRootVariable)
{
    EXPECT_EQ(ReadFile(ProgramPath()).find("MAVREL_TEST_RUNTIME_ROOT"), std::string::npos)
        << "the program names the variable";
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    const std::string root = dataHome("root");
    std::filesystem::create_directories(root + "/tmp");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("MAVREL_AUTO_ANSWER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/config"));
    environment.insert(QStringLiteral("MAVREL_TEST_RUNTIME_ROOT"), QString::fromStdString(root));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(ProgramPath()), {});
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << program.readAllStandardError().toStdString();
    const std::string log = ReadFile(logOf(data));
    EXPECT_EQ(log.find(root), std::string::npos) << log;
    const size_t places = log.find("Later launches find this program at ");
    ASSERT_NE(places, std::string::npos) << log;
    const std::string name = log.substr(places, log.find('\n', places) - places);
    EXPECT_EQ(name.find("-test-"), std::string::npos) << "an abstract name keyed by the test root: " << name;
    EXPECT_EQ(FilesMatching(root + "/tmp/*"), std::vector<std::string>()) << "the program made its places there";
    program.terminate();
    ASSERT_TRUE(Ended(program, logOf(data)));
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// A launch the program cannot accept (at its open-file limit, lowered from outside by prlimit) is
// told on standard error; the program keeps its socket, and once descriptors are free again it
// answers launches again and says so in its log: a later launch brings it forward and exits 0.
TEST_F(ProgramProcess, ALaunchThatCannotBeAcceptedIsToldAndTheProgramAnswersAgain)
{
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    ProgramRun first(data, true, home);
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << first.standardError();
    const std::string forward = "Another launch asked for the main window; it comes forward";
    // Answered once, so its start has ended (a thread started under the limit would end it).
    {
        ProgramRun second(data, true, home);
        EXPECT_EQ(second.finish(), std::optional<int>(0)) << second.standardError();
    }
    const QString pid = QString::number(first.process().processId());
    const auto [read, limits] =
        RunTool(QStringLiteral("prlimit"), {QStringLiteral("--pid"), pid, QStringLiteral("--nofile"),
                                            QStringLiteral("--output=SOFT,HARD"), QStringLiteral("--noheadings")});
    ASSERT_EQ(read, 0) << limits;
    const QStringList softHard = QString::fromStdString(limits).simplified().split(QLatin1Char(' '));
    ASSERT_EQ(softHard.size(), 2) << limits;
    const auto limit = [&](const QString& soft) {
        const auto [status, output] =
            RunTool(QStringLiteral("prlimit"), {QStringLiteral("--pid"), pid,
                                                QStringLiteral("--nofile=") + soft + QLatin1Char(':') + softHard[1]});
        return status == 0 ? std::string() : output;
    };
    ASSERT_EQ(limit(QStringLiteral("8")), "");
    // Two launches knock, at the socket file and at the name; neither can be accepted.
    const std::string socket = QvSingleInstance::socketPath(data + "/Mavrel", nullptr);
    EXPECT_TRUE(SocketListens(socket, false));
    EXPECT_TRUE(SocketListens(QvSingleInstance::socketName(data + "/Mavrel"), true));
    const std::string told = "Mavrel: Later launches cannot reach this program in the private folder: a launch could "
                             "not be accepted (Too many open files); it tries again every second.";
    std::string errors;
    QDeadlineTimer deadline(kStartMilliseconds);
    while (errors.find(told) == std::string::npos && !deadline.hasExpired()) {
        QTest::qWait(20);
        errors += first.standardError();
    }
    EXPECT_NE(errors.find(told), std::string::npos) << "the program did not say within " << kStartMilliseconds / 1000
                                                    << " s: " << told << "\nit said: " << errors << first.report();
    EXPECT_TRUE(std::filesystem::exists(socket)) << "the socket file went";
    ASSERT_EQ(limit(softHard[0]), "");
    EXPECT_TRUE(WaitForLogLine(logOf(data), "(" + socket +
                                                ") listens again and answers launches (they could not reach it: a "
                                                "launch could not be accepted (Too many open files))"))
        << HolderReport(first);
    {
        ProgramRun third(data, true, home);
        EXPECT_EQ(third.finish(), std::optional<int>(0)) << third.standardError() << HolderReport(first);
    }
    EXPECT_EQ(LinesEndingWith(logOf(data), forward), 2u);
    first.process().terminate();
    EXPECT_EQ(first.finish(), std::optional<int>(0));
    EXPECT_EQ(LinesEndingWith(logOf(data), "Starting Mavrel 1.3.4"), 1u) << "a second program started";
}

// Where the socket lives: found from the user's id alone, whatever XDG_RUNTIME_DIR says or whether
// a login folder "/run/user/<uid>" exists: in "/tmp/mavrel-<uid>", made with mode 0700, a mode left
// open on the user's own folder mended; never in a folder that is another user's, a link or no
// folder, nor where the path would not fit a socket address (107 bytes). Its abstract name is
// always there. "/" stands for a root of the test's own.
TEST(SingleInstanceSocket, LivesInThePrivateFolderOnlyWhileOnlyTheUserCanEnterIt)
{
    struct Case
    {
        const char* name;
        bool longRoot;           // the folder's path leaves no room for the socket's name
        unsigned loginMode;      // the login folder "/run/user/<uid>" (0: none)
        const char* own;         // the private folder beforehand: "", "0755", "another user's", "link", "file"
        const char* environment; // XDG_RUNTIME_DIR: "login" or "" (not set)
        const char* inReason;    // "" when the private folder is used
    };
    const std::vector<Case> cases = {
        {"no login folder", false, 0, "", "", ""},
        {"a private login folder named by the variable", false, 0700, "", "login", ""},
        {"own folder left open", false, 0, "0755", "", ""},
        {"another user's folder", false, 0700, "another user's", "login", "belongs to another user (12345)"},
        {"a link to a folder of the user's", false, 0, "link", "", "is a symbolic link"},
        {"a file", false, 0, "file", "", "is not a folder"},
        {"path too long", true, 0700, "", "login", "the path is too long"},
    };
    const std::string user = std::to_string(::geteuid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir temporary;
        const std::string dataFolder = temporary / "data/Mavrel";
        std::filesystem::create_directories(dataFolder);
        const std::string root = c.longRoot ? temporary / std::string(90, 'r') : temporary / "root";
        mavrel::test::MakeRuntimeFolders(root, c.loginMode, 0);
        const std::string login = root + "/run/user/" + user;
        const std::string own = root + "/tmp/mavrel-" + user;
        const std::string before = c.own;
        if (before == "0755" || before == "another user's") {
            ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
            ASSERT_EQ(::chmod(own.c_str(), before == "0755" ? 0755 : 0700), 0);
            if (before == "another user's") {
                ASSERT_EQ(::chown(own.c_str(), 12345, 12345), 0);
            }
        } else if (before == "link") {
            const std::string target = temporary / "target";
            ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
            std::filesystem::create_directory_symlink(target, own);
        } else if (before == "file") {
            WriteFile(own, "");
        }
        mavrel::test::ScopedEnv rootEnv("MAVREL_TEST_RUNTIME_ROOT", root.c_str());
        mavrel::test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", c.environment[0] != '\0' ? login.c_str() : nullptr);
        std::string reason;
        const std::string path = QvSingleInstance::socketPath(dataFolder, &reason);
        const std::string name = QvSingleInstance::socketName(dataFolder);
        EXPECT_EQ(name.rfind("mavrel-" + user + "-", 0), 0u) << name;
        EXPECT_NE(name.find("-test-"), std::string::npos) << "the test root keys the name: " << name;
        if (c.inReason[0] != '\0') {
            EXPECT_EQ(path, "");
            EXPECT_NE(reason.find(c.inReason), std::string::npos) << reason;
            continue;
        }
        EXPECT_EQ(path.substr(0, path.rfind('/')), own) << reason;
        EXPECT_EQ(path.substr(path.rfind('/') + 1).rfind("mavrel-", 0), 0u) << path;
        EXPECT_LE(path.size(), 107u);
        struct stat info = {};
        ASSERT_EQ(::lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

} // namespace
