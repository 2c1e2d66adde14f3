#pragma once
// The program as a user starts it, for the tests that run it: the built executable, offscreen, every
// dialog answered by MAVREL_AUTO_ANSWER and written on standard error, with the test's own meeting
// places (its test root preloaded), and what those tests read of it.

#include "support/TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mavrel::test {

constexpr int kStartMilliseconds = 60000;

class ProgramRun;

// The program built next to the tests.
std::string ProgramPath();

// The lines of `text`, without their ends.
std::vector<std::string> TextLines(const std::string& text);

bool EndsWith(const std::string& text, const std::string& end);

// The program the tests start finds its meeting places under the test's root
// (MAVREL_TEST_RUNTIME_ROOT) only through the tests' library, preloaded before any other asked for.
void PreloadTestRoot(QProcessEnvironment& environment);

// The user's private folder, where the program's socket and fallback lock files live
// ("/tmp/mavrel-<uid>" under the test's root), and the login folder it never uses.
std::string PrivateFolder();

std::string LoginFolder();

// What a failed launch test needs told: the holder's state, the private folder's listing, the
// log's tail and the holder's standard error.
std::string HolderReport(ProgramRun& holder);

// A tool run to its end: its exit status (-1 when it did not end normally) and everything it wrote.
std::pair<int, std::string> RunTool(const QString& program, const QStringList& arguments);

// The last `count` lines of the log ("" when there is none), for the message of a wait that gave up.
std::string LogTail(const std::string& log, size_t count = 20);

// Waits until the log holds a line ending in `text` (the program writes and flushes each line); when
// it gives up, the failure names the line it waited for and gives the log's tail.
::testing::AssertionResult WaitForLogLine(const std::string& log, const std::string& text);

// Waits for a program started without ProgramRun to end; when it gives up, the failure says so with
// the log's tail (`log` "": none) and what the program wrote on standard error.
::testing::AssertionResult Ended(QProcess& program, const std::string& log = "");

// How many lines of the log end in `text`.
size_t LinesEndingWith(const std::string& log, const std::string& text);

// The holder came forward once for a later launch, the one program of its folder, and quits cleanly.
void ExpectCameForwardOnceThenQuits(ProgramRun& holder, const std::string& log);

// Whether the log holds `text` anywhere.
bool LogHolds(const std::string& log, const std::string& text);

// The further variables of a program whose data folder cannot lock: the library that makes flock
// fail under `dataFolder` preloaded.
std::vector<std::pair<std::string, std::string>> FlockFailsUnder(const std::string& dataFolder);

// Whether something listens on the local socket `path` (in the abstract namespace, or as a file).
bool SocketListens(const std::string& path, bool abstract);

// One run of the program with its own home, data and configuration folders.
class ProgramRun
{
public:
    // `dataHome` empty: XDG_DATA_HOME is not set; `withHome` false: HOME is not set either.
    // `more`: further variables (an empty value: the variable is not set).
    ProgramRun(const std::string& dataHome, bool withHome, const std::string& home,
               const std::string& program = ProgramPath(),
               const std::vector<std::pair<std::string, std::string>>& more = {});
    ~ProgramRun();

    QProcess& process() { return fProcess; }

    // Waits for the process to end; its exit status, or none when it crashed or did not end, which
    // is a failure of the test naming what did not come, with what the program last logged and
    // wrote on standard error.
    std::optional<int> finish();
    // What the program wrote on standard error since the last call.
    std::string standardError();
    // The program's process id, its log's tail and everything it wrote on standard error.
    std::string report();

private:
    QProcess fProcess;
    std::string fLog; // "" without a data folder
    qint64 fProcessId = 0;
    std::string fStandardError; // everything read so far
};

class ProgramProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(ProgramPath()))
            GTEST_SKIP() << "the program is not built next to the tests";
    }
    ScopedTempDir fRoot;
    std::string dataHome(const std::string& name) const { return fRoot.path() + "/" + name; }
    std::string logOf(const std::string& home) const { return home + "/Mavrel/Logs/Mavrel.log"; }
};

} // namespace mavrel::test
