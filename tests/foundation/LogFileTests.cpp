// Log files: line format, cut messages, locking and many writers at once.

#include "foundation/LogFile.h"
#include "foundation/QvArguments.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;
using namespace std::chrono_literals;

namespace {

// Lets a test queue entries with a chosen time stamp.
class StampedLogFile : public LogFile
{
public:
    // Fills an entry by hand so the test chooses its time; strncpy copies at most capacity - 1
    // bytes of the message and the name, so longer text is cut.
    void writeAt(double time, const std::string& message, const std::string& processName = "")
    {
        LogEntryRec* entry = CreateAndInitializeLogEntry();
        // ASSERT_NE inside a void member returns from writeAt only, not from the test.
        ASSERT_NE(entry, nullptr);
        entry->fTime = time;
        strncpy(entry->fMessage, message.c_str(), entry->fMessageCapacity - 1);
        strncpy(entry->fProcessName, processName.c_str(), sizeof entry->fProcessName - 1);
        // The entry is handed to the queue; the test keeps no pointer to it afterwards.
        queueEntry(entry);
    }
};

// Gives the lines without their newlines; a last line without a newline is still returned.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Gives the test its own lock file and puts the class-wide one back afterwards.
class LogFileTest : public ::testing::Test
{
protected:
    // The previous lock path is read before the test's own path is set, so the destructor can put
    // it back.
    LogFileTest() : fPreviousLock(LogFile::LockFilePathname())
    {
        EXPECT_TRUE(LogFile::SetLockFilePathname(lockPath().c_str()));
    }
    ~LogFileTest() override
    {
        // Queued lines are flushed while this test's lock file is still the one in use.
        LogFile::Flush();
        const std::string fallback = LogFileTemporaryFolder() + "/org.mavrel.Mavrel.logging.lock";
        // With no previous path, the default in the temporary folder is set instead.
        LogFile::SetLockFilePathname(fPreviousLock.empty() ? fallback.c_str() : fPreviousLock.c_str());
    }

    std::string lockPath() const { return fFolder / "test.logging.lock"; }

    // Hold the lock file in another process for `seconds`, or for as long as gatePath() exists;
    // each returns once the lock is held.
    void holdLockInOtherProcess(const char* seconds) { holdLockWhile(std::string("sleep ") + seconds); }
    void holdLockWhileGateExists()
    {
        WriteFile(gatePath(), "");
        holdLockWhile("while [ -e \"" + gatePath() + "\" ]; do sleep 0.01; done");
    }
    std::string gatePath() const { return fFolder / "gate"; }

    // Starts a background shell that takes an exclusive flock on the lock file, touches a marker
    // and runs command while holding it; the test polls up to 5000 times at 1 ms for the marker,
    // so it knows the lock is held before going on.
    void holdLockWhile(const std::string& command)
    {
        const std::string marker = fFolder / "held";
        // A marker left from an earlier call must not be taken as proof that the lock is held.
        unlink(marker.c_str());
        // The trailing & lets RunShell return at once while the lock stays held in the background.
        ASSERT_TRUE(RunShell("(flock -x '" + lockPath() + "' sh -c 'touch \"" + marker + "\"; " + command +
                             "') >/dev/null 2>&1 &"));
        for (int wait = 0; wait < 5000 && access(marker.c_str(), F_OK) != 0; ++wait)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(access(marker.c_str(), F_OK), 0);
    }

