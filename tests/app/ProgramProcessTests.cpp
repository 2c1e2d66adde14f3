// The program as a user starts it: the built executable (and the one installed from the build
// tree), offscreen, every dialog answered by MAVREL_AUTO_ANSWER and written on standard error.

#include "app/SingleInstance.h"
#include "foundation/QvError.h"
#include "platform/BuildInfo.h"
#include "platform/FileLock.h"
#include "platform/ResourcePaths.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using mavrel::test::ReadFile;
using mavrel::test::ScopedTempDir;
using mavrel::test::WriteFile;

namespace {

constexpr int kStartMilliseconds = 60000;

std::string ProgramPath()
{
    return QvPlatformExecutableFolder() + "/mavrel";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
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
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One run of the program with its own home, data and configuration folders.
class ProgramRun
{
public:
    // `dataHome` empty: XDG_DATA_HOME is not set; `withHome` false: HOME is not set either.
    // `more`: further variables (an empty value: the variable is not set).
    ProgramRun(const std::string& dataHome, bool withHome, const std::string& home,
               const std::string& program = ProgramPath(),
               const std::vector<std::pair<std::string, std::string>>& more = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("MAVREL_AUTO_ANSWER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/config"));
        if (dataHome.empty())
            environment.remove(QStringLiteral("XDG_DATA_HOME"));
        else
            environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dataHome));
        if (withHome)
            environment.insert(QStringLiteral("HOME"), QString::fromStdString(home));
        else
            environment.remove(QStringLiteral("HOME"));
        for (const auto& [name, value] : more) {
            if (value.empty())
                environment.remove(QString::fromStdString(name));
            else
                environment.insert(QString::fromStdString(name), QString::fromStdString(value));
        }
        fProcess.setProcessEnvironment(environment);
        fProcess.setProgram(QString::fromStdString(program));
        fProcess.start();
    }
    ~ProgramRun()
    {
        if (fProcess.state() != QProcess::NotRunning) {
            fProcess.kill();
            fProcess.waitForFinished(kStartMilliseconds);
        }
    }

    QProcess& process() { return fProcess; }

    // Waits for the process to end; its exit status, or none when it crashed or did not end.
    std::optional<int> finish()
    {
        if (!fProcess.waitForFinished(kStartMilliseconds) || fProcess.exitStatus() != QProcess::NormalExit)
            return std::nullopt;
        return fProcess.exitCode();
    }
    std::string standardError() { return fProcess.readAllStandardError().toStdString(); }

private:
    QProcess fProcess;
};

// The user's private folder, where the program's socket and fallback lock files live
// ("/tmp/mavrel-<uid>" under the test's root), and the login folder it never uses.
std::string PrivateFolder()
{
    return std::string(std::getenv("MAVREL_TEST_RUNTIME_ROOT")) + "/tmp/mavrel-" + std::to_string(::geteuid());
}

std::string LoginFolder()
{
    return std::string(std::getenv("MAVREL_TEST_RUNTIME_ROOT")) + "/run/user/" + std::to_string(::geteuid());
}

// What a failed launch test needs told: the holder's state, the private folder's listing, the
// log's tail and the holder's standard error.
std::string HolderReport(ProgramRun& holder, const std::string& log)
{
    std::string report = "\n--- holder " + std::to_string(holder.process().processId()) + ": ";
    if (holder.process().state() == QProcess::NotRunning) {
        report += "ended";
    } else {
        std::error_code ignored;
        const std::string status = "/proc/" + std::to_string(holder.process().processId()) + "/status";
        for (const std::string& line : Lines(std::filesystem::exists(status, ignored) ? ReadFile(status) : ""))
            if (line.rfind("State:", 0) == 0)
                report += line;
    }
    report += "\n--- " + PrivateFolder() + ":\n";
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(PrivateFolder(), failed)) {
        struct stat info = {};
        ::lstat(entry.path().c_str(), &info);
        char line[96];
        std::snprintf(line, sizeof line, "%06o uid %u inode %llu  ", static_cast<unsigned>(info.st_mode),
                      static_cast<unsigned>(info.st_uid), static_cast<unsigned long long>(info.st_ino));
        report += line + entry.path().filename().string() + "\n";
    }
    if (failed)
        report += failed.message() + "\n";
    report += "--- the log's tail:\n";
    std::error_code ignored;
    const std::vector<std::string> lines =
        std::filesystem::exists(log, ignored) ? Lines(ReadFile(log)) : std::vector<std::string>();
    for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
        report += lines[i] + "\n";
    return report + "--- the holder's standard error:\n" + holder.standardError();
}

