// The log, about, licences and feedback windows in the program, over the real logger, monitor and
// preferences file of the test's data folder.

#include "foundation/LogFile.h"
#include "foundation/QvLocalisation.h"
#include "foundation/ShellServices.h"
#include "platform/ResourcePaths.h"
#include "shell/AppDelegate.h"
#include "shell/DesktopOpener.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "support/TestSupport.h"
#include "support/qt/ProgramHarness.h"
#include "support/qt/RecordingPresenter.h"
#include "support/qt/Screenshots.h"
#include "ui/windows/AboutWindowController.h"
#include "ui/windows/LogWindowController.h"
#include "ui/windows/SplashWindowController.h"
#include "ui/windows/ThirdPartySoftwareWindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using mavrel::test::ProgramHarness;
using mavrel::test::RecordingPresenter;

namespace {

// Drives the program's secondary windows through a running program harness and checks what they
// show and store. Each test starts the program in SetUp and waits until it has finished loading.
// It reaches the windows through the delegate's menu actions or builds the window classes
// directly, and TearDown closes every window controller before the harness is destroyed. The log
// tests compare the log window's text with the log file on disk, waiting through ShowsFile. A
// recording presenter answers and records dialogs, and RecordingOpener catches desktop openings.
// kWaitMilliseconds, 60 s, bounds every wait.
constexpr int kWaitMilliseconds = 60000;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists the visible top-level widgets of the given window type. Hidden windows are left out, so a
// window that is kept but hidden counts as not open. The tests use this count to check that
// repeated requests give a single window.
template <class Window>
std::vector<Window*> OpenWindows()
{
    std::vector<Window*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<Window*>(widget); window != nullptr && window->isVisible())
            windows.push_back(window);
    return windows;
}

// Records what the program hands to the desktop, answering with `fAnswer`.
class RecordingOpener
{
public:
    // Installs the recording hook and keeps whatever hook was installed before, so the destructor
    // can put it back and an instance covers exactly its own scope. fAnswer is read at each call,
    // so changing it between clicks changes what later openings report.
    RecordingOpener()
    {
        fPrevious = QvDesktopOpenerInstall([this](const QUrl& url) {
            fOpened.push_back(url);
            return fAnswer;
        });
    }
    ~RecordingOpener() { QvDesktopOpenerInstall(fPrevious); }
    // Every address handed over, in order, including the ones answered with failure.
    std::vector<QUrl> fOpened;
    bool fAnswer = true;

private:
    QvDesktopOpener fPrevious;
};

class SecondaryWindows : public mavrel::test::DataHomeTest
{
protected:
    // A failed start ends the test here. The wait polls until the shared state reports that
    // loading has finished, for up to kWaitMilliseconds.
    void SetUp() override
    {
        fProgram = std::make_unique<ProgramHarness>();
        ASSERT_FALSE(fProgram->startStatus().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(QvShellStateShared().fAppFinishedLoading, kWaitMilliseconds);
        QvShellStateShared().fMainWindowLive = true;
    }
    void TearDown() override
    {
        // Closes every window controller, visible or hidden, while the program still exists.
        // Processing events afterwards lets the closes finish before the harness is destroyed.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<QvWindowController*>(widget) != nullptr)
                widget->close();
        QCoreApplication::processEvents();
        fProgram.reset();
    }
    std::string logPath() const { return applicationDataFolder() + "/Logs/Mavrel.log"; }
    // Asks the delegate for the menu action and returns the single visible log window. It returns
    // null when there is none or more than one, so a caller's null check also catches a duplicate
    // window.
    LogWindowController* openLog()
    {
        MavrelDelegate()->performMenuAction(301);
        const auto windows = OpenWindows<LogWindowController>();
        return windows.size() == 1 ? windows[0] : nullptr;
    }
    // Waits until the window shows exactly what the log file holds.
    // The window shows the file as it is now. The whole text is compared only once the window holds
    // as many characters as the file (a 10 MB log taken out of the window at every poll takes
    // minutes); a line ends in one character either way.
    static bool ShowsFile(LogWindowController* window, const std::string& path)
    {
        const QPlainTextEdit* content = window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"));
        std::string bytes;
        QString file;
        // qWaitFor reruns the lambda while processing events, so the window keeps receiving
        // deliveries between polls; it returns false after kWaitMilliseconds.
        return QTest::qWaitFor(
            [&] {
                // Read again only when the file changed size.
                std::error_code error;
                // bytes starts empty, so the first poll of a non-empty file reads it. A failed
                // size query also forces a read, so a vanished file is compared as empty text.
                if (const auto size = std::filesystem::file_size(path, error); error || size != bytes.size()) {
                    bytes = ReadFile(path);
                    // file.size() counts UTF-16 units, as the document counts characters. Example:
                    // the file "a\nb\n" has size 4; the document holds the blocks "a", "b" and an
                    // empty one, which is 5 characters with separators, and 5 - 1 = 4.
                    file = QString::fromUtf8(bytes);
                }
                // The document counts one more: the end of its last paragraph.
                return content->document()->characterCount() - 1 == file.size() && content->toPlainText() == file;
            },
            kWaitMilliseconds);
    }

    // Answers and records every dialog the program presents during the test. It is declared before
    // fProgram, so it is destroyed after the program.
    RecordingPresenter fPresenter;
    std::unique_ptr<ProgramHarness> fProgram;
};

TEST_F(SecondaryWindows, TheLogWindowShowsTheWholeFileOnceAndFollowsAWriterThread)
{
    // Written before the window exists, so this line must come from the file read at opening
    // rather than from a later delivery.
    QvLog("before the window opened");
    LogWindowController* window = openLog();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->loadError(), 0);
    EXPECT_TRUE(window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->isReadOnly());
    ASSERT_TRUE(ShowsFile(window, logPath())) << "the whole file";
    const std::string opened =
        window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().toStdString();
    EXPECT_NE(opened.find("before the window opened"), std::string::npos);

