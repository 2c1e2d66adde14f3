// The program as a user starts it: the built executable (and the one installed from the build
// tree), offscreen, every dialog answered by MAVREL_AUTO_ANSWER and written on standard error: its
// start, its display checks, its end.

#include "app/ProgramRun.h"
#include "foundation/QvError.h"
#include "platform/BuildInfo.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace mavrel::test;

namespace {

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
    ASSERT_TRUE(Ended(process));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(process.exitCode(), 1);
    const std::vector<std::string> lines = TextLines(process.readAllStandardError().toStdString());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("needs a desktop session (an X11 or Wayland display)"), std::string::npos) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(home + "/data/Mavrel")) << "nothing was started";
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
        // -noreset: the program's display check is the server's only client; when it lets go, a
        // server that resets refuses the connection Qt makes next.
        fServer.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x800x24")});
        QByteArray told;
        while (!told.endsWith('\n') && fServer.waitForReadyRead(kStartMilliseconds))
            told += fServer.readAllStandardOutput();
        if (told.endsWith('\n'))
            fDisplay = ":" + told.trimmed().toStdString();
        else
            fFailure = "Xvfb told no display number within " + std::to_string(kStartMilliseconds / 1000) + " s (" +
                       fServer.errorString().toStdString() + "): " + told.toStdString() +
                       fServer.readAllStandardError().toStdString();
    }
    ~OwnX11Display() { EndServer(fServer); }
    // "" when Xvfb did not start.
    const std::string& display() const { return fDisplay; }
    // Why not, when it did not.
    const std::string& failure() const { return fFailure; }

private:
    QProcess fServer;
    std::string fDisplay;
    std::string fFailure;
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
    PreloadTestRoot(environment);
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
    ASSERT_TRUE(Ended(process));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(process.exitCode(), 1);
    const std::vector<std::string> lines = TextLines(process.readAllStandardError().toStdString());
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("cannot open its window: no connection to the X11 display :" + std::to_string(silent) +
                            " (DISPLAY)"),
              std::string::npos)
        << lines[0];
    EXPECT_FALSE(std::filesystem::exists(home + "/data/Mavrel")) << "nothing was started";

    OwnX11Display running;
    ASSERT_NE(running.display(), "") << running.failure();
    QProcess program;
    program.setProcessEnvironment(DesktopEnvironment(home, running.display()));
    program.start(QString::fromStdString(ProgramPath()), {});
    EXPECT_TRUE(WaitForLogLine(logOf(home + "/data"), "Starting Mavrel 1.3.4"))
        << program.readAllStandardError().toStdString();
    program.terminate();
    ASSERT_TRUE(Ended(program, logOf(home + "/data")));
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
        ASSERT_TRUE(Ended(program, logOf(home + "/data")));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        const std::vector<std::string> lines = TextLines(ReadFile(logOf(home + "/data")));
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
    ASSERT_TRUE(Ended(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "no abort";
    EXPECT_EQ(program.exitCode(), 1);
    const std::vector<std::string> lines = TextLines(program.readAllStandardError().toStdString());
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
    const std::vector<std::string> lines = TextLines(ReadFile(logOf(data)));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[lines.size() - 2], "Quitting Mavrel")) << lines[lines.size() - 2];
    EXPECT_TRUE(EndsWith(lines.back(), "=========================")) << lines.back();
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
    const std::vector<std::string> lines = TextLines(ReadFile(logOf(data)));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(EndsWith(lines[lines.size() - 2], "Quitting Mavrel")) << lines[lines.size() - 2];
}

} // namespace