// A tool run to its end: its exit status (-1 when it did not end normally) and everything it wrote.
std::pair<int, std::string> RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(kStartMilliseconds) || process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll().toStdString()};
    return {process.exitCode(), process.readAll().toStdString()};
}

// Waits until the log holds a line ending in `text` (the program writes and flushes each line).
bool WaitForLogLine(const std::string& log, const std::string& text)
{
    const auto holdsLine = [&] {
        std::error_code ignored;
        if (!std::filesystem::exists(log, ignored))
            return false;
        for (const std::string& line : Lines(ReadFile(log)))
            if (EndsWith(line, text))
                return true;
        return false;
    };
    QDeadlineTimer deadline(kStartMilliseconds);
    while (!holdsLine()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// How many lines of the log end in `text`.
size_t LinesEndingWith(const std::string& log, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : Lines(ReadFile(log)))
        count += EndsWith(line, text) ? 1 : 0;
    return count;
}

// The holder came forward once for a later launch, the one program of its folder, and quits cleanly.
void ExpectCameForwardOnceThenQuits(ProgramRun& holder, const std::string& log)
{
    const std::string forward = "Another launch asked for the main window; it comes forward";
    EXPECT_TRUE(WaitForLogLine(log, forward)) << HolderReport(holder, log);
    holder.process().terminate();
    EXPECT_EQ(holder.finish(), std::optional<int>(0));
    EXPECT_EQ(LinesEndingWith(log, "Starting Mavrel 1.3.4"), 1u) << "a second program started";
    EXPECT_EQ(LinesEndingWith(log, forward), 1u);
}

// Whether the log holds `text` anywhere.
bool LogHolds(const std::string& log, const std::string& text)
{
    std::error_code ignored;
    return std::filesystem::exists(log, ignored) && ReadFile(log).find(text) != std::string::npos;
}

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

struct StartFailure
{
    const char* name;
    const char* blocked;  // a regular file where this folder must be ("" for none)
    bool withEnvironment; // HOME and XDG_DATA_HOME set
    QvError code;
    int status;
    bool logged; // the start got as far as opening the log
};

// The dialog and the log give the code's words, never the number alone.
TEST_F(ProgramProcess, StartFailuresShowTheInitialisationDialogAndExitWithTheMappedStatus)
{
    const std::vector<StartFailure> cases = {
        {"blocked data folder", "Mavrel", true, -2, 254, false},
        {"neither HOME nor XDG_DATA_HOME", "", false, 21, 21, false},
        {"blocked settings folder", "Mavrel/Settings", true, 170, 170, true},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = dataHome(std::string("home-") + std::to_string(c.code));
        const std::string data = home + "/data";
        std::filesystem::create_directories(data);
        if (c.blocked[0] != '\0') {
            std::filesystem::create_directories(std::filesystem::path(data + "/" + c.blocked).parent_path());
            WriteFile(data + "/" + c.blocked, "not a folder");
        }
        ProgramRun run(c.withEnvironment ? data : std::string(), c.withEnvironment, home);
        const std::optional<int> status = run.finish();
        ASSERT_TRUE(status.has_value()) << "the program must exit, not crash or hang";
        EXPECT_EQ(*status, c.status);
        const std::string words = QvErrorGetDescription(c.code);
        ASSERT_NE(words, "");
        const std::string errors = run.standardError();
        EXPECT_NE(errors.find("MAVREL_AUTO_ANSWER: dialog 301, code " + std::to_string(c.code) +
                              ", answer 1: What failed: " + words + ". (" + std::to_string(c.code) + ")"),
                  std::string::npos)
            << errors;
        const std::string line = "Mavrel cannot go on and quits: " + QvErrorCodeText(c.code);
        if (c.logged) {
            EXPECT_TRUE(WaitForLogLine(logOf(data), line));
        } else
            EXPECT_NE(errors.find(line), std::string::npos) << errors;
        EXPECT_FALSE(std::filesystem::exists(data + "/Mavrel/Preferences")) << "no later step ran";
    }
}

TEST_F(ProgramProcess, WithoutADisplayItSaysInOneLineThatItNeedsADesktopSession)
{
    const std::string home = dataHome("home");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // XDG_SESSION_TYPE "wayland" would have the check try the Wayland display "wayland-0".
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home + "/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/config"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromStdString(ProgramPath()), {});
    ASSERT_TRUE(process.waitForFinished(kStartMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(process.exitCode(), 1);
    const std::vector<std::string> lines = Lines(process.readAllStandardError().toStdString());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("needs a desktop session (an X11 or Wayland display)"), std::string::npos) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(home + "/data/Mavrel")) << "nothing was started";
}