    // All 400 lines are written off the main thread and joined before the check, so the window has
    // to pick them up through its monitor.
    std::thread writer([] {
        for (int line = 0; line < 400; ++line)
            QvLog("writer line %d", line);
    });
    writer.join();
    ASSERT_TRUE(ShowsFile(window, logPath()));
    const std::string shown =
        window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().toStdString();
    size_t previous = 0;
    for (int line = 0; line < 400; ++line) {
        const size_t at = shown.find("writer line " + std::to_string(line) + "\n", previous);
        ASSERT_NE(at, std::string::npos) << "line " << line << " missing or out of order";
        previous = at;
    }
    // The window's text written out is the file, byte for byte.
    const std::string copy = applicationDataFolder() + "/window-text.log";
    std::ofstream(copy, std::ios::binary) << shown;
    // cmp exits with 0 only when the two files are identical.
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("cmp"), {QString::fromStdString(copy), QString::fromStdString(logPath())}), 0);

    // Closing and reopening shows the file once.
    window->close();
    QCoreApplication::processEvents();
    QvLog("after reopening");
    window = openLog();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ShowsFile(window, logPath()));
    const std::string again =
        window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().toStdString();
    // find equals rfind only when the text occurs at most once, so a reopened window that kept
    // earlier text alongside the file fails here.
    EXPECT_EQ(again.find("before the window opened"), again.rfind("before the window opened"));
    mavrel::test::SaveScreenshots(window, "sidebar", "LogWindow");
}

TEST_F(SecondaryWindows, ClearingTheLogEmptiesTheWindowOnlyWhenTheUserAgrees)
{
    QvLog("kept unless cleared");
    LogWindowController* window = openLog();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ShowsFile(window, logPath()));
    const std::string before =
        window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().toStdString();
    ASSERT_FALSE(before.empty());

    struct Case
    {
        int answer;
        bool cleared;
    };
    // The declining answer runs first, so before still describes the file when it is checked; the
    // second answer, which clears, runs after it.
    for (const Case& test : {Case{2, false}, Case{1, true}}) {
        SCOPED_TRACE(test.answer);
        // The queued answer is given to the next dialog the presenter is asked to show.
        fPresenter.queueAnswers({test.answer});
        MavrelDelegate()->performMenuAction(302);
        // The clear request must ask through the same dialog type whichever answer is given.
        EXPECT_EQ(fPresenter.dialogs().back().request.fType, 203);
        if (!test.cleared) {
            EXPECT_EQ(window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().toStdString(),
                      before);
            // The file itself is compared with the text shown before, so declining also leaves the
            // disk untouched.
            EXPECT_EQ(ReadFile(logPath()), before);
            continue;
        }
        EXPECT_TRUE(window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().isEmpty());
        QvLog("the first line after clearing");
        ASSERT_TRUE(ShowsFile(window, logPath()));
        // Only the line logged after the clear remains, so the text has exactly one newline.
        EXPECT_EQ(
            window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))->toPlainText().count(QLatin1Char('\n')), 1)
            << "the new line alone";
    }
}