    ScopedTempDir fFolder;
    std::string fPreviousLock;
};

using LogFileFormat = LogFileTest;
using LogFileLocking = LogFileTest;
using LogFileFiles = LogFileTest;

TEST_F(LogFileFormat, LinesMatchDateOutputUnderPinnedZone)
{
    ScopedTimeZone zone("America/New_York");
    const double instant = 1700000000.123456; // 2023-11-14 17:13:20 in New York
    // date gives whole seconds; the fraction .123456 appears as ".123.456" when microseconds are
    // shown.
    const std::string day = *RunShell("TZ=America/New_York date -d @1700000000 '+%Y.%m.%d - %H:%M:%S'");

    struct Case
    {
        bool displayName;
        bool microseconds;
        std::string entryName;
        std::string expected;
    };
    // A shown name is the entry's own when it has one, else the log's process name "filename";
    // with display off no name is shown even when the entry has one.
    const std::vector<Case> cases = {
        {false, false, "", day + ": message"},
        {false, true, "", day + ".123.456: message"},
        {true, false, "", day + " - filename: message"},
        {true, false, "worker", day + " - worker: message"},
        {true, true, "worker", day + ".123.456 - worker: message"},
        {false, false, "worker", day + ": message"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.expected);
        const std::string path = fFolder / "format.log";
        // Each case starts with no file, so the comparison sees exactly one line.
        unlink(path.c_str());
        StampedLogFile log;
        ASSERT_TRUE(log.Init(path.c_str()));
        ASSERT_TRUE(log.SetProcessName("filename"));
        log.SetDisplayProcessName(testCase.displayName);
        log.SetDisplayUSecResolutionTimestamp(testCase.microseconds);
        log.writeAt(instant, "message", testCase.entryName);
        // Flush is static: it writes what every LogFile has queued.
        LogFile::Flush();
        EXPECT_EQ(ReadFile(path), testCase.expected + "\n");
    }
}

TEST_F(LogFileFormat, LongMessagesAreCutToWholeCharactersAndKeepTheirNewline)
{
    const std::string path = fFolder / "long.log";
    LogFile log;
    ASSERT_TRUE(log.Init(path.c_str()));
    log.SetDisplayProcessName(true);

    const std::string ascii(2000, 'a');
    // 2000 bytes exceed a line, so the first line comes out exactly kLogFileLineLength bytes long
    // with its newline.
    log.WriteString("%s", ascii.c_str());
    // Three-byte characters straddle both the message limit and the line limit.
    std::string euros;
    for (int count = 0; count < 700; ++count)
        euros += "\xE2\x82\xAC";
    log.WriteString("%s", euros.c_str());
    log.WriteString("%s", "next line");
    LogFile::Flush();

    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 3u);
    // size() + 1 counts the newline that LinesOf strips.
    EXPECT_EQ(lines[0].size() + 1, kLogFileLineLength);
    const std::string euroText = lines[1].substr(lines[1].find(": ") + 2);
    // A multiple of three bytes means no euro sign was cut in half.
    EXPECT_EQ(euroText.size() % 3, 0u);
    EXPECT_EQ(euroText, euros.substr(0, euroText.size()));
    // The line may end up to two bytes short of the limit, the part of a euro sign that would not
    // fit.
    EXPECT_GE(lines[1].size() + 1, kLogFileLineLength - 2);
    EXPECT_NE(lines[2].find(": next line"), std::string::npos);
}

TEST_F(LogFileFormat, MessagesAreWrittenAsGivenAndEmptyOnesNotAtAll)
{
    const std::string path = fFolder / "verbatim.log";
    LogFile log;
    ASSERT_TRUE(log.Init(path.c_str()));
    // An empty message makes no line, which is why only two lines come out.
    log.WriteString("%s", "");
    // Printf signs inside the message stay as they are because it is passed through "%s".
    log.WriteString("%s", "100% done %s %n");
    // Bytes that are not UTF-8 are written unchanged.
    log.WriteString("%s", "bad \xC3\x28 bytes");
    LogFile::Flush();
    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(": 100% done %s %n"), std::string::npos);
    EXPECT_NE(lines[1].find(": bad \xC3\x28 bytes"), std::string::npos);
}

TEST_F(LogFileFormat, NamesAreCheckedAndTheProgramNameIsTheDefault)
{
    // The default name is taken from the arguments set here, the last part of argv[0]; the
    // process's real arguments are put back from /proc/self/cmdline.
    SetArguments({"/opt/tools/offload-tool", "--flag"});
    LogFile log;
    EXPECT_FALSE(log.Init(nullptr));
    EXPECT_FALSE(log.Init(""));
    ASSERT_TRUE(log.Init((fFolder / "names.log").c_str()));
    EXPECT_EQ(log.ProcessName(), "offload-tool");
    SetArguments(ReadArgumentsFromFile("/proc/self/cmdline"));

    // 126 bytes are accepted as a name; 127 are refused and the previous name stays.
    EXPECT_TRUE(log.SetProcessName(std::string(126, 'p').c_str()));
    EXPECT_FALSE(log.SetProcessName(std::string(127, 'p').c_str()));
    EXPECT_EQ(log.ProcessName(), std::string(126, 'p'));
    EXPECT_FALSE(log.SetProcessName(""));
    // A lock path must be neither null nor empty; the refused calls leave the fixture's path in
    // place.
    EXPECT_FALSE(LogFile::SetLockFilePathname(nullptr));
    EXPECT_FALSE(LogFile::SetLockFilePathname(""));
    EXPECT_EQ(LogFile::LockFilePathname(), lockPath());
}

