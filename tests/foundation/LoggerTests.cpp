// The program's log and its monitor: files made, failures, delivered text and concurrent writers.

#include "foundation/HeadlessShellServices.h"
#include "foundation/Logger.h"

#include "foundation/QvArguments.h"
#include "platform/MainThreadDispatcher.h"

#include "support/RecordingShellServices.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace mavrel::test;
using namespace std::chrono_literals;

namespace {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// True when the text has the pattern's shape: "#" stands for any digit, anything else for itself.
bool MatchesShape(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (size_t index = 0; index < text.size(); ++index)
        if (pattern[index] == '#' ? !isdigit(static_cast<unsigned char>(text[index])) : text[index] != pattern[index])
            return false;
    return true;
}

// The log's bytes as the window shows them: a NUL as U+FFFD (the tests write no other invalid byte).
std::string AsTheWindowShows(const std::string& bytes)
{
    std::string shown;
    shown.reserve(bytes.size());
    for (const char byte : bytes) {
        if (byte == '\0')
            shown += "\xEF\xBF\xBD";
        else
            shown += byte;
    }
    return shown;
}

// A logger on the test's data folder, the window replaced by a recording double. Puts the
// class-wide lock file and the argument list back afterwards.
class LoggerTest : public DataHomeTest
{
protected:
    LoggerTest() : fPreviousLock(LogFile::LockFilePathname()), fInstalled(fRecorder) {}
    ~LoggerTest() override
    {
        LogFile::Flush();
        const std::string fallback = LogFileTemporaryFolder() + "/org.mavrel.Mavrel.logging.lock";
        LogFile::SetLockFilePathname(fPreviousLock.empty() ? fallback.c_str() : fPreviousLock.c_str());
        SetArguments(ReadArgumentsFromFile("/proc/self/cmdline"));
    }

    std::string logPath() const { return applicationDataFolder() + "/Logs/Mavrel.log"; }

    // Everything the window received from delivery `from` on.
    std::string deliveredSince(size_t from) const
    {
        std::string text;
        const auto calls = fRecorder->callsTo("UpdateLogWindow");
        for (size_t index = from; index < calls.size(); ++index)
            text += calls[index].text;
        return text;
    }
    size_t deliveryCount() const { return fRecorder->countOf("UpdateLogWindow"); }
    // Waits until the deliveries since `from` add up to the log file.
    bool windowShowsFile(size_t from) const
    {
        return WaitUntil([&] { return deliveredSince(from) == ReadFile(logPath()); });
    }