// A log of the size at which it rotates: the window opens before the file is read and shows it in
// pieces, the window serving other work between them, until it shows the whole file.
TEST_F(SecondaryWindows, ALongLogNeverHoldsTheWindow)
{
    {
        // Appends 100000 lines, each made of the count, a space, 99 'x' and a newline. The counts
        // have 488890 digits in all, so the lines add 488890 + 100000 × 101 = 10588890 bytes to
        // the log.
        std::ofstream log(logPath(), std::ios::binary | std::ios::app);
        const std::string line(99, 'x');
        for (int count = 0; count < 100000; ++count)
            log << count << ' ' << line << '\n';
    }
    const size_t whole = ReadFile(logPath()).size();
    ASSERT_GE(whole, 10u * 1000 * 1000);
    LogWindowController* window = openLog();
    ASSERT_NE(window, nullptr);
    auto* content = window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"));
    const size_t shownAtOpening = size_t(content->toPlainText().size());
    // The text is read right after openLog returns, so anything less than the whole file means
    // reading went on after the window opened.
    EXPECT_LT(shownAtOpening, whole) << "the file was shown before the window opened";
    // Posted now, run at the main thread's next turn: at most one piece is shown before it.
    size_t shownAtTheNextTurn = whole;
    QMetaObject::invokeMethod(
        window, [&] { shownAtTheNextTurn = size_t(content->toPlainText().size()); }, Qt::QueuedConnection);
    ASSERT_TRUE(ShowsFile(window, logPath()));
    // The text and the file are ASCII, so characters and bytes count the same and the difference
    // is a count of bytes.
    EXPECT_LE(shownAtTheNextTurn - shownAtOpening, LogWindowController::kPieceBytes) << "more than a piece at once";
    EXPECT_EQ(window->loadError(), 0);
}

// The time the calling thread has run on a processor, in seconds.
double ThreadProcessorSeconds()
{
    // CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so work done on the monitor's
    // threads is left out. Example: 1 s and 250000000 ns give 1.25.
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// With the log's lock held elsewhere, the monitor's first read waits about a second for it and
// delivers nothing: the main thread, waiting for the start meanwhile, sleeps instead of spinning.
TEST_F(SecondaryWindows, TheWindowWaitsForItsReaderAsleep)
{
    // Takes an exclusive flock on the log's lock file through a separate descriptor, so the
    // monitor started by the window cannot get the lock until it is released below.
    const int held = ::open(LogFile::LockFilePathname().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0) << LogFile::LockFilePathname();
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    LogWindowController* window = openLog();
    ASSERT_NE(window, nullptr);
    const auto started = std::chrono::steady_clock::now();
    const double processorBefore = ThreadProcessorSeconds();
    // The measurement brackets this call, which waits for the monitor's start; the call still
    // reports success.
    EXPECT_EQ(window->loadError(), 0);
    const double processor = ThreadProcessorSeconds() - processorBefore;
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::flock(held, LOCK_UN);
    ::close(held);
    ASSERT_GE(waited, 0.5) << "the start did not wait for the log's lock";
    // Example: a start that waited 1.0 s passes only if the main thread used under 0.1 s of
    // processor time during it.
    EXPECT_LT(processor, waited / 10) << "the main thread ran " << processor << " s of the " << waited
                                      << " s it waited for the start";
    // Once the lock is released, the window must still come to show the file.
    EXPECT_TRUE(ShowsFile(window, logPath()));
}

TEST_F(SecondaryWindows, TheLogWindowShowsInvalidUtf8AsReplacementCharacters)
{
    LogWindowController* window = openLog();
    ASSERT_NE(window, nullptr);
    {
        std::ofstream log(logPath(), std::ios::binary | std::ios::app);
        // 0xFF and 0xFE never occur in valid UTF-8, so decoding them must give replacement
        // characters.
        log << "bad \xff\xfe bytes\n";
    }
    // Only the replacement right after "bad " is required, and the window must pick up the
    // appended line on its own.
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<QPlainTextEdit*>(QStringLiteral("LogContent"))
                                 ->toPlainText()
                                 .contains(QStringLiteral("bad \uFFFD")),
                             kWaitMilliseconds);
}

