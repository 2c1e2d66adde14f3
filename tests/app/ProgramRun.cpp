// Running the program in its tests, and reading its log and its private folder.

#include "app/ProgramRun.h"

#include "platform/ResourcePaths.h"

#include <QDeadlineTimer>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mavrel::test {

std::string ProgramPath()
{
    // The tests expect the built program to sit in the same folder as the test executable, under
    // the name "mavrel".
    return QvPlatformExecutableFolder() + "/mavrel";
}

std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines;
    // The loop ends once start reaches the end of the text, so a final newline adds no empty line.
    // For example, "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and "" gives no
    // lines.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size check comes first so that the subtraction cannot wrap when `end` is longer than
    // `text`.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The program the tests start finds its meeting places under the test's root
// (MAVREL_TEST_RUNTIME_ROOT) only through the tests' library, preloaded before any other asked for.
void PreloadTestRoot(QProcessEnvironment& environment)
{
    const QString others = environment.value(QStringLiteral("LD_PRELOAD"));
    // A space separates the preloaded libraries, so when LD_PRELOAD was empty the value is only
    // the test-root library.
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(MAVREL_TEST_RUNTIME_ROOT_SHIM) +
                                                         (others.isEmpty() ? QString() : QLatin1Char(' ') + others));
}

// The user's private folder, where the program's socket and fallback lock files live
// ("/tmp/mavrel-<uid>" under the test's root), and the login folder it never uses.
std::string PrivateFolder()
{
    // The folder uses the effective uid, so it matches the folder that the program started by this
    // test process works out.
    return std::string(std::getenv("MAVREL_TEST_RUNTIME_ROOT")) + "/tmp/mavrel-" + std::to_string(::geteuid());
}

std::string LoginFolder()
{
    return std::string(std::getenv("MAVREL_TEST_RUNTIME_ROOT")) + "/run/user/" + std::to_string(::geteuid());
}

// What a failed launch test needs told: the holder's state, the private folder's listing, the
// log's tail and the holder's standard error.
std::string HolderReport(ProgramRun& holder)
{
    std::string report = "\n--- holder " + std::to_string(holder.process().processId()) + ": ";
    if (holder.process().state() == QProcess::NotRunning) {
        report += "ended";
    } else {
        std::error_code ignored;
        const std::string status = "/proc/" + std::to_string(holder.process().processId()) + "/status";
        // The prefix test keeps only the kernel's "State:" line. If the status file is gone
        // because the process has just exited, the empty text gives no lines.
        for (const std::string& line : TextLines(std::filesystem::exists(status, ignored) ? ReadFile(status) : ""))
            if (line.rfind("State:", 0) == 0)
                report += line;
    }
    report += "\n--- " + PrivateFolder() + ":\n";
    std::error_code failed;
    // With an error code, a folder that cannot be opened yields an empty loop, and its message is
    // added below instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder(), failed)) {
        struct stat info = {};
        ::lstat(entry.path().c_str(), &info);
        char line[96];
        // The mode prints as six octal digits, so a directory with mode 040700 shows as "040700"
        // and a socket with mode 0140755 as "140755".
        std::snprintf(line, sizeof line, "%06o uid %u inode %llu  ", static_cast<unsigned>(info.st_mode),
                      static_cast<unsigned>(info.st_uid), static_cast<unsigned long long>(info.st_ino));
        report += line + entry.path().filename().string() + "\n";
    }
    if (failed)
        report += failed.message() + "\n";
    // holder.report() also takes in any standard error the holder has written since its last read.
    return report + holder.report();
}

std::string LogTail(const std::string& log, size_t count)
{
    std::error_code ignored;
    if (log.empty() || !std::filesystem::exists(log, ignored))
        return "(no log)\n";
    const std::vector<std::string> lines = TextLines(ReadFile(log));
    std::string tail;
    // Tracing the start index: with 25 lines and a count of 20, i starts at 5 and the last 20
    // lines are kept; with 3 lines, i starts at 0 and all of them are kept.
    for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        tail += lines[i] + "\n";
    return tail;
}