    std::string fPreviousLock;
    std::shared_ptr<RecordingShellServices> fRecorder = std::make_shared<RecordingShellServices>();
    ScopedShellServices fInstalled;
};

using LoggerSetUp = LoggerTest;
using LoggerMonitor = LoggerTest;

TEST_F(LoggerSetUp, MakesLogAndLockFilesInTheDataFolder)
{
    SetArguments({"/usr/bin/mavrel"});
    Logger logger(applicationDataFolder().c_str());
    ASSERT_EQ(logger.error(), kQvNoError);
    EXPECT_EQ(logger.Pathname(), logPath());
    EXPECT_EQ(LogFile::LockFilePathname(), applicationDataFolder() + "/tmp/org.mavrel.Mavrel.logging.lock");
    EXPECT_EQ(access(LogFile::LockFilePathname().c_str(), F_OK), 0);

    logger.WriteString("%s", "hello");
    LogFile::Flush();
    const std::string line = ReadFile(logPath());
    // Whole seconds and the program's name without the option.
    EXPECT_TRUE(MatchesShape(line, "####.##.## - ##:##:## - mavrel: hello\n")) << line;

    SetArguments({"/usr/bin/mavrel", "--enableMicroSecondLogging"});
    Logger precise(applicationDataFolder().c_str());
    ASSERT_EQ(precise.error(), kQvNoError);
    ASSERT_EQ(precise.clearLogFile(), kQvNoError);
    precise.WriteString("%s", "precise");
    LogFile::Flush();
    const std::string preciseLine = ReadFile(logPath());
    EXPECT_TRUE(MatchesShape(preciseLine, "####.##.## - ##:##:##.###.### - mavrel: precise\n")) << preciseLine;
}

TEST_F(LoggerSetUp, FailuresGiveTheirCodes)
{
    ScopedTempDir folder;
    WriteFile(folder / "file", "x");
    EXPECT_EQ(Logger((folder / "file").c_str()).error(), kQvLoggerLogFileNotSetUp);

    // Logs can be made but "tmp" is taken by a file.
    WriteFile(folder / "data/tmp", "x");
    EXPECT_EQ(Logger((folder / "data").c_str()).error(), kQvLoggerLockFileNotSet);

    QvError code = kQvNoError;
    EXPECT_EQ(Logger::createFilePath("", "", "/name", &code), nullptr);
    EXPECT_EQ(code, kQvLoggerEmptyPath);
    EXPECT_EQ(Logger::createFilePath((folder / "file").c_str(), "/sub", "/name", &code), nullptr);
    EXPECT_NE(code, kQvNoError);

    // A link planted as the log or the lock file is refused, and what it leads to is left alone.
    WriteFile(folder / "victim", "secret");
    ASSERT_EQ(chmod((folder / "victim").c_str(), 0600), 0);
    WriteFile(folder / "linkedLog/Logs/keep", "");
    ASSERT_EQ(symlink((folder / "victim").c_str(), (folder / "linkedLog/Logs/Mavrel.log").c_str()), 0);
    EXPECT_EQ(Logger((folder / "linkedLog").c_str()).error(), kQvLoggerLogFileNotSetUp);
    WriteFile(folder / "linkedLock/tmp/keep", "");
    ASSERT_EQ(symlink((folder / "victim").c_str(), (folder / "linkedLock/tmp/org.mavrel.Mavrel.logging.lock").c_str()),
              0);
    EXPECT_EQ(Logger((folder / "linkedLock").c_str()).error(), kQvLoggerLockFileNotSet);
    struct stat victim = {};
    ASSERT_EQ(stat((folder / "victim").c_str(), &victim), 0);
    EXPECT_EQ(victim.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(folder / "victim"), "secret");

    // An existing file is kept as it is.
    WriteFile(folder / "keep/sub/name", "content");
    char* path = Logger::createFilePath((folder / "keep").c_str(), "/sub", "/name", &code);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(code, kQvNoError);
    EXPECT_EQ(std::string(path), folder / "keep/sub/name");
    EXPECT_EQ(ReadFile(path), "content");
    free(path);
}

TEST_F(LoggerMonitor, DeliversTheFileOnceThenOnlyAppendedText)
{
    Logger logger(applicationDataFolder().c_str());
    ASSERT_EQ(logger.error(), kQvNoError);
    logger.WriteString("%s", "before start");
    LogFile::Flush();

    ASSERT_EQ(logger.monitor().start(), kQvNoError);
    auto calls = fRecorder->callsTo("UpdateLogWindow");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, ReadFile(logPath()));
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());

    logger.WriteString("%s", "after start");
    LogFile::Flush();
    ASSERT_TRUE(windowShowsFile(0));
    calls = fRecorder->callsTo("UpdateLogWindow");
    EXPECT_NE(calls.back().text.find(": after start\n"), std::string::npos);
    EXPECT_EQ(calls.back().text.find("before start"), std::string::npos);
    EXPECT_NE(calls.back().thread, std::this_thread::get_id());

    // Cleared: the next line comes from offset 0.
    ASSERT_EQ(logger.clearLogFile(), kQvNoError);
    EXPECT_EQ(logger.monitor().offset(), 0);
    const size_t cleared = deliveryCount();
    logger.WriteString("%s", "after clear");
    LogFile::Flush();
    ASSERT_TRUE(windowShowsFile(cleared));

    EXPECT_EQ(logger.monitor().start(), kQvLoggerNoEventSource);
    EXPECT_EQ(logger.monitor().stop(), kQvNoError);
    EXPECT_EQ(logger.monitor().stop(), kQvLoggerNoEventSource);
}