TEST_F(SecondaryWindows, ClearingRepeatedlyWhileAThreadLogsNeverHangs)
{
    LogWindowController* window = openLog();
    ASSERT_NE(window, nullptr);
    // Atomic, so the writer thread sees the flag that the main thread sets.
    std::atomic<bool> stop = false;
    std::thread writer([&stop] {
        for (int line = 0; !stop; ++line)
            QvLog("busy line %d", line);
    });
    // The fallback answers every dialog with 1, the answer that cleared in the test above, so all
    // 20 clears go ahead without queued answers.
    fPresenter.setFallbackAnswer(1);
    for (int round = 0; round < 20; ++round) {
        EXPECT_EQ(MavrelDelegate()->clearLogFile(), 0);
        // Between clears the main thread serves the window's deliveries, so clears, deliveries and
        // the writer's lines interleave.
        QCoreApplication::processEvents();
    }
    stop = true;
    writer.join();
    window->close();
    QCoreApplication::processEvents();
    // The writer is joined before the close; afterwards no visible log window may remain.
    EXPECT_TRUE(OpenWindows<LogWindowController>().empty());
}

// Stops the log monitor from another thread while the main thread serves the monitor's deliveries.
QvError StopMonitorOffMain(Interface* bridge)
{
    std::atomic<bool> done = false;
    QvError error = 0;
    // error is written by the stopper thread and read only after join, which orders the write
    // before the read.
    std::thread stopper([&] {
        error = bridge->stopLoggerMonitor();
        done = true;
    });
    // Each pass processes events for at most 5 ms and then checks done again.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    stopper.join();
    return error;
}

TEST_F(SecondaryWindows, TheLogWindowStaysWhenTheMonitorCannotStartOrStop)
{
    Interface* bridge = MavrelDelegate()->fInterface();
    ASSERT_NE(bridge, nullptr);

    // A monitor of this process already runs: the window shows, with the code, and closes cleanly.
    ASSERT_EQ(bridge->startLoggerMonitor(), 0);
    LogWindowController* window = openLog();
    ASSERT_NE(window, nullptr);
    // The window still opens and exposes the code of its failed start through loadError.
    EXPECT_EQ(window->loadError(), 136);
    QPointer<LogWindowController> first(window);
    window->close();
    // A closed window is deleted, which the guarded pointer reports as null.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMilliseconds);
    // This succeeds only if the monitor the test started is still running, which shows that
    // closing the window did not stop it.
    ASSERT_EQ(StopMonitorOffMain(bridge), 0) << "the window left the monitor it did not start alone";

    // The window's monitor stopped behind its back: closing cannot stop it, so the window is kept
    // and the next request brings back the same one.
    window = openLog();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->loadError(), 0);
    // Stops the window's monitor from outside the window.
    ASSERT_EQ(StopMonitorOffMain(bridge), 0);
    QPointer<LogWindowController> kept(window);
    window->close();
    QCoreApplication::processEvents();
    // Runs any pending deferred deletion now, so a window queued for deletion would already be
    // gone at the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(kept.isNull());
    EXPECT_FALSE(kept->isVisible());
    // The kept window can be returned only if the request shows it again, since OpenWindows counts
    // only visible windows.
    EXPECT_EQ(openLog(), kept.data());
}