// Whether something listens on the local socket `path` (in the abstract namespace, or as a file).
bool SocketListens(const std::string& path, bool abstract)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const bool listens = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(probe);
    return listens;
}

// Whether something listens for X11 display `number` on this machine (its abstract or file socket).
bool X11DisplayListens(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    return SocketListens(path, true) || SocketListens(path, false);
}

// Ends a server the test started: asked first, killed when it does not end.
void EndServer(QProcess& server)
{
    server.terminate();
    if (!server.waitForFinished(kStartMilliseconds))
        server.kill();
}

// An X11 display of the test's own (Xvfb on the first free number, told on its standard output).
class OwnX11Display
{
public:
    OwnX11Display()
    {
        fServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1280x800x24")});
        QByteArray told;
        while (!told.endsWith('\n') && fServer.waitForReadyRead(kStartMilliseconds))
            told += fServer.readAllStandardOutput();
        if (told.endsWith('\n'))
            fDisplay = ":" + told.trimmed().toStdString();
    }
    ~OwnX11Display() { EndServer(fServer); }
    // "" when Xvfb did not start.
    const std::string& display() const { return fDisplay; }

private:
    QProcess fServer;
    std::string fDisplay;
};

// The program on an X11 display, with no other platform asked for.
QProcessEnvironment DesktopEnvironment(const std::string& home, const std::string& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display));
    environment.insert(QStringLiteral("MAVREL_AUTO_ANSWER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home + "/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "/config"));
    return environment;
}

// A display that is set but where no X server runs: one line that names it, and status 1, before
// Qt would abort. The same program on a running display opens its window.
TEST_F(ProgramProcess, ADisplayWhereNoServerRunsIsNamedInOneLine)
{
    int silent = 700;
    while (silent < 800 && X11DisplayListens(silent))
        ++silent;
    ASSERT_LT(silent, 800) << "no free display number";
    const std::string home = dataHome("home");
    QProcess process;
    process.setProcessEnvironment(DesktopEnvironment(home, ":" + std::to_string(silent)));
    process.start(QString::fromStdString(ProgramPath()), {});
    ASSERT_TRUE(process.waitForFinished(kStartMilliseconds));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(process.exitCode(), 1);
    const std::vector<std::string> lines = Lines(process.readAllStandardError().toStdString());
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("cannot open its window: no connection to the X11 display :" + std::to_string(silent) +
                            " (DISPLAY)"),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(std::filesystem::exists(home + "/data/Mavrel")) << "nothing was started";

    OwnX11Display running;
    ASSERT_NE(running.display(), "") << "Xvfb did not start";
    QProcess program;
    program.setProcessEnvironment(DesktopEnvironment(home, running.display()));
    program.start(QString::fromStdString(ProgramPath()), {});
    EXPECT_TRUE(WaitForLogLine(logOf(home + "/data"), "Starting Mavrel 1.3.4"))
        << program.readAllStandardError().toStdString();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(kStartMilliseconds));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
}