TEST_F(LoggerMonitor, StartFailuresAndRepeatedStartsLeaveNothingBehind)
{
    Logger logger(applicationDataFolder().c_str());
    ASSERT_EQ(logger.error(), kQvNoError);
    ASSERT_EQ(unlink(logPath().c_str()), 0);
    EXPECT_EQ(logger.monitor().start(), kQvLoggerCannotWatchFile);
    EXPECT_FALSE(logger.monitor().isRunning());
    logger.WriteString("%s", "again");
    LogFile::Flush();

    // One monitor per process.
    Logger other(applicationDataFolder().c_str());
    ASSERT_EQ(logger.monitor().start(), kQvNoError);
    EXPECT_EQ(other.monitor().start(), kQvLoggerNoEventSource);
    ASSERT_EQ(logger.monitor().stop(), kQvNoError);

    const size_t before = OpenDescriptorCount();
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(logger.monitor().start(), kQvNoError);
        ASSERT_EQ(logger.monitor().stop(), kQvNoError);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(LoggerMonitor, InotifyLimitGivesNoEventSource)
{
    // The system-wide inotify limits cannot be lowered from a test; a process out of descriptors
    // fails the same way.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime itself needs free descriptors for its checks";
#endif
    Logger logger(applicationDataFolder().c_str());
    ASSERT_EQ(logger.error(), kQvNoError);
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const QvError code = logger.monitor().start();
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(code, kQvLoggerNoEventSource);
    EXPECT_FALSE(logger.monitor().isRunning());
}

// Each damage is followed: text before it, the damage's own text and the line after it reach the
// window, whole and once. Run once as deliveries come and once with each held back 30 ms after the
// monitor recorded how far it read, as a busy window holds them: the test waits for the window to
// show the text, never takes "read" for "delivered".
TEST_F(LoggerMonitor, FollowsTruncationReplacementRemovalAndRotation)
{
    const std::string log = logPath();
    struct Damage
    {
        const char* name;
        std::string command;
        bool startsAnew; // the file at the path is read from its start: emptied, replaced or removed
    };
    const std::vector<Damage> damages = {
        {"truncate", "truncate -s 0 '" + log + "'", true},
        {"replace", "printf 'replacement text\\n' > '" + log + ".new' && mv '" + log + ".new' '" + log + "'", true},
        {"remove", "rm '" + log + "'", true},
        {"second writer", "printf 'appended by another writer\\n' >> '" + log + "'", false},
        {"rotation", "truncate -s 10485760 '" + log + "'", false},
    };
    for (const auto hold : {0ms, 30ms}) {
        SCOPED_TRACE("deliveries held " + std::to_string(hold.count()) + " ms");
        fRecorder->holdLogWindowDeliveries(hold);
        Logger logger(applicationDataFolder().c_str());
        ASSERT_EQ(logger.error(), kQvNoError);
        ASSERT_EQ(logger.clearLogFile(), kQvNoError);
        logger.WriteString("%s", "first line of the old file");
        LogFile::Flush();
        // From this delivery on, the window's text adds up to the file.
        size_t fileFrom = deliveryCount();
        ASSERT_EQ(logger.monitor().start(), kQvNoError);
        // The window shows the whole file and the monitor has read no further (a removed file: none).
        const auto windowShowsWholeFile = [&] {
            return WaitUntil([&] {
                if (access(log.c_str(), F_OK) != 0)
                    return true;
                const std::string file = ReadFile(log);
                return logger.monitor().offset() == int64_t(file.size()) &&
                       deliveredSince(fileFrom) == AsTheWindowShows(file);
            });
        };
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.name);
            for (int line = 0; line < 3; ++line)
                logger.WriteString("line %d before %s", line, damage.name);
            LogFile::Flush();
            ASSERT_TRUE(windowShowsWholeFile()) << deliveredSince(fileFrom);
            const size_t beforeDamage = deliveryCount();
            ASSERT_TRUE(RunShell(damage.command));
            if (damage.startsAnew)
                fileFrom = beforeDamage;
            // The damage's own text (an emptied file: none, once the monitor read it as such).
            ASSERT_TRUE(windowShowsWholeFile()) << deliveredSince(fileFrom).size() << " bytes delivered";

            const size_t from = deliveryCount();
            const std::string before = access(log.c_str(), F_OK) == 0 ? ReadFile(log) : std::string();
            logger.WriteString("line after %s", damage.name);
            LogFile::Flush();
            const std::string after = ReadFile(log);
            const bool appended = after.size() > before.size() && after.compare(0, before.size(), before) == 0;
            const std::string expected = AsTheWindowShows(appended ? after.substr(before.size()) : after);
            EXPECT_TRUE(WaitUntil([&] { return deliveredSince(from) == expected; }))
                << deliveredSince(from).size() << " bytes delivered, " << expected.size() << " expected";
            if (!appended)
                fileFrom = from;
        }
        // After rotation the file holds only the new line, and the window got it.
        const std::string rotated = ReadFile(log);
        EXPECT_LT(rotated.size(), 200u);
        EXPECT_NE(rotated.find("line after rotation"), std::string::npos);
        EXPECT_EQ(fRecorder->callsTo("UpdateLogWindow").back().text, rotated);
        EXPECT_EQ(logger.monitor().stop(), kQvNoError);
    }
}