TEST_F(SecondaryWindows, TheAboutWindowShowsVersionBuildTextAndOneWindow)
{
    // Two host sources: an empty name must read "Unknown", and any other name must be shown
    // unchanged.
    for (const auto& [host, expected] : {std::pair{QString(), QStringLiteral("Unknown")},
                                         std::pair{QStringLiteral("grading-bay-2"), QStringLiteral("grading-bay-2")}}) {
        // The init-capture copies the structured binding, which a lambda cannot capture directly
        // before C++20.
        BuildInfoVC::hostNameSource() = [host = host] { return host; };
        // The build text must have exactly four lines, in the order checked below.
        const QStringList lines = BuildInfoVC::buildText().split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Build date: ")));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Build time: ")));
        EXPECT_EQ(lines[2], QStringLiteral("LSources Commit Hash: xxxx"));
        EXPECT_EQ(lines[3], QStringLiteral("Build Machine: ") + expected);
    }
    // Restores the machine's own host name so the text can be compared with the output of the
    // hostname command.
    BuildInfoVC::hostNameSource() = [] { return QSysInfo::machineHostName(); };
    QProcess hostname;
    hostname.start(QStringLiteral("hostname"));
    ASSERT_TRUE(hostname.waitForFinished());
    EXPECT_TRUE(BuildInfoVC::buildText().endsWith(QStringLiteral("Build Machine: ") +
                                                  QString::fromUtf8(hostname.readAllStandardOutput()).trimmed()));

    // Two requests must still leave a single about window.
    MavrelDelegate()->performMenuAction(103);
    MavrelDelegate()->performMenuAction(103);
    auto windows = OpenWindows<AboutWindowController>();
    ASSERT_EQ(windows.size(), 1u);
    AboutWindowController* about = windows[0];
    EXPECT_EQ(about->loadError(), 0);
    EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("VersionDescription"))->text(), QStringLiteral("1.3.4"));
    EXPECT_FALSE(about->findChild<QLabel*>(QStringLiteral("CopyrightText"))->text().isEmpty());

    RecordingOpener opener;
    about->findChild<QPushButton*>(QStringLiteral("SupportLink"))->click();
    about->findChild<QPushButton*>(QStringLiteral("WebsiteLink"))->click();
    // The opener catches each click in click order, so nothing reaches the desktop.
    ASSERT_EQ(opener.fOpened.size(), 2u);
    EXPECT_EQ(opener.fOpened[0].toString().toStdString(), AboutWindowController::supportAddress());
    EXPECT_EQ(opener.fOpened[1].toString().toStdString(), AboutWindowController::websiteAddress());
    mavrel::test::SaveScreenshots(about, "sidebar", "AboutWindow");

    QPointer<AboutWindowController> closed(about);
    about->close();
    // Closing deletes the window, and a new request then creates a fresh one.
    QTRY_VERIFY_WITH_TIMEOUT(closed.isNull(), kWaitMilliseconds);
    MavrelDelegate()->performMenuAction(103);
    windows = OpenWindows<AboutWindowController>();
    ASSERT_EQ(windows.size(), 1u);
}

TEST_F(SecondaryWindows, AnAboutWindowWithoutCopyrightLeavesTheLaterStepsUndone)
{
    // A resources folder like the program's, its information list without the copyright.
    const std::string resources = applicationDataFolder() + "/resources-without-copyright";
    std::filesystem::copy(QvPlatformResourcesFolder(), resources, std::filesystem::copy_options::recursive);
    std::string list = ReadFile(resources + "/Info.plist");
    const size_t key = list.find("<key>NSHumanReadableCopyright</key>");
    ASSERT_NE(key, std::string::npos);
    // Removes everything from the key through the end of the first "</string>" after it, which is
    // 9 characters long, taking the key and its value together. Example: with the key at 100 and
    // "</string>" at 150, 150 + 9 - 100 = 59 characters are erased.
    list.erase(key, list.find("</string>", key) + 9 - key);
    std::ofstream(resources + "/Info.plist", std::ios::binary | std::ios::trunc) << list;

    // Declared before the controller, so it outlives the controller.
    QvScopedResourcesFolder scoped(resources);
    AboutWindowController about;
    EXPECT_EQ(about.loadError(), kQvAboutNoCopyright);
    EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("CopyrightText"))->text().isEmpty());
    EXPECT_TRUE(about.findChild<QLabel*>(QStringLiteral("VersionDescription"))->text().isEmpty());
    EXPECT_TRUE(about.findChild<QPushButton*>(QStringLiteral("SupportLink"))->text().isEmpty());
}