// A tool run to its end: its exit status (-1 when it did not end normally) and everything it wrote.
std::pair<int, std::string> RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merging the channels makes readAll return both standard output and standard error in the
    // order they were written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // waitForFinished also answers false when the program could not be started, so errorString
    // tells that case apart from the 60 s timeout.
    if (!process.waitForFinished(kStartMilliseconds))
        return {-1, program.toStdString() + " did not end within " + std::to_string(kStartMilliseconds / 1000) +
                        " s (" + process.errorString().toStdString() + "): " + process.readAll().toStdString()};
    // A crash answers -1 so that it cannot pass for a real exit code.
    if (process.exitStatus() != QProcess::NormalExit)
        return {-1, program.toStdString() + " crashed: " + process.readAll().toStdString()};
    return {process.exitCode(), process.readAll().toStdString()};
}

::testing::AssertionResult WaitForLogLine(const std::string& log, const std::string& text)
{
    // Each poll reads the whole log again. A log that does not exist yet counts as not holding the
    // line.
    const auto holdsLine = [&] {
        std::error_code ignored;
        if (!std::filesystem::exists(log, ignored))
            return false;
        for (const std::string& line : TextLines(ReadFile(log)))
            if (EndsWith(line, text))
                return true;
        return false;
    };
    QDeadlineTimer deadline(kStartMilliseconds);
    while (!holdsLine()) {
        if (deadline.hasExpired())
            return ::testing::AssertionFailure() << "no line ending in \"" << text << "\" came to " << log << " within "
                                                 << kStartMilliseconds / 1000 << " s; the log's tail:\n"
                                                 << LogTail(log);
        // qWait runs the event loop between polls, which are 20 ms apart, until the 60 s deadline
        // passes.
        QTest::qWait(20);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Ended(QProcess& program, const std::string& log)
{
    // (waitForFinished answers false for a program that ended before it was called.)
    if (program.state() == QProcess::NotRunning || program.waitForFinished(kStartMilliseconds))
        return ::testing::AssertionSuccess();
    // This is reached only when the program is still running after 60 s.
    return ::testing::AssertionFailure() << program.program().toStdString() << " did not end within "
                                         << kStartMilliseconds / 1000 << " s (" << program.errorString().toStdString()
                                         << ")\n--- the log's tail:\n"
                                         << LogTail(log) << "--- its standard error:\n"
                                         << program.readAllStandardError().toStdString();
}

// How many lines of the log end in `text`.
size_t LinesEndingWith(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : TextLines(ReadFile(log)))
        count += EndsWith(line, text) ? 1 : 0;
    return count;
}

// The holder came forward once for a later launch, the one program of its folder, and quits cleanly.
void ExpectCameForwardOnceThenQuits(ProgramRun& holder, const std::string& log)
{
    const std::string forward = "Another launch asked for the main window; it comes forward";
    // HolderReport is evaluated only if the wait fails.
    EXPECT_TRUE(WaitForLogLine(log, forward)) << HolderReport(holder);
    // terminate sends SIGTERM, and the holder is expected to handle it and exit with status 0
    // rather than be killed.
    holder.process().terminate();
    EXPECT_EQ(holder.finish(), std::optional<int>(0));
    // Exactly one start line shows that the later launch handed over to the holder instead of
    // starting a program of its own.
    EXPECT_EQ(LinesEndingWith(log, "Starting Mavrel 1.3.4"), 1u) << "a second program started";
    EXPECT_EQ(LinesEndingWith(log, forward), 1u);
}

// Whether the log holds `text` anywhere.
bool LogHolds(const std::string& log, const std::string& text)
{
    std::error_code ignored;
    // The existence check lets a missing log answer false.
    return std::filesystem::exists(log, ignored) && ReadFile(log).find(text) != std::string::npos;
}

std::vector<std::pair<std::string, std::string>> FlockFailsUnder(const std::string& dataFolder)
{
    // canonical resolves symlinks so that the library compares against the real path, and it
    // throws if `dataFolder` does not exist. The LD_PRELOAD given here reaches ProgramRun through
    // `more`, and PreloadTestRoot then places the test-root library ahead of it.
    return {{"LD_PRELOAD", MAVREL_FLOCK_FAILS_SHIM},
            {"MAVREL_TEST_FLOCK_FAILS_UNDER", std::filesystem::canonical(dataFolder).string()}};
}

ProgramRun::ProgramRun(const std::string& dataHome, bool withHome, const std::string& home, const std::string& program,
                       const std::vector<std::pair<std::string, std::string>>& more)
    : fLog(dataHome.empty() ? std::string() : dataHome + "/Mavrel/Logs/Mavrel.log")
{
    // The run starts from the test's own environment, so any variable not changed below passes
    // through to the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("MAVREL_AUTO_ANSWER"), QStringLiteral("1"));
    // The configuration folder is set even when HOME is removed, so the program never reads the
    // user's real configuration.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/config"));
    if (dataHome.empty())
        environment.remove(QStringLiteral("XDG_DATA_HOME"));
    else
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dataHome));
    if (withHome)
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
    else
        environment.remove(QStringLiteral("HOME"));
    // `more` is applied after the fixed variables, so it can override them or remove them; for
    // example, {"XDG_CONFIG_HOME", ""} unsets it.
    for (const auto& [name, value] : more) {
        if (value.empty())
            environment.remove(QString::fromStdString(name));
        else
            environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    }
    // This runs last, so the test-root library is preloaded ahead of any LD_PRELOAD that `more`
    // gave.
    PreloadTestRoot(environment);
    fProcess.setProcessEnvironment(environment);
    fProcess.setProgram(QString::fromStdString(program));
    fProcess.start();
    // The id is kept because QProcess answers 0 once the process has ended, and report still needs
    // to name it.
    fProcessId = fProcess.processId();
}

