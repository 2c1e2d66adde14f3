// Small helpers shared by every test executable.

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mavrel::test {

// mkdtemp rewrites the trailing XXXXXX in place, so the pattern is copied into a writable,
// NUL-terminated buffer first; the folder it makes is open to its owner only.
ScopedTempDir::ScopedTempDir()
{
    // An empty TMPDIR counts as unset, so the folder is never placed directly under "/".
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mavrel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    fPath = buffer.data();
}

ScopedTempDir::~ScopedTempDir()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when a test has already removed
    // the folder or part of it cannot be deleted.
    std::filesystem::remove_all(fPath, ignored);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : fName(name)
{
    // The old value is copied before setenv, which may invalidate the pointer getenv gave; a
    // variable set to the empty string is remembered and restored as empty, not unset.
    if (const char* old = std::getenv(name))
        fOldValue = old;
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (fOldValue)
        setenv(fName.c_str(), fOldValue->c_str(), 1);
    else
        unsetenv(fName.c_str());
}

ScopedTimeZone::ScopedTimeZone(const char* zone)
{
    // The C library caches the zone, so tzset has to follow the change of TZ before local-time
    // conversions see it.
    fEnv.emplace("TZ", zone);
    tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    fEnv.reset(); // restore TZ first, then let the C library read it again
    tzset();
}

// fDataHome is built from fRoot in the initializer list, which works because fRoot is declared
// first; members are destroyed in reverse, so every ScopedEnv restores its variable before fRoot
// removes the folders they named.
ScopedDataHome::ScopedDataHome() : fDataHome(fRoot.path() + "/data")
{
    const std::string home = fRoot.path() + "/home";
    const std::string config = fRoot.path() + "/config";
    std::filesystem::create_directories(fDataHome);
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(config);
    fDataEnv.emplace("XDG_DATA_HOME", fDataHome.c_str());
    fHomeEnv.emplace("HOME", home.c_str());
    fConfigEnv.emplace("XDG_CONFIG_HOME", config.c_str());
    // The program finds the user's runtime folder under this root ("/run/user/<uid>", else
    // "/tmp/mavrel-<uid>"), which stands for "/"; the session's variable names the same folder.
    const std::string root = fRoot.path() + "/root";
    const std::string runtime = root + "/run/user/" + std::to_string(::geteuid());
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(root + "/tmp");
    // create_directories makes folders under the umask, so the runtime folder is set to owner-only
    // (0700) afterwards.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    fRuntimeRootEnv.emplace("MAVREL_TEST_RUNTIME_ROOT", root.c_str());
    fRuntimeEnv.emplace("XDG_RUNTIME_DIR", runtime.c_str());
    fSessionBusEnv.emplace("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime + "/no-session-bus").c_str());
    fSystemBusEnv.emplace("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + runtime + "/no-system-bus").c_str());
}

std::string DataHomeTest::dataHome()
{
    // Read at call time, so it gives the folder of whatever ScopedDataHome surrounds the running
    // test, or an empty string when the variable is unset.
    const char* value = std::getenv("XDG_DATA_HOME");
    return value != nullptr ? value : "";
}

uint64_t FixtureGenerator::next()
{
    // splitmix64: small, fast and the same on every machine.
    uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Each next() fills eight bytes, lowest byte first, by shifts, so content does not depend on the
// machine's byte order; size 10 draws two values and keeps only the two low bytes of the second,
// and size 0 draws none and leaves the state as it was.
std::string FixtureGenerator::bytes(size_t size)
{
    std::string result(size, '\0');
    for (size_t i = 0; i < size; i += 8) {
        const uint64_t value = next();
        for (size_t b = 0; b < 8 && i + b < size; ++b)
            result[i + b] = static_cast<char>(value >> (8 * b));
    }
    return result;
}

std::string FixtureGenerator::writeFile(const std::string& path, size_t size)
{
    std::string content = bytes(size);
    WriteFile(path, content);
    return content;
}

std::optional<std::string> RunShell(const std::string& command)
{
    // popen runs the command through /bin/sh with its standard output on the pipe; everything is
    // read before pclose waits for it, so a command that writes more than the pipe holds does not
    // stall.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string output;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, count);
    const int status = pclose(pipe);
    // pclose gives a wait status: a failed wait, a death by signal or any non-zero exit all give
    // nullopt, even when output was read.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // Every trailing newline goes, so "3\n\n" gives "3".
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

void NoteNotChecked(const std::string& what)
{
    std::printf("[ NOT CHECKED ] %s\n", what.c_str());
    // Flushed so the line keeps its place among the framework's own output; RecordProperty adds a
    // "not_checked" attribute to the test's XML entry.
    std::fflush(stdout);
    ::testing::Test::RecordProperty("not_checked", what);
}

void MakeRuntimeFolders(const std::string& root, unsigned runtimeMode, unsigned ownMode)
{
    const std::string user = std::to_string(::geteuid());
    const std::pair<std::string, unsigned> folders[] = {{root + "/run/user/" + user, runtimeMode},
                                                        {root + "/tmp/mavrel-" + user, ownMode}};
    for (const auto& [folder, mode] : folders) {
        // The parent is made even for mode 0, so "run/user" and "tmp" exist under the root and
        // only the user's own folder is missing.
        std::filesystem::create_directories(std::filesystem::path(folder).parent_path());
        if (mode == 0)
            continue;
        // chmod follows creation because create_directories goes by the umask.
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), mode);
    }
}

void WriteFile(const std::string& path, const std::string& content)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and is written in the current folder with nothing
    // created.
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    // This check after the write also catches a file that could not be opened, since writing to an
    // unopened stream sets its failbit.
    if (!stream)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // The whole buffer is copied in one step; an empty file gives an empty string.
    content << stream.rdbuf();
    return content.str();
}

std::vector<std::string> FilesMatching(const std::string& pattern)
{
    // Zero-initialised so globfree works even when glob finds nothing (GLOB_NOMATCH), which gives
    // an empty list; without GLOB_NOSORT, glob returns the paths sorted.
    glob_t found = {};
    std::vector<std::string> paths;
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
        for (size_t index = 0; index < found.gl_pathc; ++index)
            paths.emplace_back(found.gl_pathv[index]);
    ::globfree(&found);
    return paths;
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    // directory_iterator leaves out "." and ".." and throws when the folder cannot be opened.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string LongRelativePath(size_t bytes, const std::string& name)
{
    // At least two bytes must stay beside the name, one letter and a slash; with only one, the
    // loop would make a folder with an empty name.
    if (bytes < name.size() + 2)
        throw std::invalid_argument("no room for a folder");
    std::string path;
    size_t left = bytes - name.size();
    // The letter runs a to z and starts over, so neighbouring folders get different names.
    for (char letter = 'a'; left > 0; letter = letter == 'z' ? 'a' : char(letter + 1)) {
        // A folder and its slash take up to 256 bytes; never leave a single byte, which no folder fits.
        size_t take = std::min<size_t>(256, left);
        // Example: 600 bytes and name "f" leave 599, taken as 256, 256 and 87, giving folders of
        // 255, 255 and 86 letters, each with its slash; with 257 left, taking 256 would leave 1,
        // so 255 and then 2 are taken.
        if (left - take == 1)
            --take;
        path.append(take - 1, letter).push_back('/');
        left -= take;
    }
    return path + name;
}

bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // steady_clock keeps the deadline clear of wall-clock changes; done is asked before the
    // deadline is checked, so a zero limit still asks once and a true answer at the last moment
    // counts.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

size_t OpenDescriptorCount()
{
    size_t count = 0;
    // The count includes "." and ".." and the descriptor opendir itself holds, the same extra on
    // every call, so two counts still compare exactly; without /proc it is 0.
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr)
            ++count;
        closedir(folder);
    }
    return count;
}

} // namespace mavrel::test