TEST_F(LoggerMonitor, DeliveredTextIsValidUTF8)
{
    Logger logger(applicationDataFolder().c_str());
    ASSERT_EQ(logger.error(), kQvNoError);
    ASSERT_EQ(logger.clearLogFile(), kQvNoError);
    ASSERT_EQ(logger.monitor().start(), kQvNoError);
    const std::string log = logPath();

    // A NUL and an invalid byte, then a euro sign cut by the end of the file.
    ASSERT_TRUE(RunShell("printf 'a\\000b\\377c\\342\\202' >> '" + log + "'"));
    ASSERT_TRUE(WaitUntil([&] {
        return deliveredSince(0) == "a\xEF\xBF\xBD"
                                    "b\xEF\xBF\xBD"
                                    "c";
    })) << deliveredSince(0);
    ASSERT_TRUE(RunShell("printf '\\254\\n' >> '" + log + "'"));
    EXPECT_TRUE(WaitUntil([&] {
        return deliveredSince(0) == "a\xEF\xBF\xBD"
                                    "b\xEF\xBF\xBD"
                                    "c\xE2\x82\xAC\n";
    })) << deliveredSince(0);
    EXPECT_EQ(logger.monitor().stop(), kQvNoError);
}

TEST_F(LoggerMonitor, PropertyDeliveredSinceResetEqualsTheFile)
{
    Logger logger(applicationDataFolder().c_str());
    ASSERT_EQ(logger.error(), kQvNoError);
    ASSERT_EQ(logger.monitor().start(), kQvNoError);
    const std::string log = logPath();
    std::mt19937 random(20261210);
    size_t reset = 0;
    for (int step = 0; step < 60; ++step) {
        const unsigned operation = random() % 10;
        if (operation < 6) {
            const unsigned lines = 1 + random() % 5;
            for (unsigned line = 0; line < lines; ++line)
                logger.WriteString("step %d line %u %s", step, line, std::string(random() % 200, 'x').c_str());
            LogFile::Flush();
        } else if (operation < 7) {
            ASSERT_TRUE(RunShell("printf 'other writer\\n' >> '" + log + "'"));
        } else if (operation < 9) {
            ASSERT_EQ(logger.clearLogFile(), kQvNoError);
            reset = deliveryCount();
        } else {
            ASSERT_TRUE(RunShell("truncate -s 0 '" + log + "'"));
            ASSERT_TRUE(WaitUntil([&] { return logger.monitor().offset() == 0; }));
            reset = deliveryCount();
        }
        ASSERT_TRUE(windowShowsFile(reset)) << "step " << step;
    }
    ScopedTempDir folder;
    WriteFile(folder / "delivered", deliveredSince(reset));
    EXPECT_TRUE(RunShell("cmp '" + (folder / "delivered") + "' '" + log + "'"));
    EXPECT_EQ(logger.monitor().stop(), kQvNoError);
}