// A Wayland compositor of the test's own: weston with its headless back end (no screen, no X
// display, no Xwayland), listening as "wayland-0" in a runtime folder of the test's, so neither it
// nor the program reaches the machine's own session.
class OwnWaylandCompositor
{
public:
    explicit OwnWaylandCompositor(const std::string& runtimeFolder)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtimeFolder));
        fCompositor.setProcessEnvironment(environment);
        fCompositor.setProcessChannelMode(QProcess::MergedChannels);
        fCompositor.start(QStringLiteral("weston"),
                          {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=wayland-0"),
                           QStringLiteral("--shell=kiosk-shell.so"), QStringLiteral("--no-config"),
                           QStringLiteral("--idle-time=0")});
        if (!fCompositor.waitForStarted(kStartMilliseconds)) {
            fFailure = "weston cannot start: " + fCompositor.errorString().toStdString();
            return;
        }
        QDeadlineTimer deadline(kStartMilliseconds);
        while (!SocketListens(runtimeFolder + "/wayland-0", false)) {
            if (fCompositor.state() == QProcess::NotRunning || deadline.hasExpired()) {
                fFailure = "weston does not listen on wayland-0: " + fCompositor.readAll().toStdString();
                return;
            }
            QTest::qWait(20);
        }
    }
    ~OwnWaylandCompositor() { EndServer(fCompositor); }
    // Why weston is not there; "" when it listens.
    const std::string& failure() const { return fFailure; }

private:
    QProcess fCompositor;
    std::string fFailure;
};

// On a Wayland-only session the window opens on the compositor, Qt's Wayland plug-in being there:
// started with WAYLAND_DISPLAY, and without it in a session XDG_SESSION_TYPE calls Wayland (where Qt
// uses "wayland-0"); both quit cleanly. A platform without its plug-in is refused in words.
TEST_F(ProgramProcess, OnAWaylandOnlySessionTheWindowOpensAndQuitsCleanly)
{
    const std::string runtime = fRoot.path() + "/runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    OwnWaylandCompositor compositor(runtime);
    if (!compositor.failure().empty())
        GTEST_SKIP() << compositor.failure();
    for (const auto& [name, value] : {std::pair{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}) {
        SCOPED_TRACE(name);
        const std::string home = dataHome(std::string("home-") + name);
        QProcessEnvironment environment = DesktopEnvironment(home, "");
        environment.remove(QStringLiteral("DISPLAY"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QString::fromStdString(ProgramPath()), {});
        EXPECT_TRUE(WaitForLogLine(logOf(home + "/data"), "Starting Mavrel 1.3.4"))
            << program.readAllStandardError().toStdString();
        program.terminate();
        ASSERT_TRUE(program.waitForFinished(kStartMilliseconds));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        const std::vector<std::string> lines = Lines(ReadFile(logOf(home + "/data")));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_TRUE(EndsWith(lines[lines.size() - 2], "Quitting Mavrel")) << lines[lines.size() - 2];
    }

    // A Wayland platform whose plug-in no folder holds (a name no plug-in has): Qt would abort on the
    // answering compositor; the program says so in one line and exits with 1.
    const std::string home = dataHome("home-without-plug-in");
    QProcessEnvironment environment = DesktopEnvironment(home, "");
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland-without-plug-in"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QString::fromStdString(ProgramPath()), {});
    ASSERT_TRUE(program.waitForFinished(kStartMilliseconds));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(program.exitCode(), 1);
    const std::vector<std::string> lines = Lines(program.readAllStandardError().toStdString());
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Mavrel cannot open its window: no connection to the Wayland display wayland-0 "
                        "(WAYLAND_DISPLAY), as Qt's platform plug-in \"wayland-without-plug-in\" is not installed; "
                        "start it on a running display, or without one with QT_QPA_PLATFORM=offscreen");
    EXPECT_FALSE(std::filesystem::exists(home + "/data/Mavrel")) << "nothing was started";
}

TEST_F(ProgramProcess, TerminationSignalQuitsWithTheClosingLines)
{
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    ProgramRun run(data, true, home);
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << run.standardError();
    run.process().terminate();
    const std::optional<int> status = run.finish();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    const std::vector<std::string> lines = Lines(ReadFile(logOf(data)));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[lines.size() - 2], "Quitting Mavrel")) << lines[lines.size() - 2];
    EXPECT_TRUE(EndsWith(lines.back(), "=========================")) << lines.back();
}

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

