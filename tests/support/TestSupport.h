#pragma once
// Small helpers shared by every test executable.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mavrel::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at scope end.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::string& path() const { return fPath; }
    // Path of an entry inside the folder.
    std::string operator/(const std::string& name) const { return fPath + "/" + name; }

private:
    std::string fPath;
};

// Sets (or, with nullptr, unsets) an environment variable and restores the old state at scope end.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string fName;
    std::optional<std::string> fOldValue;
};

// Switches the process to another time zone (TZ plus tzset) and back at scope end.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> fEnv;
};

// Gives the current scope its own empty data folder and none of the desktop session it may run in:
// XDG_DATA_HOME, XDG_CONFIG_HOME, HOME, XDG_RUNTIME_DIR (mode 0700) and the root under which the
// program finds the user's runtime folder (MAVREL_TEST_RUNTIME_ROOT) point into a fresh temporary
// folder, which is removed at scope end, and the session and system bus addresses name sockets that
// do not exist, so no test reaches the user's bus, notification daemon, screen saver or sound server.
// A test that wants a bus makes a private one (PrivateDesktopBuses). The test mains wrap every test
// in one.
class ScopedDataHome
{
public:
    ScopedDataHome();
    const std::string& dataHome() const { return fDataHome; }

private:
    ScopedTempDir fRoot;
    std::string fDataHome;
    std::optional<ScopedEnv> fDataEnv;
    std::optional<ScopedEnv> fHomeEnv;
    std::optional<ScopedEnv> fConfigEnv;
    std::optional<ScopedEnv> fRuntimeRootEnv;
    std::optional<ScopedEnv> fRuntimeEnv;
    std::optional<ScopedEnv> fSessionBusEnv;
    std::optional<ScopedEnv> fSystemBusEnv;
};

// Writes files of pseudo-random content that is the same for the same seed, for fixtures.
class FixtureGenerator
{
public:
    explicit FixtureGenerator(uint64_t seed) : fState(seed) {}

    std::string bytes(size_t size);
    // Writes `size` bytes to `path` (parent folders are created) and returns the content.
    std::string writeFile(const std::string& path, size_t size);

private:
    uint64_t next();
    uint64_t fState;
};

// The absolute path of the tests folder of the checkout being built (fixture scripts live there).
std::string TestsSourceDir();

// Runs a command through /bin/sh and gives its standard output without trailing newlines; nullopt
// when it cannot run or does not exit with status 0. For independent reference tools in tests.
std::optional<std::string> RunShell(const std::string& command);

// Says in the test's output and in its XML record what a passing test did not check because a tool
// it uses is missing: its other assertions ran, so it is not reported as skipped.
void NoteNotChecked(const std::string& what);

// Makes the two folders where the program looks for the user's runtime folder under a
// MAVREL_TEST_RUNTIME_ROOT of `root`, "<root>/run/user/<uid>" and "<root>/tmp/mavrel-<uid>", with
// these modes (0: not made).
void MakeRuntimeFolders(const std::string& root, unsigned runtimeMode, unsigned ownMode);

// Creates parent folders as needed and writes `content` to `path`; throws on failure.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of a file; throws when it cannot be read.
std::string ReadFile(const std::string& path);

// The paths that match the shell pattern (glob(3); a leading "." of a name must be written out),
// sorted.
std::vector<std::string> FilesMatching(const std::string& pattern);

// The names of the entries in the folder (hidden ones too), sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

// A relative path of exactly `bytes` bytes ending in `name`, through folders with names of up to 255
// bytes, for paths as long as the kernel takes (4,095 bytes). `bytes` leaves room for the name and
// at least one folder ("x/" and the name).
std::string LongRelativePath(size_t bytes, const std::string& name);

// Asks `done` every millisecond or two until it answers true or the limit passes; whether it did. For
// waiting on an event another thread or process brings about, never for a measure of speed: the
// limit is a guard against a test that would otherwise hang.
bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// How many descriptors the process holds open, as the same figure each time, for tests that show
// that nothing is left open.
size_t OpenDescriptorCount();

// Base for tests that use the application data folder: the test's own XDG_DATA_HOME (set by the
// test main) and the program's folder inside it.
class DataHomeTest : public ::testing::Test
{
protected:
    static std::string dataHome();
    static std::string applicationDataFolder() { return dataHome() + "/Mavrel"; }
};

} // namespace mavrel::test
