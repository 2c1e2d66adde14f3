// The program in-process on the test's own display, driven by real key presses.

#include "DisplayRig.h"

#include "app/MavrelProgram.h"
#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "support/qt/JobPageReading.h"
#include "ui/mainpane/JobVC.h"
#include "ui/mainpane/QvSplitViewController.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/toolkit/forms/InfoItem.h"
#include "ui/toolkit/forms/InfoSet.h"
#include "ui/toolkit/forms/InfoStack.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <filesystem>

namespace mavrel::test {
namespace {

// Ten seconds, the bound for every waitFor of the rig and its tests; runJob waits longer for a job
// to end.
constexpr int kWaitMilliseconds = 10000;

// Wraps the text in single quotes for the shell, and each quote inside is closed, escaped and
// reopened, so it's becomes 'it'\''s' and reaches xdotool as one argument.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

void OnADisplay::SetUp()
{
    const PrivateDisplay* display = TestDisplay();
    // Without a running X server the test is skipped, and the display's failure text says why.
    if (display == nullptr || !display->serverStarted())
        GTEST_SKIP() << (display != nullptr ? display->failure() : std::string("no display was started"));
    // Past the skip a server runs, so a display that did not fully start is a failure, not a skip.
    ASSERT_TRUE(display->started()) << display->failure();
    // Cleared before the program is made, so a flag such as fAppFinishedLoading left by an earlier
    // test is not read as this one's.
    QvShellStateShared().reset();
    fProgram = std::make_unique<ProgramHarness>(programOptions());
    // The test goes on only when the harness's start status holds no value.
    ASSERT_FALSE(fProgram->startStatus().has_value());
    // jobIDField stays null until the new job page has loaded, so this wait must come before the
    // focus check below.
    ASSERT_TRUE(waitFor([this] {
        return QvShellStateShared().fAppFinishedLoading && Sidebar::shared() != nullptr && jobIDField() != nullptr;
    }));
    // The window manager activates the window after it maps, so activation and focus are waited
    // for rather than checked once.
    ASSERT_TRUE(waitFor([this] {
        return QApplication::activeWindow() == mainWindow() && QApplication::focusWidget() == jobIDField();
    })) << keyboardNow();
}

void OnADisplay::TearDown()
{
    // The program goes first and the shared state after it, so the next SetUp starts from nothing.
    fProgram.reset();
    QvShellStateShared().reset();
}

void OnADisplay::press(const std::string& keys)
{
    // The keys are not quoted, so names separated by spaces become separate presses 40 ms apart.
    ASSERT_TRUE(RunShell("xdotool key --delay 40 " + keys).has_value()) << "xdotool key " << keys;
}

void OnADisplay::type(const std::string& text)
{
    ASSERT_TRUE(RunShell("xdotool type --delay 40 " + Quoted(text)).has_value()) << "xdotool type " << text;
}

void OnADisplay::click(const QWidget* widget)
{
    ASSERT_NE(widget, nullptr);
    // xdotool takes screen coordinates; --sync waits for the pointer to arrive before the click.
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    ASSERT_TRUE(RunShell("xdotool mousemove --sync " + std::to_string(centre.x()) + " " + std::to_string(centre.y()) +
                         " click 1")
                    .has_value())
        << "xdotool click on " << describe(widget);
}

bool OnADisplay::waitFor(const std::function<bool()>& condition)
{
    // qWaitFor keeps processing events between checks, so the program runs on while the test
    // waits; it gives false on timeout.
    return QTest::qWaitFor(condition, kWaitMilliseconds);
}

std::string OnADisplay::describe(const QWidget* widget)
{
    if (widget == nullptr)
        return "nothing";
    return std::string(widget->metaObject()->className()) + " '" + widget->objectName().toStdString() + "' in " +
           widget->window()->metaObject()->className() + " '" + widget->window()->objectName().toStdString() + "'";
}

std::string OnADisplay::keyboardNow()
{
    return "active: " + describe(QApplication::activeWindow()) + "; focus: " + describe(QApplication::focusWidget());
}

Interface& OnADisplay::bridge()
{
    return *AppDelegate::shared()->fInterface();
}

JobVC* OnADisplay::jobPage()
{
    QvSplitViewController* switcher = QvSplitViewController::shared();
    // Null when there is no switcher or when the main pane shows another page.
    return switcher != nullptr ? dynamic_cast<JobVC*>(switcher->mainPanePage()) : nullptr;
}

QLineEdit* OnADisplay::jobIDField()
{
    JobVC* page = jobPage();
    if (page == nullptr || !page->isLoadedNewJobPage())
        return nullptr;
    // Job ID is the first row of the job frame's form, and that row may not have been made yet.
    InfoItem* row = FormStackOf(page, "kJobFrameType")->infoSet()->existingRowView(0);
    return row != nullptr ? row->inputText() : nullptr;
}

QWidget* OnADisplay::mainWindow()
{
    return MavrelMainWindow();
}

std::string OnADisplay::makeFolder(const std::string& name, const std::vector<std::string>& files)
{
    const std::string folder = fWork / name;
    std::filesystem::create_directories(folder);
    for (const std::string& file : files)
        WriteFile(folder + "/" + file, std::string(2048, 'm'));
    return folder;
}

std::string OnADisplay::runJob(const std::string& jobID, const std::string& card, const std::string& destination)
{
    // The count taken before the call catches a create that returns 0 but adds no job.
    const uint32_t before = bridge().getNumberOfJobs();
    if (bridge().createNewJob(MakeJobPacket(jobID, {card}, {destination})) != 0 ||
        bridge().getNumberOfJobs() != before + 1)
        return {};
    QvError error = 0;
    // The job at index 0 is taken to be the one just made.
    const std::optional<std::string> uuid =
        GetStringData(bridge().getMinimalJobDataForJobAt(0, &error), "kUUIDFrameType", "kUUIDKey", &error);
    if (!uuid)
        return {};
    // Sixty seconds for every active job to end; if they do not, an empty string stands for
    // failure.
    const bool ended = QTest::qWaitFor([this] { return bridge().getNumberOfActiveJobs() == 0; }, 60000);
    return ended ? *uuid : std::string();
}

} // namespace mavrel::test