TEST_F(LogFileFormat, ANameGivenWithALineIsCutTo127BytesOfWholeCharacters)
{
    const std::string path = fFolder / "named.log";
    LogFile log;
    ASSERT_TRUE(log.Init(path.c_str()));
    log.SetDisplayProcessName(true);
    const std::string name(126, 'w');
    // 126 'w' plus "xyz" is cut to 127 bytes, keeping "x"; 126 'w' plus the two bytes of "é" would
    // split it at 127, so both bytes go and 126 remain.
    for (const std::string& given : {name + "xyz", name + "\xC3\xA9"}) // the second cut would halve "é"
        log.WriteStringWithProcessName(given.c_str(), "%s", "named");
    LogFile::Flush();
    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" - " + name + "x: named"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(" - " + name + ": named"), std::string::npos) << lines[1];
}

// With nothing queued, Flush needs neither the writer nor the lock file: it returns while another
// process holds the lock (and would otherwise hang until the test's time-out).
TEST_F(LogFileLocking, FlushWithNothingQueuedReturnsAtOnce)
{
    // The first Flush writes anything left from earlier tests, so the second one truly has nothing
    // queued.
    LogFile::Flush();
    holdLockWhileGateExists();
    LogFile::Flush();
    // Removing the gate ends the background loop, which releases the lock.
    unlink(gatePath().c_str());
}

TEST_F(LogFileLocking, WriterWaitsForAnotherProcessAndWritesWholeLines)
{
    const std::string path = fFolder / "locked.log";
    LogFile log;
    ASSERT_TRUE(log.Init(path.c_str()));
    holdLockWhileGateExists();
    // These calls return while another process holds the lock, so WriteString only queues.
    for (int index = 0; index < 20; ++index)
        log.WriteString("line %d", index);
    EXPECT_NE(access(path.c_str(), F_OK), 0); // nothing is opened, let alone written, without the lock
    unlink(gatePath().c_str());
    // Flush waits for the writer, which gets the lock once the gate is gone, and all 20 lines then
    // come out in order.
    LogFile::Flush();

    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 20u);
    for (int index = 0; index < 20; ++index)
        EXPECT_NE(lines[size_t(index)].find(": line " + std::to_string(index)), std::string::npos);
}

// A holder that keeps the lock past the writer's wait costs the line being written, not the log:
// once the lock is free again the next line is written. The lock is held through an open file
// description of this test's own, so its release is immediate and no clock is read.
TEST_F(LogFileLocking, LockHeldTooLongDropsTheLineOnly)
{
    const std::string path = fFolder / "dropped.log";
    LogFile log;
    ASSERT_TRUE(log.Init(path.c_str()));
    // This is an open file description of the test's own, so its flock conflicts with the
    // writer's; LOCK_NB fails the test at once if someone else already holds the lock.
    const int holder = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    log.WriteString("%s", "first");
    LogFile::Flush(); // returns once the writer has given the line up
    // Closing the only descriptor of that description releases the flock at once.
    close(holder);
    log.WriteString("%s", "second");
    LogFile::Flush();

    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    // Only "second" is there: "first" was given up while the lock was held.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": second"), std::string::npos);
}

// truncate makes the file 10485760 bytes; the next write starts it afresh, so only the new line is
// left.
TEST_F(LogFileFiles, OversizedLogIsStartedAfresh)
{
    const std::string path = fFolder / "big.log";
    LogFile log;
    ASSERT_TRUE(log.Init(path.c_str()));
    ASSERT_TRUE(RunShell("truncate -s 10485760 '" + path + "'"));
    log.WriteString("%s", "after rotation");
    LogFile::Flush();
    const std::vector<std::string> lines = LinesOf(ReadFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": after rotation"), std::string::npos);

    // Exactly at the limit the file is kept.
    ASSERT_TRUE(RunShell("truncate -s 10485759 '" + path + "'"));
    log.WriteString("%s", "appended");
    LogFile::Flush();
    struct stat status = {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_GT(status.st_size, 10485759);
}