ProgramRun::~ProgramRun()
{
    // A program still running when the test ends is killed and reaped, so it does not outlive the
    // test or its temporary folders.
    if (fProcess.state() != QProcess::NotRunning) {
        fProcess.kill();
        fProcess.waitForFinished(kStartMilliseconds);
    }
}

std::optional<int> ProgramRun::finish()
{
    // (waitForFinished answers false for a program that ended before it was called.)
    if (fProcess.state() != QProcess::NotRunning && !fProcess.waitForFinished(kStartMilliseconds)) {
        ADD_FAILURE() << "the program did not end within " << kStartMilliseconds / 1000 << " s ("
                      << fProcess.errorString().toStdString() << ")" << report();
        return std::nullopt;
    }
    // A process that ended by a signal, such as after kill, has no meaningful exit code.
    if (fProcess.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "the program crashed" << report();
        return std::nullopt;
    }
    return fProcess.exitCode();
}

std::string ProgramRun::standardError()
{
    // readAllStandardError consumes what it returns. Keeping a copy in fStandardError lets report
    // show everything the program has written.
    const std::string unread = fProcess.readAllStandardError().toStdString();
    fStandardError += unread;
    return unread;
}

std::string ProgramRun::report()
{
    // This call is made for its side effect of taking in standard error that has not been read
    // yet.
    standardError();
    return "\n--- program " + std::to_string(fProcessId) + ", the log's tail:\n" + LogTail(fLog) +
           "--- its standard error:\n" + fStandardError;
}

// Whether something listens on the local socket `path` (in the abstract namespace, or as a file).
bool SocketListens(const std::string& path, bool abstract)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // In the abstract case the name goes after sun_path[0], which stays the zero byte from the
    // zeroed struct.
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    // The length counts only the bytes in use, because abstract names include every byte the
    // length covers. For "abc", this gives offsetof plus 4 when abstract and plus 3 as a file.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    // connect succeeds only while a listener exists; a missing socket or a refused connection
    // answers false.
    const bool listens = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(probe);
    return listens;
}

} // namespace mavrel::test