// `make install` into a prefix of its own: the tree has the program, its resources, the plug-in
// folder, a desktop entry that desktop-file-validate accepts and the program's image as its icon;
// the installed program takes its resources from there (a default the test changes in the
// installed tree is the one it seeds), opens its window and quits cleanly.
TEST_F(ProgramProcess, TheInstalledProgramStartsFromItsOwnTreeAndQuitsCleanly)
{
    // A blank in the prefix: the desktop entry's command quotes it.
    const std::string prefix = fRoot.path() + "/installed tree";
    const auto [installed, installOutput] =
        RunTool(QStringLiteral(MAVREL_CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(MAVREL_BUILD_DIR),
                                                       QStringLiteral("--prefix"), QString::fromStdString(prefix)});
    ASSERT_EQ(installed, 0) << installOutput;

    const std::string identifier = QvApplicationIdentifier();
    for (const char* file : {"/bin/mavrel", "/share/mavrel/DefaultTemplate.plist", "/share/mavrel/licences/Notices.txt",
                             "/share/mavrel/images/AppIcon.png"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + file)) << file;
    EXPECT_TRUE(std::filesystem::is_directory(prefix + "/lib/mavrel/plugins"));
    const QImage icon(QString::fromStdString(prefix + "/share/icons/hicolor/256x256/apps/" + identifier + ".png"));
    EXPECT_EQ(icon.size(), QSize(256, 256));

    const std::string entry = prefix + "/share/applications/" + identifier + ".desktop";
    const auto [valid, validation] = RunTool(QStringLiteral("desktop-file-validate"), {QString::fromStdString(entry)});
    EXPECT_EQ(valid, 0) << validation;
    EXPECT_EQ(validation, "");
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("\nExec=\"" + prefix + "/bin/mavrel\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=" + identifier + "\n"), std::string::npos) << text;
    // The class of the program's windows under X11 (WM_CLASS "mavrel", "Mavrel"), so that a desktop
    // puts them under the entry's icon.
    EXPECT_NE(text.find("\nStartupWMClass=Mavrel\n"), std::string::npos) << text;

    // The installed default template asks for CSV reports instead of PDF.
    const std::string defaults = prefix + "/share/mavrel/DefaultTemplate.plist";
    const auto reportFormat = [](const std::string& plist) {
        const size_t key = plist.find("<string>kReportFormatKey</string>");
        const size_t data = key == std::string::npos ? key : plist.find("<key>Data</key>", key);
        const size_t value = data == std::string::npos ? data : plist.find("<integer>", data);
        return value == std::string::npos ? std::string() : plist.substr(value + 9, 1);
    };
    std::string defaultsText = ReadFile(defaults);
    ASSERT_EQ(reportFormat(defaultsText), "1");
    defaultsText.replace(
        defaultsText.find("<integer>1</integer>", defaultsText.find("<string>kReportFormatKey</string>")), 20,
        "<integer>3</integer>");
    WriteFile(defaults, defaultsText);

    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    ProgramRun run(data, true, home, prefix + "/bin/mavrel");
    ASSERT_TRUE(WaitForLogLine(logOf(data), "Starting Mavrel 1.3.4")) << run.standardError();
    EXPECT_EQ(reportFormat(ReadFile(data + "/Mavrel/Job/Template/MavrelTemplate.plist")), "3");
    run.process().terminate();
    ASSERT_EQ(run.finish(), std::optional<int>(0)) << run.standardError();
    const std::vector<std::string> lines = Lines(ReadFile(logOf(data)));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[lines.size() - 2], "Quitting Mavrel")) << lines[lines.size() - 2];
}