TEST_F(SecondaryWindows, TheLicencesWindowIsOneSelectableReadOnlyText)
{
    // Two requests, one window.
    MavrelDelegate()->performMenuAction(601);
    MavrelDelegate()->performMenuAction(601);
    const auto windows = OpenWindows<ThirdPartySoftwareWindowController>();
    ASSERT_EQ(windows.size(), 1u);
    ThirdPartySoftwareWindowController* window = windows[0];
    EXPECT_EQ(window->loadError(), 0);
    EXPECT_TRUE(window->findChild<QPlainTextEdit*>(QStringLiteral("Notices"))->isReadOnly());
    EXPECT_TRUE(window->findChild<QPlainTextEdit*>(QStringLiteral("Notices"))
                    ->textInteractionFlags()
                    .testFlag(Qt::TextSelectableByMouse));
    window->findChild<QPlainTextEdit*>(QStringLiteral("Notices"))->selectAll();
    // Selecting all and copying must put the whole notices text on the clipboard.
    window->findChild<QPlainTextEdit*>(QStringLiteral("Notices"))->copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              window->findChild<QPlainTextEdit*>(QStringLiteral("Notices"))->toPlainText());
    // Typing into the read-only text must leave it unchanged.
    QTest::keyClicks(window->findChild<QPlainTextEdit*>(QStringLiteral("Notices")), QStringLiteral("typed"));
    EXPECT_FALSE(
        window->findChild<QPlainTextEdit*>(QStringLiteral("Notices"))->toPlainText().contains(QStringLiteral("typed")));
}