using LoggerConcurrency = LoggerTest;

// The window appends through a synchronous hop to the main thread while the main thread clears
// the log: the monitor must not hold the lock file while it waits for the main thread.
TEST_F(LoggerConcurrency, ClearingWhileTheWindowWaitsForTheMainThreadDoesNotHang)
{
    auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    auto previous = QvMainThreadDispatcherInstall(dispatcher);
    fRecorder->runLogWindowOnMainThread(true);

    Logger logger(applicationDataFolder().c_str());
    ASSERT_EQ(logger.error(), kQvNoError);
    ASSERT_EQ(logger.monitor().start(), kQvNoError);

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int line = 0; writing.load(); ++line) {
            logger.WriteString("line %d", line);
            std::this_thread::sleep_for(200us);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    for (int round = 0; round < 200; ++round) {
        failures += logger.clearLogFile() != kQvNoError;
        dispatcher->pump(20, 2ms);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    writing.store(false);
    writer.join();
    LogFile::Flush();
    dispatcher->stop(); // releases a delivery still waiting, so the monitor can stop
    EXPECT_EQ(logger.monitor().stop(), kQvNoError);
    QvMainThreadDispatcherInstall(previous);

    EXPECT_EQ(failures, 0);
    EXPECT_LT(elapsed, 10s);
    EXPECT_GT(deliveryCount(), 1u);
}

TEST_F(LoggerSetUp, HeadlessQvLogWritesThroughItsLogger)
{
    auto headless = std::make_shared<QvHeadlessShellServices>();
    ASSERT_EQ(headless->openLogger(), kQvNoError);
    ScopedShellServices installed(headless);
    const std::string long2000(2000, 'q');
    QvLog("%s", long2000.c_str());
    QvLog("100%% %s", "sure");
    // QvLog waits for its line: no flush needed.
    const std::string text = ReadFile(logPath());
    const size_t firstEnd = text.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_EQ(firstEnd + 1, kLogFileLineLength);
    EXPECT_NE(text.find(": 100% sure\n", firstEnd), std::string::npos);

    headless->attachLogger(nullptr);
    EXPECT_EQ(headless->logger(), nullptr);

    ScopedEnv noData("XDG_DATA_HOME", nullptr);
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_EQ(QvHeadlessShellServices().openLogger(), kQvShellNoDataFolder);
}

using ShellSeamConcurrency = LoggerTest;

TEST_F(ShellSeamConcurrency, AlertFromAJobThreadWaitsForTheMainLoop)
{
    auto dispatcher = std::make_shared<QvPumpedMainThreadDispatcher>();
    auto previous = QvMainThreadDispatcherInstall(dispatcher);
    fRecorder->runAlertsOnMainThread(true);

    std::atomic<bool> returned{false};
    std::thread job([&] {
        Alert(3, "card \xFF full", 28);
        returned.store(true);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(fRecorder->callsTo("Alert").empty());
    while (!returned.load())
        dispatcher->pump(1, 10ms);
    job.join();
    QvMainThreadDispatcherInstall(previous);

    const auto alerts = fRecorder->callsTo("Alert");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].thread, std::this_thread::get_id());
    EXPECT_EQ(alerts[0].text, "card \xEF\xBF\xBD full");
    EXPECT_EQ(alerts[0].code, 28);
}

} // namespace