// The log's path cannot be made because its parent is a regular file, so lines go to ZEL.log in
// TMPDIR, which the log creates with mode 0664.
TEST_F(LogFileFiles, UnwritableLogFallsBackToTheTemporaryFolder)
{
    // TMPDIR points into the test's folder, so the fallback lands there.
    ScopedEnv tmpdir("TMPDIR", fFolder.path().c_str());
    WriteFile(fFolder / "not-a-folder", "file");
    const std::string path = fFolder / "not-a-folder/app.log";
    LogFile log;
    ASSERT_TRUE(log.Init(path.c_str()));
    log.WriteString("%s", "rescued");
    LogFile::Flush();
    EXPECT_NE(ReadFile(fFolder / "ZEL.log").find(": rescued\n"), std::string::npos);

    struct stat status = {};
    ASSERT_EQ(stat((fFolder / "ZEL.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0664u);

    // With the fallback gone too, lines are dropped and the writer goes on.
    ASSERT_TRUE(RunShell("rm -f '" + (fFolder / "ZEL.log") + "' && mkdir '" + (fFolder / "ZEL.log") + "'"));
    log.WriteString("%s", "lost");
    LogFile::Flush();
    // A second log shows the writer still works after a line it could not place.
    LogFile good;
    ASSERT_TRUE(good.Init((fFolder / "good.log").c_str()));
    good.WriteString("%s", "still writing");
    LogFile::Flush();
    EXPECT_NE(ReadFile(fFolder / "good.log").find(": still writing\n"), std::string::npos);
}

// A file that cannot grow (the process's file-size limit stands in for a full disk) loses its
// lines; the writer goes on with the next file.
TEST_F(LogFileFiles, AFullFileLosesLinesWithoutStopping)
{
    ScopedEnv tmpdir("TMPDIR", fFolder.path().c_str());
    const std::string full = fFolder / "full.log";
    WriteFile(full, std::string(8192, 'f'));
    LogFile fullLog;
    ASSERT_TRUE(fullLog.Init(full.c_str()));
    LogFile log;
    ASSERT_TRUE(log.Init((fFolder / "after.log").c_str()));

    rlimit previous = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // The limit equals full.log's present size, 8192 bytes, so not one more byte fits there, while
    // after.log is still below the limit.
    limited.rlim_cur = 8192;
    const sighandler_t handler = signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    fullLog.WriteString("%s", "nowhere");
    log.WriteString("%s", "next");
    LogFile::Flush();
    // The limit and the handler are put back only after Flush, once the writer is done.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, handler);

    // full.log keeps exactly its 8192 bytes: no part of "nowhere" got in.
    EXPECT_EQ(ReadFile(full), std::string(8192, 'f'));
    EXPECT_NE(ReadFile(fFolder / "after.log").find(": next\n"), std::string::npos);
}

// Whatever someone planted where a log goes (the temporary folder is shared) is never written
// through and never changed; the lines go to the fallback log, which names the refused file once.
TEST_F(LogFileFiles, PlantedFilesAreNeverWrittenThrough)
{
    ScopedEnv tmpdir("TMPDIR", fFolder.path().c_str());
    const std::string victim = fFolder / "victim";
    WriteFile(victim, "secret");
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    // The victim must keep both its text and its mode 0600.
    const auto victimIntact = [&] {
        struct stat status = {};
        return ReadFile(victim) == "secret" && stat(victim.c_str(), &status) == 0 && (status.st_mode & 07777) == 0600;
    };

    struct Case
    {
        const char* what;
        std::function<bool(const std::string& path)> plant;
    };
    // Six kinds of entry: a link to a file, a link whose target opening through it would create, a
    // hard link, a pipe, a folder and a file owned by another user.
    const std::vector<Case> cases = {
        {"link to a file", [&](const std::string& path) { return symlink(victim.c_str(), path.c_str()) == 0; }},
        {"link to nothing yet",
         [&](const std::string& path) { return symlink((fFolder / "made-through").c_str(), path.c_str()) == 0; }},
        {"second name of a file", [&](const std::string& path) { return link(victim.c_str(), path.c_str()) == 0; }},
        {"pipe", [&](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }},
        {"folder", [&](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }},
        {"file of another user",
         [&](const std::string& path) {
             WriteFile(path, "theirs");
             // Only root can chown; for anyone else the lambda returns true with the file still
             // the test's own, and the loop skips that case below.
             return geteuid() != 0 || (chown(path.c_str(), 65534, 65534) == 0 && chmod(path.c_str(), 0600) == 0);
         }},
    };
    for (size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].what);
        const std::string path = fFolder / ("planted-" + std::to_string(index) + ".log");
        ASSERT_TRUE(cases[index].plant(path));
        struct stat before = {};
        // lstat examines the planted entry itself, not the target of a link.
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        if (std::string(cases[index].what) == "file of another user" && before.st_uid == geteuid())
            continue; // only root can give a file away

        LogFile log;
        ASSERT_TRUE(log.Init(path.c_str()));
        log.WriteString("line %zu", index);
        log.WriteString("line %zu again", index);
        LogFile::Flush();

        EXPECT_TRUE(victimIntact());
        EXPECT_NE(access((fFolder / "made-through").c_str(), F_OK), 0);
        struct stat after = {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        // The planted entry keeps its type, mode and size.
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        const std::string fallback = ReadFile(fFolder / "ZEL.log");
        EXPECT_NE(fallback.find(": line " + std::to_string(index) + "\n"), std::string::npos);
        EXPECT_NE(fallback.find(": line " + std::to_string(index) + " again\n"), std::string::npos);
        const std::string named = "Log file '" + path + "'";
        EXPECT_NE(fallback.find(named), std::string::npos);
        // The refused file is named only once in the fallback, though two lines went there.
        EXPECT_EQ(fallback.find(named), fallback.rfind(named)); // named once
    }

    // The fallback itself and the lock file planted: lines are lost, nothing is written through.
    for (const std::string& planted : {fFolder / "ZEL.log", lockPath()}) {
        SCOPED_TRACE(planted);
        unlink(planted.c_str());
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        LogFile log;
        ASSERT_TRUE(log.Init((fFolder / "victim/not-a-folder.log").c_str()));
        log.WriteString("%s", "lost");
        LogFile::Flush();
        EXPECT_TRUE(victimIntact());
        // The link is removed so the next round and the fixture's teardown find no planted entry.
        unlink(planted.c_str());
    }
}

// A file already there keeps its mode; only a file the log makes gets 0664.
TEST_F(LogFileFiles, OnlyAFileMadeByTheLogGetsItsMode)
{
    const std::string kept = fFolder / "kept.log";
    WriteFile(kept, "");
    ASSERT_EQ(chmod(kept.c_str(), 0600), 0);
    const std::string made = fFolder / "made.log";
    // kept exists with mode 0600 before Init; made does not exist yet.
    for (const std::string& path : {kept, made}) {
        LogFile log;
        ASSERT_TRUE(log.Init(path.c_str()));
        // Each LogFile goes out of scope with its line still queued, and the Flush below still
        // writes both.
        log.WriteString("%s", "written");
    }
    LogFile::Flush();
    struct stat status = {};
    ASSERT_EQ(stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    EXPECT_NE(ReadFile(kept).find(": written\n"), std::string::npos);
    EXPECT_NE(ReadFile(made).find(": written\n"), std::string::npos);
}

// Another process holds the lock for 0.2 seconds, so the line cannot be written before its LogFile
// is destroyed, yet it must still reach the file.
TEST_F(LogFileFiles, LinesOfADestroyedLogFileAreStillWritten)
{
    const std::string path = fFolder / "gone.log";
    holdLockInOtherProcess("0.2");
    {
        LogFile log;
        ASSERT_TRUE(log.Init(path.c_str()));
        log.WriteString("%s", "outlives its log file");
    }
    LogFile::Flush();
    EXPECT_NE(ReadFile(path).find(": outlives its log file\n"), std::string::npos);
}

using LogFileConcurrency = LogFileTest;

// Four threads write alternate lines to two files; in each file every thread's numbers must rise
// by 2 without a gap, first.log holding the even ones and second.log the odd ones.
TEST_F(LogFileConcurrency, InterleavedFilesReceiveTheirLinesInQueueOrder)
{
    LogFile first;
    LogFile second;
    ASSERT_TRUE(first.Init((fFolder / "first.log").c_str()));
    ASSERT_TRUE(second.Init((fFolder / "second.log").c_str()));
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&, thread] {
            for (int line = 0; line < kLines; ++line)
                (line % 2 == 0 ? first : second).WriteString("thread %d line %d", thread, line);
        });
    for (std::thread& thread : threads)
        thread.join();
    LogFile::Flush();

    size_t total = 0;
    for (const std::string name : {"first.log", "second.log"}) {
        // The next expected number for each thread: 0 in first.log, 1 in second.log.
        std::vector<int> next(kThreads, name == std::string("first.log") ? 0 : 1);
        for (const std::string& line : LinesOf(ReadFile(fFolder / name))) {
            int thread = -1;
            int number = -1;
            // Parses the text after the first ": ", which follows the time stamp.
            ASSERT_EQ(sscanf(line.c_str() + line.find(": ") + 2, "thread %d line %d", &thread, &number), 2) << line;
            ASSERT_TRUE(thread >= 0 && thread < kThreads);
            EXPECT_EQ(number, next[size_t(thread)]) << name;
            next[size_t(thread)] = number + 2;
            ++total;
        }
    }
    // 4 × 300 = 1200 lines over both files, so none was lost.
    EXPECT_EQ(total, size_t(kThreads * kLines));
}

} // namespace