// The output of a program run to its end.
QString Output(const QString& program, const QStringList& arguments)
{
    // Waits up to kWaitMilliseconds and returns only standard output. Standard error is discarded,
    // and a program that cannot start gives an empty string.
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(kWaitMilliseconds);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The packages of the libraries the built program needs directly, less the C and C++ runtime.
std::set<std::string> LinkedPackages(const std::string& program)
{
    // ldd lists each library as "name => path (address)". Its output is searched once for each
    // needed library below.
    const QString resolved = Output(QStringLiteral("ldd"), {QString::fromStdString(program)});
    // readelf -d prints one NEEDED entry for each library the binary names directly, with the name
    // in square brackets; the libraries that those pull in are not listed.
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[(.+)\\]"));
    // Each library where ldd found it; dpkg knows a file under the path its package installed it
    // at (/lib or /usr/lib), so every spelling is asked for, all in one call.
    std::vector<QStringList> candidatesOf;
    QStringList everyCandidate;
    const QString dynamic = Output(QStringLiteral("readelf"), {QStringLiteral("-d"), QString::fromStdString(program)});
    // A needed library that is absent from ldd's output is skipped and so gets no package.
    for (auto match = needed.globalMatch(dynamic); match.hasNext();) {
        const QString library = match.next().captured(1);
        const QRegularExpression line(QStringLiteral("^\\s*") + QRegularExpression::escape(library) +
                                          QStringLiteral(" => (\\S+)"),
                                      QRegularExpression::MultilineOption);
        const QRegularExpressionMatch path = line.match(resolved);
        if (!path.hasMatch())
            continue;
        const QString found = path.captured(1);
        const QString canonical = QFileInfo(found).canonicalFilePath();
        // Example: a library found at /lib/x86_64-linux-gnu/libfoo.so.1 is also asked for under
        // /usr/lib/x86_64-linux-gnu/libfoo.so.1, and under its resolved target both with and
        // without the leading /usr.
        const QStringList candidates = {found, canonical, QStringLiteral("/usr") + found,
                                        QString(canonical).remove(QRegularExpression(QStringLiteral("^/usr")))};
        candidatesOf.push_back(candidates);
        everyCandidate += candidates;
    }
    std::map<QString, QString> owners; // path -> package
    // dpkg -S prints "package: path" for each path it owns, and the package may be qualified by an
    // architecture. Paths it does not know are reported on standard error, which Output drops.
    for (const QString& line : Output(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + everyCandidate)
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // The first ": " separates the package from the path. Example: "libfoo1:amd64:
        // /usr/lib/x86_64-linux-gnu/libfoo.so.1" maps that path to libfoo1, with the architecture
        // cut off at the first colon.
        const qsizetype separator = line.indexOf(QStringLiteral(": "));
        if (separator > 0)
            owners[line.mid(separator + 2).trimmed()] = line.left(separator).section(QLatin1Char(':'), 0, 0);
    }
    std::set<std::string> packages;
    for (const QStringList& candidates : candidatesOf) {
        QString owner;
        // The first candidate, in candidate order, that dpkg owns decides the package.
        for (const QString& candidate : candidates)
            if (owner.isEmpty() && owners.count(candidate))
                owner = owners[candidate];
        // A library that no package owns records a failure in the calling test.
        EXPECT_FALSE(owner.isEmpty()) << "no package owns " << candidates[0].toStdString();
        packages.insert(owner.toStdString());
    }
    // The C and C++ runtime packages are taken out after the lookup, so their libraries need no
    // notice.
    for (const char* runtime : {"libc6", "libstdc++6", "libgcc-s1"})
        packages.erase(runtime);
    return packages;
}

TEST_F(SecondaryWindows, TheNoticesHaveASectionForEveryLibraryTheProgramLinks)
{
    // The built program in the platform's executable folder.
    const std::string program = QvPlatformExecutableFolder() + "/mavrel";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    const std::set<std::string> linked = LinkedPackages(program);
    ASSERT_FALSE(linked.empty());

    const std::optional<QString> notices = ThirdPartySoftwareWindowController::noticesText();
    ASSERT_TRUE(notices.has_value());
    // Each section: a line of 78 "=", then the package's name.
    const QString rule(78, QLatin1Char('='));
    std::set<std::string> sections;
    const QStringList lines = notices->split(QLatin1Char('\n'));
    // The loop stops one line before the end, so a rule on the last line has no name to read.
    for (qsizetype at = 0; at + 1 < lines.size(); ++at)
        if (lines[at] == rule)
            sections.insert(lines[at + 1].toStdString());
    // Every linked package needs a section.
    for (const std::string& package : linked)
        EXPECT_TRUE(sections.count(package)) << "no notice for " << package;
    // Compiled in from headers, or a Qt plug-in loaded at run time, so readelf cannot see them.
    const std::set<std::string> notLinked = {"libutfcpp-dev", "libjsmn-dev", "qt6-wayland"};
    // Every section must belong either to a linked package or to one of the listed packages that
    // readelf cannot see.
    for (const std::string& section : sections)
        EXPECT_TRUE(linked.count(section) || notLinked.count(section)) << "a notice for an unused " << section;
}

TEST_F(SecondaryWindows, TheFeedbackCheckBoxStoresTheChoiceAtOnce)
{
    const std::string preferences = applicationDataFolder() + "/Preferences/MavrelUserPreferences.plist";
    // Reads the stored value with Python's plistlib. The script looks, at any depth, for a
    // dictionary whose Key entry is the always-show key and prints its Data entry, or None when
    // there is none. Python prints booleans as True or False and integers as 0 or 1, so both
    // spellings are accepted below.
    auto stored = [&preferences]() -> std::string {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import plistlib,sys\n"
                                     "d=plistlib.load(open(sys.argv[1],'rb'))\n"
                                     "def find(v):\n"
                                     "  if isinstance(v,dict):\n"
                                     "    for k,x in v.items():\n"
                                     "      if v.get('Key')=='kAlwaysShowSplashWindowKey': return v.get('Data')\n"
                                     "      r=find(x)\n"
                                     "      if r is not None: return r\n"
                                     "  if isinstance(v,list):\n"
                                     "    for x in v:\n"
                                     "      r=find(x)\n"
                                     "      if r is not None: return r\n"
                                     "print(find(d))"),
                      QString::fromStdString(preferences)});
        python.waitForFinished();
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed().toStdString();
    };
    // Asked for twice; the second request must not add a window.
    ASSERT_EQ(MavrelDelegate()->showSplashWindow(), 0);
    ASSERT_EQ(MavrelDelegate()->showSplashWindow(), 0);
    const auto windows = OpenWindows<SplashWindowController>();
    ASSERT_EQ(windows.size(), 1u) << "two requests, one window";
    SplashWindowController* splash = windows[0];
    EXPECT_EQ(splash->loadError(), 0);
    ASSERT_FALSE(splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->isChecked())
        << "\"always show\" is true at first";
    mavrel::test::SaveScreenshots(splash, "sidebar", "FeedbackWindow");

    splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->click();
    // Read straight after the click, so the choice must already be on disk, with no close or save
    // in between.
    const std::string afterTick = stored();
    splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->click();
    const std::string afterUntick = stored();
    // Ticking the box stores always-show as false, and unticking stores it as true.
    EXPECT_TRUE(afterTick == "0" || afterTick == "False") << afterTick;
    EXPECT_TRUE(afterUntick == "1" || afterUntick == "True") << afterUntick;
    // Ticked again, so the window closes with always-show stored as false.
    splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->click();

    // Maybe Later closes the window and keeps the choice.
    splash->findChild<QPushButton*>(QStringLiteral("MaybeLater"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(OpenWindows<SplashWindowController>().empty(), kWaitMilliseconds);
    const std::string afterClose = stored();
    EXPECT_TRUE(afterClose == "0" || afterClose == "False") << afterClose;
}

// The preferences file's place taken by a folder: the choice cannot be stored, so the box goes back
// and the standard alert says why.
TEST_F(SecondaryWindows, AFeedbackChoiceThatCannotBeStoredPutsTheBoxBackAndSaysWhy)
{
    ASSERT_EQ(MavrelDelegate()->showSplashWindow(), 0);
    const auto windows = OpenWindows<SplashWindowController>();
    ASSERT_EQ(windows.size(), 1u);
    SplashWindowController* splash = windows[0];
    ASSERT_FALSE(splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->isChecked());
    const std::string preferences = applicationDataFolder() + "/Preferences/MavrelUserPreferences.plist";
    // The file is removed and a folder of the same name takes its place, so writing the file
    // fails.
    ASSERT_TRUE(std::filesystem::remove(preferences));
    ASSERT_TRUE(std::filesystem::create_directory(preferences));

    splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->click();
    // The click is undone on failure, so the box matches what is stored.
    EXPECT_FALSE(splash->findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->isChecked());
    // One alert is presented, and it carries the non-zero code of the failed store.
    ASSERT_EQ(fPresenter.count(), 1u);
    EXPECT_EQ(fPresenter.dialogs()[0].request.fType, -1);
    EXPECT_NE(fPresenter.dialogs()[0].request.fCode, 0);
    EXPECT_EQ(OpenWindows<SplashWindowController>().size(), 1u) << "the window stays";
}

TEST_F(SecondaryWindows, GiveFeedbackClosesOnlyWhenTheAddressOpens)
{
    RecordingOpener opener;
    // Every opening reports failure until the answer is changed below.
    opener.fAnswer = false;
    ASSERT_EQ(MavrelDelegate()->showSplashWindow(), 0);
    SplashWindowController* splash = OpenWindows<SplashWindowController>().at(0);
    splash->findChild<QPushButton*>(QStringLiteral("GiveFeedback"))->click();
    // The failed opening is reported through a single dialog, and the window stays open.
    ASSERT_EQ(fPresenter.count(), 1u);
    EXPECT_EQ(fPresenter.dialogs()[0].request.fType, 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(OpenWindows<SplashWindowController>().size(), 1u) << "the window stays";

    opener.fAnswer = true;
    splash->findChild<QPushButton*>(QStringLiteral("GiveFeedback"))->click();
    // Two openings are recorded, the failed one and this one, and the second must be the feedback
    // address.
    ASSERT_EQ(opener.fOpened.size(), 2u);
    EXPECT_EQ(opener.fOpened[1].toString().toStdString(), AppDelegate::feedbackAddress());
    QTRY_VERIFY_WITH_TIMEOUT(OpenWindows<SplashWindowController>().empty(), kWaitMilliseconds);
}

TEST_F(SecondaryWindows, ATranslatedCheckBoxTitleIsShownAsItStands)
{
    // Declared first, so the override is in place when the controller is built and outlives it.
    QvScopedLocalisationOverride override;
    override.replace("kDontShowThisMessageAgain", "%@ %s");
    SplashWindowController splash;
    EXPECT_EQ(splash.loadError(), 0);
    // The placeholders come out as written, so the title is not passed through a formatter.
    EXPECT_EQ(splash.findChild<QCheckBox*>(QStringLiteral("DontShowAgain"))->text(), QStringLiteral("%@ %s"));
}

} // namespace
