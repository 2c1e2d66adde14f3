// The rig of the task page tests: the program in-process with a file layer the test can hold.

#include "TaskPageRig.h"

#include "jobcenter/support/JobPackets.h"
#include "shell/AppDelegate.h"
#include "shell/ShellLinks.h"
#include "shell/core/FrontEndUtilities.h"
#include "shell/core/Interface.h"
#include "shell/core/ShellState.h"
#include "ui/mainpane/TaskVC.h"

#include <QTest>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace mavrel::test {

// Sets up the program in process over the test's file layer. Every read under a HELD folder first
// waits on fHeld, so a test can stall a copy until the gate opens. Both that fault and those from
// addFaults are registered before the harness takes the layer, so they apply from its first read.
void TaskPageRig::SetUp()
{
    // Clears shared shell state left by an earlier test before the new program starts.
    QvShellStateShared().reset();
    IOFault hold;
    hold.operation = IOOperation::kRead;
    hold.pattern = "*/HELD/*";
    hold.count = 0;
    hold.before = [held = fHeld] { held->wait(); };
    fFileIO->addFault(hold);
    addFaults();
    MavrelProgramOptions options;
    options.backEnd.jobCenter.jobEnvironment.fileIO = fFileIO.get();
    fProgram = std::make_unique<ProgramHarness>(std::move(options));
    // A start status that holds a value fails the test here, before any page is awaited.
    ASSERT_FALSE(fProgram->startStatus().has_value());
    // Launching ends by opening the new-job page: the tests' pages come after it.
    ASSERT_TRUE(QTest::qWaitFor([] { return QvShellStateShared().fAppFinishedLoading; }, 30000));
    fJobList = std::make_unique<FakeJobList>();
}

void TaskPageRig::TearDown()
{
    // Opens the gate first, so reads stalled on HELD can finish and jobs can end before the wait
    // for zero active jobs.
    fHeld->open();
    if (fProgram != nullptr && AppDelegate::shared() != nullptr) {
        AppDelegate::shared()->setRequests(nullptr);
        // Waits up to 60 s for every job to stop while the program still exists, and only then
        // destroys it.
        QTRY_VERIFY_WITH_TIMEOUT(bridge().getNumberOfActiveJobs() == 0, 60000);
    }
    fJobList.reset();
    fProgram.reset();
    // Links and shared state are cleared after the program is gone, so the next SetUp starts from
    // nothing.
    QvShellLinks::clearAll();
    QvShellStateShared().reset();
}

AppDelegate& TaskPageRig::delegate()
{
    return *AppDelegate::shared();
}

Interface& TaskPageRig::bridge()
{
    return *AppDelegate::shared()->fInterface();
}

std::string TaskPageRig::makeFolder(const std::string& name, const std::vector<std::pair<std::string, size_t>>& files)
{
    const std::filesystem::path folder = fWork / name;
    std::filesystem::create_directories(folder);
    for (const auto& [file, size] : files) {
        std::ofstream out(folder / file, std::ios::binary);
        // Each file is filled with one letter chosen by its name's length: "A001.mov" has 8
        // characters, so its bytes are all 'i'.
        const std::string content(size, static_cast<char>('a' + file.size() % 26));
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    return folder.string();
}

// Takes a snapshot of the known UUIDs, creates the job, then polls for up to 60 s for a UUID
// missing from the snapshot. Returns empty if creation fails or the poll times out.
std::string TaskPageRig::startJob(const std::string& jobID, const std::vector<std::string>& sources,
                                  const std::vector<std::string>& destinations)
{
    // The new job is the one whose UUID was not there before (a taken ID is numbered by the back end).
    auto uuids = [this] {
        std::set<std::string> all;
        for (uint32_t index = 0; index < bridge().getNumberOfJobs(); ++index) {
            QvError error = kQvNoError;
            const QvPlistValue job = bridge().getMinimalJobDataForJobAt(index, &error);
            if (const std::optional<std::string> uuid = GetStringData(job, "kUUIDFrameType", "kUUIDKey", &error))
                all.insert(*uuid);
        }
        return all;
    };
    const std::set<std::string> before = uuids();
    if (bridge().createNewJob(MakeJobPacket(jobID, sources, destinations)) != kQvNoError)
        return {};
    std::string made;
    (void)QTest::qWaitFor(
        [&] {
            for (const std::string& uuid : uuids())
                if (before.count(uuid) == 0)
                    made = uuid;
            return !made.empty();
        },
        60000);
    return made;
}

// True once the job is inactive, the query raised no error and the archive counts at least one
// job. False after 60 s.
bool TaskPageRig::waitForEnd(const std::string& uuid)
{
    return QTest::qWaitFor(
        [&] {
            QvError error = kQvNoError;
            return !bridge().isJobActive(uuid, &error) && error == kQvNoError && bridge().getArchiveCount() > 0;
        },
        60000);
}

int32_t TaskPageRig::statusOf(const std::string& uuid)
{
    QvError error = kQvNoError;
    const QvPlistValue job = bridge().getAllJobData(uuid, &error);
    // Gives -1 when the status code cannot be read.
    return GetIntData(job, "kStatusCodeFrameType", "kStatusCodeKey", &error).value_or(-1);
}

QvPlistValue TaskPageRig::taskPacket(const std::string& uuid, uint32_t index)
{
    QvError error = kQvNoError;
    const QvPlistValue task = bridge().getTaskAt(index, uuid, &error);
    // An empty packet stands for any lookup error.
    return error == kQvNoError ? task : QvPlistValue();
}

} // namespace mavrel::test

namespace mavrel::test {

QvPlistValue TaskPageRig::jobPacket(const std::string& uuid)
{
    QvError error = kQvNoError;
    const QvPlistValue job = bridge().getAllJobData(uuid, &error);
    return error == kQvNoError ? job : QvPlistValue();
}

TaskVC* TaskPageRig::openTaskPage(const std::string& uuid)
{
    delegate().openPage(MainPanePages::kResultsPage, uuid);
    // One event pass lets the page switch take effect before the shared task page is read.
    QCoreApplication::processEvents();
    return TaskVC::shared();
}

std::vector<QTimer*> TaskPageRig::runningTimers(TaskVC* page)
{
    std::vector<QTimer*> running;
    // Only direct children count, and only active timers, so the tests see the page's refresh
    // timers.
    for (QTimer* timer : page->findChildren<QTimer*>(Qt::FindDirectChildrenOnly))
        if (timer->isActive())
            running.push_back(timer);
    return running;
}

} // namespace mavrel::test