// A launch that cannot take the data folder's lock never starts a second program. When the holder
// does not answer (stopped here, as a program busy quitting is), the launch says so on standard
// error and in a dialog and exits with 75; the holder's socket stays and answers again once the
// holder goes on. A holder without a socket (still starting) is never taken over either.
TEST_F(ProgramProcess, ALaunchThatCannotTakeTheFolderNeverStartsASecondProgram)
{
    const std::string home = dataHome("home");
    const std::string data = home + "/data";
    const auto refused = [&](const char* row) {
        ProgramRun second(data, true, home);
        const std::optional<int> status = second.finish();
        ASSERT_TRUE(status.has_value()) << row << ": the second launch did not end";
        EXPECT_EQ(*status, 75) << row;
        const std::string errors = second.standardError();
        EXPECT_NE(errors.find("Mavrel is already running, or still quitting, with the data folder " + data + "/Mavrel"),
                  std::string::npos)
            << row << ": " << errors;
        EXPECT_NE(errors.find("MAVREL_AUTO_ANSWER: dialog 302, code 0, answer 1: "), std::string::npos)
            << row << ": " << errors;
    };
    const auto startLines = [&] {
        size_t count = 0;
        for (const std::string& line : Lines(ReadFile(logOf(data))))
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
        refused("stopped holder");
        EXPECT_TRUE(std::filesystem::exists(socket))
            << "the live socket was removed" << HolderReport(first, logOf(data));
        ASSERT_EQ(::kill(static_cast<pid_t>(first.process().processId()), SIGCONT), 0);
        EXPECT_EQ(startLines(), 1u) << "a second program started";
        {
            ProgramRun third(data, true, home);
            EXPECT_EQ(third.finish(), std::optional<int>(0))
                << third.standardError() << HolderReport(first, logOf(data));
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
        refused("held lock");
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
            for (const std::string& line : Lines(ReadFile(logOf(data))))
                forwards += EndsWith(line, forward) ? 1 : 0;
            EXPECT_EQ(forwards, asked) << "the first program was not asked";
        }
        first.process().terminate();
        EXPECT_EQ(first.finish(), std::optional<int>(0));
        const std::vector<std::string> lines = Lines(ReadFile(logOf(data)));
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
        std::vector<std::pair<std::string, std::string>> environment;
        if (!canLock)
            environment = {{"LD_PRELOAD", MAVREL_FLOCK_FAILS_SHIM},
                           {"MAVREL_TEST_FLOCK_FAILS_UNDER", std::filesystem::canonical(data + "/Mavrel")}};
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
            EXPECT_EQ(launch.finish(), std::optional<int>(0))
                << launch.standardError() << HolderReport(first, logOf(data));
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
        std::vector<std::pair<std::string, std::string>> environment;
        if (!canLock)
            environment = {{"LD_PRELOAD", MAVREL_FLOCK_FAILS_SHIM},
                           {"MAVREL_TEST_FLOCK_FAILS_UNDER", std::filesystem::canonical(data + "/Mavrel")}};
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
            EXPECT_EQ(launch.finish(), std::optional<int>(0))
                << launch.standardError() << HolderReport(first, logOf(data));
        }
        ExpectCameForwardOnceThenQuits(first, logOf(data));
        std::filesystem::remove_all(own);
    }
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
    EXPECT_NE(errors.find(told), std::string::npos) << errors;
    EXPECT_TRUE(std::filesystem::exists(socket)) << "the socket file went";
    ASSERT_EQ(limit(softHard[0]), "");
    EXPECT_TRUE(WaitForLogLine(logOf(data), "(" + socket +
                                                ") listens again and answers launches (they could not reach it: a "
                                                "launch could not be accepted (Too many open files))"))
        << HolderReport(first, logOf(data));
    {
        ProgramRun third(data, true, home);
        EXPECT_EQ(third.finish(), std::optional<int>(0)) << third.standardError() << HolderReport(first, logOf(data));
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
    const std::string dataFolder = "/data/Mavrel";
    const std::string user = std::to_string(::geteuid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir temporary;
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
